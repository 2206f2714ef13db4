// The path Windows has for an open file or folder, every link on the way
// resolved. Windows only: the platform compares it to tell a name reached
// through a link, and the log's place is judged by it.
#pragma once

#include <windows.h>

#include <string>

// "\\?\C:\..." for the open `handle`; false when the system cannot tell.
[[nodiscard]] bool FinalPath(HANDLE handle, std::wstring* path);

// Whether `finalPath`, the final path of what was opened by the path
// `widePath`, is that path itself made absolute, letter for letter (case
// included). Every link on the way to a file is replaced by its target in
// its final path, so such a path was reached through none; when it is not
// the same (a link anywhere on the way, a short name, a name written in
// another case), the caller asks further.
[[nodiscard]] bool FinalPathIsLiteral(const std::wstring& finalPath, const std::wstring& widePath);
