// The base of every test platform: each call goes on to a target platform
// (the real one unless told otherwise), so a test class overrides only the
// calls it changes. A member added to Platform needs one forwarding line
// here and nowhere else.
//
// Most test platforms stand in front of the real one for as long as they
// live: constructed with Scope::kCurrent, this becomes the current platform
// and the destructor puts back the one that was current before. Scope::kAside
// leaves the current platform alone (for code that is handed a platform).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/platform.h"
#include "tests/common/open_file_paths.h"

class ForwardingPlatform : public Platform {
 public:
  enum class Scope { kCurrent, kAside };

  explicit ForwardingPlatform(Scope scope, Platform& target = TheRealPlatform()) : target_(target) {
    if (scope == Scope::kCurrent) {
      previous_ = SetCurrentPlatform(this);
      installed_ = true;
    }
  }
  ~ForwardingPlatform() override {
    // The real platform is the one SetCurrentPlatform(nullptr) restores.
    if (installed_) SetCurrentPlatform(previous_ == &TheRealPlatform() ? nullptr : previous_);
  }
  ForwardingPlatform(const ForwardingPlatform&) = delete;
  ForwardingPlatform& operator=(const ForwardingPlatform&) = delete;

  int StatMode(const std::string& path) override { return target().StatMode(path); }
  bool MakeDirectory(const std::string& path) override { return target().MakeDirectory(path); }
  bool RemoveEmptyDirectory(const std::string& path) override {
    return target().RemoveEmptyDirectory(path);
  }
  ListResult ListDirectory(const std::string& folder,
                           std::vector<DirectoryEntry>* entries) override {
    return target().ListDirectory(folder, entries);
  }
  bool RemoveFile(const std::string& path) override { return target().RemoveFile(path); }
  bool RemoveOwnFile(const std::string& path) override { return target().RemoveOwnFile(path); }
  int LinkCount(const std::string& path) override { return target().LinkCount(path); }
  bool MakeWritable(const std::string& path) override { return target().MakeWritable(path); }
  bool MakeReadOnly(const std::string& path) override { return target().MakeReadOnly(path); }
  bool MoveNoReplace(const std::string& from, const std::string& to) override {
    return target().MoveNoReplace(from, to);
  }
  bool CopyFileOver(const std::string& from, const std::string& to) override {
    return target().CopyFileOver(from, to);
  }
  FileHandle OpenForRead(const std::string& path) override { return target().OpenForRead(path); }
  FileHandle OpenForWrite(const std::string& path) override { return target().OpenForWrite(path); }
  FileHandle CreateNewFile(const std::string& path) override {
    return target().CreateNewFile(path);
  }
  FileHandle OpenForAppend(const std::string& path, bool* created) override {
    return target().OpenForAppend(path, created);
  }
  FileHandle OpenToFlush(const std::string& path) override { return target().OpenToFlush(path); }
  long long ReadSome(FileHandle file, char* buffer, std::size_t size) override {
    return target().ReadSome(file, buffer, size);
  }
  bool WriteAll(FileHandle file, const char* data, std::size_t size) override {
    return target().WriteAll(file, data, size);
  }
  bool AppendWhole(FileHandle file, const char* data, std::size_t size) override {
    return target().AppendWhole(file, data, size);
  }
  bool FlushFile(FileHandle file) override { return target().FlushFile(file); }
  // FlushesMayOverlap is not forwarded: a test platform keeps the default,
  // and every flush reaches it in order, on the calling thread.
  bool CloseFile(FileHandle file) override { return target().CloseFile(file); }
  FileHandle CreateHeldFile(const std::string& path) override {
    return target().CreateHeldFile(path);
  }
  HoldResult HoldExistingFile(const std::string& path, FileHandle* file) override {
    return target().HoldExistingFile(path, file);
  }
  bool MoveHeldFile(FileHandle file, const std::string& from, const std::string& to) override {
    return target().MoveHeldFile(file, from, to);
  }
  bool ReplaceHeldFile(FileHandle old, FileHandle file, const std::string& from,
                       const std::string& to) override {
    return target().ReplaceHeldFile(old, file, from, to);
  }
  bool RemoveHeldFile(FileHandle file, const std::string& path) override {
    return target().RemoveHeldFile(file, path);
  }
  HoldResult HoldFolder(const std::string& path, FileHandle* folder) override {
    return target().HoldFolder(path, folder);
  }
  bool IsSameFile(FileHandle held, const std::string& path) override {
    return target().IsSameFile(held, path);
  }
  std::string IdentityOf(FileHandle held) override { return target().IdentityOf(held); }
  bool DescribeOpenFile(FileHandle file, FileFacts* facts) override {
    return target().DescribeOpenFile(file, facts);
  }
  bool DescribePath(const std::string& path, FileFacts* facts) override {
    return target().DescribePath(path, facts);
  }
  FileHandle OpenFolder(const std::string& path) override {
    return folders_.Opened(target().OpenFolder(path), path);
  }
  ChildResult OpenChildFolder(FileHandle folder, const std::string& name,
                              FileHandle* child) override {
    const ChildResult result = target().OpenChildFolder(folder, name, child);
    if (result == ChildResult::kDone) folders_.Opened(*child, ChildPath(folder, name));
    return result;
  }
  ListResult ListFolder(FileHandle folder, std::vector<DirectoryEntry>* entries) override {
    return target().ListFolder(folder, entries);
  }
  ChildResult RemoveChildFile(FileHandle folder, const std::string& name) override {
    return target().RemoveChildFile(folder, name);
  }
  ChildResult RemoveChildFolder(FileHandle folder, const std::string& name) override {
    return target().RemoveChildFolder(folder, name);
  }
  bool MakeChildWritable(FileHandle folder, const std::string& name) override {
    return target().MakeChildWritable(folder, name);
  }
  bool FlushChildFile(FileHandle folder, const std::string& name) override {
    return target().FlushChildFile(folder, name);
  }
  bool MakeChildFolder(FileHandle folder, const std::string& name) override {
    return target().MakeChildFolder(folder, name);
  }
  using Platform::CopyChildFile;
  bool CopyChildFile(FileHandle from, FileHandle to, const std::string& name, bool flush,
                     CopiedFile* made) override {
    return target().CopyChildFile(from, to, name, flush, made);
  }
  bool MoveChildNoReplace(FileHandle folder, const std::string& from,
                          const std::string& to) override {
    return target().MoveChildNoReplace(folder, from, to);
  }
  bool FlushFolder(FileHandle folder) override { return target().FlushFolder(folder); }
  unsigned long ProcessId() override { return target().ProcessId(); }
  bool GetEnv(const char* name, std::string* value) override {
    return target().GetEnv(name, value);
  }
  std::string ExecutablePath() override { return target().ExecutablePath(); }
  bool IsLeadByte(unsigned char byte) override { return target().IsLeadByte(byte); }
  std::string UserName() override { return target().UserName(); }
  std::string ComputerName() override { return target().ComputerName(); }
  bool RandomBytes(unsigned char* buffer, std::size_t size) override {
    return target().RandomBytes(buffer, size);
  }

 protected:
  // Where every call goes that the subclass does not override. A subclass
  // that must notice every call, whatever its name, overrides this one.
  virtual Platform& target() { return target_; }
  // The path of the entry `name` of a folder this platform opened
  // (OpenFolder, OpenChildFolder, as long as the subclass leaves those to
  // it), for a test that scripts an entry's call by its path. A handle's
  // value is noted anew each time a folder is opened with it.
  std::string ChildPath(FileHandle folder, const std::string& name) const {
    return folders_.PathOf(folder) + "\\" + name;
  }

 private:
  Platform& target_;
  OpenFilePaths folders_;
  Platform* previous_ = nullptr;
  bool installed_ = false;
};
