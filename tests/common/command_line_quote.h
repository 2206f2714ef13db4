// One argument of a Windows command line for the test programs that start
// TarvikCmd as a child process.
#pragma once

#include <string>

// `arg` in double quotes, so that the C run-time's command-line parser
// gives it back unchanged: backslashes before a quote and at the end are
// doubled, a quote inside is escaped.
std::string QuoteArgument(const std::string& arg);
// The same for a wide command line (names outside the ANSI code page).
std::wstring QuoteArgument(const std::wstring& arg);
