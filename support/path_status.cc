/*
 * Each answer comes from a fresh status call; nothing is cached.
 */
#include "support/path_status.h"

bool Exists(const std::string& path) { return CurrentPlatform().StatMode(path) != -1; }

bool IsFolder(const std::string& path) {
  const int mode = CurrentPlatform().StatMode(path);
  // -1 has every bit set, so the mask alone would accept it.
  return mode != -1 && (mode & kModeDirectory) != 0;
}
