// write_sample_install <folder>: writes a complete, never-processed install
// folder of the plug-in (the tests' stock folder) for trying the tool out.
#include <cstdio>
#include <string>

#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_sample_install <folder>\n", stderr);
    return 1;
  }
  const std::string folder = argv[1];
  if (PathExists(folder + "\\english") || PathExists(folder + "\\japanese")) {
    std::fprintf(stderr, "%s already holds an install folder; not overwritten\n", folder.c_str());
    return 1;
  }
  WriteStockInstall(folder);
  std::printf("sample install folder written to %s\n", folder.c_str());
  return 0;
}
