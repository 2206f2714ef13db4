#include "support/path_status.h"

bool Exists(const std::string& path) { return CurrentPlatform().StatMode(path) != -1; }

bool IsFolder(const std::string& path) {
  const int mode = CurrentPlatform().StatMode(path);
  // -1 has every bit set, so the mask alone would accept it.
  return mode != -1 && (mode & kModeDirectory) != 0;
}

bool IsDirectory(const char* path) { return path != nullptr && IsFolder(path); }

bool IsRegularFile(const char* path) {
  if (path == nullptr) return false;
  const int mode = CurrentPlatform().StatMode(path);
  return mode != -1 && (mode & kModeRegular) != 0;
}
