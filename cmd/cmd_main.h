// TarvikCmd from its arguments to its exit code: parses the command line,
// sets up the log of the caller's choice, runs the mode and prints what it
// found. main() only hands the arguments and the two streams over.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support/program_arguments.h"

// `args` are the arguments after the program name. Prints results on `out`
// and reasons and usage errors on `err`; returns the exit code.
int TarvikCmdMain(const std::vector<ProgramArgument>& args, std::FILE* out, std::FILE* err);
