// The program's command-line arguments as the user wrote them.
//
// Windows hands a program its command line in wide characters; the C
// run-time's argv is a conversion of it into the ANSI code page that puts a
// look-alike in the place of a character the code page lacks (café comes
// as cafe, straße as strase), so a path argument would name another
// folder or file. Here each argument is converted exactly or marked as not
// fitting the code page (support/code_page_names_win32.h). A POSIX system
// hands over bytes, which are the name exactly.
#pragma once

#include <string>
#include <vector>

struct ProgramArgument {
  // The argument in the ANSI code page; when it does not fit, each
  // character the code page lacks is shown as '?'.
  std::string text;
  bool fitsCodePage = true;
};

// The arguments after the program's name. `argc` and `argv` are main()'s;
// the Windows build reads the wide command line instead and takes them only
// when that cannot be had.
std::vector<ProgramArgument> ProgramArguments(int argc, char** argv);

// Why a name that does not fit the code page is refused, for the log and
// for stderr: "<what> <text> holds a character ...". `text` shows '?' for
// each character the code page lacks.
std::string NameOutsideCodePage(const std::string& what, const std::string& text);
