// What a path is, as the platform's status reports it: the one place the
// run's files ask whether something is there, a folder, or read-only.
#pragma once

#include <string>

#include "support/platform.h"

// Something (file, folder or link) answers to `path`.
[[nodiscard]] bool Exists(const std::string& path);

// `path` is a folder (or a link the status follows to one).
[[nodiscard]] bool IsFolder(const std::string& path);

// The plug-in's own path tests, each by one mode bit of the status: a path
// whose status cannot be obtained, or a null one, is neither.
[[nodiscard]] bool IsDirectory(const char* path);
[[nodiscard]] bool IsRegularFile(const char* path);

// A status `mode` (Platform::StatMode) of something carrying the read-only
// attribute; a path whose status could not be obtained (-1) is not.
[[nodiscard]] constexpr bool IsReadOnlyMode(int mode) {
  return mode != -1 && (mode & kModeWritable) == 0;
}
