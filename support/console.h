// Whether a stream is a console a person reads (a terminal), rather than a
// file, a pipe or the null device.
#pragma once

#include <cstdio>

bool IsConsoleStream(std::FILE* stream);
