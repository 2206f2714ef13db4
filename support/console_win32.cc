#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "support/console.h"

bool IsConsoleStream(std::FILE* stream) {
  if (stream == nullptr) return false;
  // Only a console has a console mode. (_isatty would also take the null
  // device, a character device too, for one.)
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  if (handle == -1) return false;
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

void UseBinaryOutput(std::FILE* stream) {
  std::fflush(stream);
  _setmode(_fileno(stream), _O_BINARY);
}
