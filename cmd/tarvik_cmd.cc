// TarvikCmd: the configuration run of the dialog's "Apply", and the check
// and restore around it, for software-deployment tools. Everything but the
// hand-over of the arguments is in cmd_main.cc.
#include <cstdio>

#include "cmd/cmd_main.h"
#include "support/program_arguments.h"

int main(int argc, char** argv) {
  return TarvikCmdMain(ProgramArguments(argc, argv), stdout, stderr);
}
