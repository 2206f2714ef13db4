// Names between Windows' own wide form and the ANSI code page that the
// tool's file calls take (CP932 on the tool's systems). Windows only: the
// folder listing, TarvikCmd's arguments and the dialog's edit text all
// convert here, so that one rule decides what counts as the same name.
#pragma once

#include <string>

// `wide` in the code page of the ANSI file calls; false when that is not
// exactly the same name. A character the code page lacks would otherwise
// come out as a look-alike (best fit: é as e, so that café and cafe would
// be taken for one name) or as the default character; here it comes out
// as '?' (a character no file name holds), and the call says so.
[[nodiscard]] bool WideToCodePageExactly(const std::wstring& wide, std::string* text);

// `text` of that code page in the wide form; false for bytes that are not
// text of the code page.
[[nodiscard]] bool CodePageToWide(const std::string& text, std::wstring* wide);
