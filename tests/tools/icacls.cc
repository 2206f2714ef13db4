// A stand-in for Windows' icacls, whose Wine build changes nothing, put
// first on the PATH of the install command's tests: it appends its
// arguments, one call a line, to the file TARVIK_ICACLS_LOG names and ends
// with TARVIK_ICACLS_EXIT (0 unless set), so that a test sees which access
// rules the install command sets, in which order, and what it does when
// they cannot be set.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += std::string(i > 1 ? " " : "") + argv[i];
  if (const char* log = std::getenv("TARVIK_ICACLS_LOG")) {
    if (std::FILE* file = std::fopen(log, "ab")) {
      std::fprintf(file, "%s\n", line.c_str());
      std::fclose(file);
    }
  }
  const char* code = std::getenv("TARVIK_ICACLS_EXIT");
  return code == nullptr ? 0 : std::atoi(code);
}
