/*
 * Copies the bytes unconverted, so each argument fits; argc below 2 gives none.
 */
#include "support/program_arguments.h"

std::vector<ProgramArgument> ProgramArguments(int argc, char** argv) {
  std::vector<ProgramArgument> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back({argv[i] != nullptr ? argv[i] : "", true});
  }
  return arguments;
}
