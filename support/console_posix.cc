/*
 * Asks isatty about the stream's descriptor; a null stream is no console.
 */
#include <unistd.h>

#include "support/console.h"

bool IsConsoleStream(std::FILE* stream) { return stream != nullptr && isatty(fileno(stream)) != 0; }

void UseBinaryOutput(std::FILE* /*stream*/) {}
