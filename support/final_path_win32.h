// The path Windows has for an open file or folder, every link on the way
// resolved. Windows only: the platform compares it to tell a name reached
// through a link, and the log's place is judged by it.
#pragma once

#include <windows.h>

#include <string>

// "\\?\C:\..." for the open `handle`; false when the system cannot tell.
[[nodiscard]] bool FinalPath(HANDLE handle, std::wstring* path);
