#include "support/program_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "support/code_page_names_win32.h"

std::vector<ProgramArgument> ProgramArguments(int argc, char** argv) {
  std::vector<ProgramArgument> arguments;
  int count = 0;
  // CommandLineToArgvW splits as the C run-time does (quotes, backslashes
  // before a quote), so an argument is the same text either way.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) arguments.push_back({argv[i] != nullptr ? argv[i] : "", true});
    return arguments;
  }
  for (int i = 1; i < count; ++i) {
    ProgramArgument argument;
    argument.fitsCodePage = WideToCodePageExactly(wide[i], &argument.text);
    arguments.push_back(argument);
  }
  LocalFree(wide);
  return arguments;
}
