/*
 * Gives the fuzz targets one scratch folder per process and plain whole-file access through the
 * real platform. Failures come back as false instead of ending the run, so each target decides
 * what counts as a finding. The folder is made on the first call of ScratchFolder and reused
 * afterwards.
 */
#include "tests/fuzz/fuzz_scratch.h"

#include <unistd.h>

#include <cstdlib>

namespace fuzz {

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    std::string path = base + "/tarvik-fuzz-" + std::to_string(getpid());
    TheRealPlatform().MakeDirectory(path);
    return path;
  }();
  return folder;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  Platform& real = TheRealPlatform();
  FileHandle file = real.OpenForWrite(path);
  if (file == kNoFile) return false;
  const bool written = real.WriteAll(file, bytes.data(), bytes.size());
  // CloseFile stands first because && would skip it after a failed write and leak a handle on each
  // such input.
  return real.CloseFile(file) && written;
}

bool ReadWhole(const std::string& path, std::string* bytes) {
  Platform& real = TheRealPlatform();
  FileHandle file = real.OpenForRead(path);
  if (file == kNoFile) return false;
  bytes->clear();
  char buffer[65536];
  bool ok = true;
  for (;;) {
    long long got = real.ReadSome(file, buffer, sizeof buffer);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    bytes->append(buffer, static_cast<std::size_t>(got));
  }
  return real.CloseFile(file) && ok;
}

bool Exists(const std::string& path) { return TheRealPlatform().StatMode(path) != -1; }

void Remove(const std::string& path) {
  if (Exists(path)) TheRealPlatform().RemoveFile(path);
}

}  // namespace fuzz
