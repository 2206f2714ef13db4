// TarvikCmd: the configuration run of the dialog's "Apply", and the check
// and restore around it, for software-deployment tools. Everything but the
// hand-over of the arguments is in cmd_main.cc.
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/cmd_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return TarvikCmdMain(args, stdout, stderr);
}
