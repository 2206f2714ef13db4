// Whether a stream is a console a person reads (a terminal), rather than a
// file, a pipe or the null device.
#pragma once

#include <cstdio>

bool IsConsoleStream(std::FILE* stream);

// Makes the stream write its bytes as they are: no LF becomes CR LF on the
// way (Windows' text mode); nothing to do elsewhere.
void UseBinaryOutput(std::FILE* stream);
