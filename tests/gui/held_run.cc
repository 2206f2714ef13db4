// Linked into TarvikHeld.exe only: Tarvik.exe's own objects and this one,
// so that the GUI tests can hold a run at known points for as long as they
// need to look at the progress window and try it, whatever this machine's
// speed. The product never contains it.
//
// With TARVIK_GUI_HOLD naming a folder, every copy of a file named
// gui-hold.dat waits: the N-th such copy writes the file's path into
// <folder>\reached-N and goes on once <folder>\release-N exists. Without
// the variable the program is Tarvik.exe.
#include <windows.h>

#include <atomic>
#include <string>

#include "support/characters.h"
#include "tests/common/forwarding_platform.h"

namespace {

constexpr char kHoldName[] = "gui-hold.dat";
// A test that has gone away leaves no program waiting for ever.
constexpr DWORD kLongestHoldMs = 10 * 60 * 1000;

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Written whole under another name, then renamed: the test never reads a
// half-written file.
void WriteWhole(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  const HANDLE file = CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

class HeldRunPlatform final : public ForwardingPlatform {
 public:
  HeldRunPlatform() : ForwardingPlatform(Scope::kCurrent) {
    char folder[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("TARVIK_GUI_HOLD", folder, sizeof folder);
    if (length > 0 && length < sizeof folder) folder_ = folder;
  }

  bool CopyFileOver(const std::string& from, const std::string& to) override {
    if (!folder_.empty() && IsHoldFile(from)) Hold(from);
    return ForwardingPlatform::CopyFileOver(from, to);
  }
  bool CopyChildFile(FileHandle from, FileHandle to, const std::string& name, bool flush,
                     CopiedFile* made) override {
    const std::string path = ChildPath(from, name);
    if (!folder_.empty() && IsHoldFile(path)) Hold(path);
    return ForwardingPlatform::CopyChildFile(from, to, name, flush, made);
  }
  // The product's flushes overlap its work; so do this program's.
  bool FlushesMayOverlap() override { return TheRealPlatform().FlushesMayOverlap(); }

 private:
  bool IsHoldFile(const std::string& path) {
    const std::size_t separator = LastSeparator(TheRealPlatform(), path);
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    return lstrcmpiA(name.c_str(), kHoldName) == 0;
  }

  void Hold(const std::string& path) {
    const std::string n = std::to_string(++holds_);
    WriteWhole(folder_ + "\\reached-" + n, path);
    const std::string release = folder_ + "\\release-" + n;
    const ULONGLONG start = GetTickCount64();
    while (!Exists(release) && GetTickCount64() - start < kLongestHoldMs) Sleep(20);
  }

  std::string folder_;
  std::atomic<int> holds_{0};
};

HeldRunPlatform g_heldRun;

}  // namespace
