#include "tests/common/faulty_platform.h"

#include <cstdlib>
#include <new>

void FaultyPlatform::Reset() {
  calls_ = 0;
  entries_ = 0;
  fired_ = false;
  trace_.clear();
  open_.Clear();
}

void FaultyPlatform::CloseWhatIsLeftOpen() {
  // Handles() returns a copy, so the loop can erase from open_ as it goes. Calling target()
  // directly keeps these closes out of the count and out of reach of an armed failure.
  for (const FileHandle file : open_.Handles()) {
    target().CloseFile(file);
    open_.Closed(file);
  }
}

bool FaultyPlatform::Next(const char* what, const std::string& detail) {
  ++calls_;
  if (recording_) trace_.push_back(std::string(what) + " " + detail);
  // Numbers start at 1, so the initial armed_ of 0 matches no call. Only equality hits: with 3
  // armed, calls 1, 2 and 4 go through.
  if (mode_ == Mode::kCount || calls_ != armed_) return false;
  // An armed number that lands on another kind of call is used up: the call goes through and
  // fired_ stays false. The same holds for a CloseFile in kThrow mode.
  if (mode_ == Mode::kLie && std::string(what) != "WriteAll") return false;
  if (mode_ == Mode::kThrow && std::string(what) == "CloseFile") return false;
  if (mode_ == Mode::kCrash) {
    // No destructor, no flush, no atexit handler: as abrupt as a power cut
    // seen from the disk (what the system already holds stays).
    std::_Exit(0);
  }
  fired_ = true;
  if (mode_ == Mode::kThrow) throw std::bad_alloc();
  return true;
}

std::string FaultyPlatform::HandleName(FileHandle file) const {
  // A handle that is not noted, such as one opened before Reset(), still gets a readable trace
  // line.
  const std::string path = open_.PathOf(file);
  return path.empty() ? std::string("<unknown handle>") : path;
}

int FaultyPlatform::StatMode(const std::string& path) {
  if (Next("StatMode", path)) return -1;
  return target().StatMode(path);
}

bool FaultyPlatform::MakeDirectory(const std::string& path) {
  if (Next("MakeDirectory", path)) return false;
  return target().MakeDirectory(path);
}

bool FaultyPlatform::RemoveEmptyDirectory(const std::string& path) {
  if (Next("RemoveEmptyDirectory", path)) return false;
  return target().RemoveEmptyDirectory(path);
}

ListResult FaultyPlatform::ListDirectory(const std::string& folder,
                                         std::vector<DirectoryEntry>* entries) {
  if (Next("ListDirectory", folder)) {
    std::vector<DirectoryEntry> all;
    // The target's own result is dropped. Whatever it listed is halved, rounding down: 5 entries
    // leave 2, a single one leaves none.
    target().ListDirectory(folder, &all);
    all.resize(all.size() / 2);
    if (entries != nullptr) *entries = all;
    return ListResult::kFailed;
  }
  return target().ListDirectory(folder, entries);
}

bool FaultyPlatform::RemoveFile(const std::string& path) {
  if (Next("RemoveFile", path)) return false;
  return target().RemoveFile(path);
}

bool FaultyPlatform::RemoveOwnFile(const std::string& path) {
  if (Next("RemoveOwnFile", path)) return false;
  return target().RemoveOwnFile(path);
}

int FaultyPlatform::LinkCount(const std::string& path) {
  if (Next("LinkCount", path)) return -1;
  return target().LinkCount(path);
}

bool FaultyPlatform::MakeWritable(const std::string& path) {
  if (Next("MakeWritable", path)) return false;
  return target().MakeWritable(path);
}

bool FaultyPlatform::MakeReadOnly(const std::string& path) {
  if (Next("MakeReadOnly", path)) return false;
  return target().MakeReadOnly(path);
}

bool FaultyPlatform::MoveNoReplace(const std::string& from, const std::string& to) {
  if (Next("MoveNoReplace", from + " -> " + to)) return false;
  return target().MoveNoReplace(from, to);
}

bool FaultyPlatform::CopyFileOver(const std::string& from, const std::string& to) {
  if (Next("CopyFileOver", from + " -> " + to)) {
    // A copy that broke off: whatever stood at the destination is gone.
    if ((target().StatMode(to) & kModeRegular) != 0) target().RemoveFile(to);
    return false;
  }
  return target().CopyFileOver(from, to);
}

FileHandle FaultyPlatform::OpenForRead(const std::string& path) {
  if (Next("OpenForRead", path)) return kNoFile;
  // Next() comes before the open, so a throw there leaves no handle behind.
  return open_.Opened(target().OpenForRead(path), path);
}

FileHandle FaultyPlatform::OpenForWrite(const std::string& path) {
  if (Next("OpenForWrite", path)) return kNoFile;
  return open_.Opened(target().OpenForWrite(path), path);
}

FileHandle FaultyPlatform::CreateNewFile(const std::string& path) {
  if (Next("CreateNewFile", path)) return kNoFile;
  return open_.Opened(target().CreateNewFile(path), path);
}

FileHandle FaultyPlatform::OpenToFlush(const std::string& path) {
  if (Next("OpenToFlush", path)) return kNoFile;
  return open_.Opened(target().OpenToFlush(path), path);
}

long long FaultyPlatform::ReadSome(FileHandle file, char* buffer, std::size_t size) {
  if (Next("ReadSome", HandleName(file))) return -1;
  return target().ReadSome(file, buffer, size);
}

bool FaultyPlatform::WriteAll(FileHandle file, const char* data, std::size_t size) {
  if (Next("WriteAll", HandleName(file))) {
    // Of 5 bytes 2 are written; of a single byte none, and the target is not called.
    if (size / 2 > 0) target().WriteAll(file, data, size / 2);
    return mode_ == Mode::kLie;
  }
  return target().WriteAll(file, data, size);
}

bool FaultyPlatform::AppendWhole(FileHandle file, const char* data, std::size_t size) {
  if (Next("AppendWhole", HandleName(file))) return false;
  return target().AppendWhole(file, data, size);
}

bool FaultyPlatform::FlushFile(FileHandle file) {
  if (Next("FlushFile", HandleName(file))) return false;
  return target().FlushFile(file);
}

bool FaultyPlatform::CloseFile(FileHandle file) {
  const bool fail = Next("CloseFile", HandleName(file));
  // Forgotten whatever the close reports, because the system may give the same handle value to the
  // next file opened.
  open_.Closed(file);
  const bool closed = target().CloseFile(file);
  return fail ? false : closed;
}

FileHandle FaultyPlatform::CreateHeldFile(const std::string& path) {
  if (Next("CreateHeldFile", path)) return kNoFile;
  return open_.Opened(target().CreateHeldFile(path), path);
}

HoldResult FaultyPlatform::HoldExistingFile(const std::string& path, FileHandle* file) {
  if (Next("HoldExistingFile", path)) {
    *file = kNoFile;
    return HoldResult::kFailed;
  }
  const HoldResult result = target().HoldExistingFile(path, file);
  if (result == HoldResult::kHeld) open_.Opened(*file, path);
  return result;
}

bool FaultyPlatform::MoveHeldFile(FileHandle file, const std::string& from, const std::string& to) {
  if (Next("MoveHeldFile", from + " -> " + to)) return false;
  return target().MoveHeldFile(file, from, to);
}

bool FaultyPlatform::ReplaceHeldFile(FileHandle old, FileHandle file, const std::string& from,
                                     const std::string& to) {
  bool fail = false;
  try {
    fail = Next("ReplaceHeldFile", from + " -> " + to);
  } catch (...) {
    // The call closes the old file however it ends, as the system's does
    // before anything that could fail: a throw there too.
    open_.Closed(old);
    target().CloseFile(old);
    throw;
  }
  open_.Closed(old);
  if (fail) {
    target().CloseFile(old);
    return false;
  }
  return target().ReplaceHeldFile(old, file, from, to);
}

bool FaultyPlatform::RemoveHeldFile(FileHandle file, const std::string& path) {
  if (Next("RemoveHeldFile", path)) return false;
  return target().RemoveHeldFile(file, path);
}

HoldResult FaultyPlatform::HoldFolder(const std::string& path, FileHandle* folder) {
  if (Next("HoldFolder", path)) {
    *folder = kNoFile;
    return HoldResult::kFailed;
  }
  const HoldResult result = target().HoldFolder(path, folder);
  if (result == HoldResult::kHeld) open_.Opened(*folder, path);
  return result;
}

bool FaultyPlatform::IsSameFile(FileHandle held, const std::string& path) {
  if (Next("IsSameFile", path)) return false;
  return target().IsSameFile(held, path);
}

bool FaultyPlatform::DescribeOpenFile(FileHandle file, FileFacts* facts) {
  if (Next("DescribeOpenFile", HandleName(file))) return false;
  return target().DescribeOpenFile(file, facts);
}

bool FaultyPlatform::DescribePath(const std::string& path, FileFacts* facts) {
  if (Next("DescribePath", path)) return false;
  return target().DescribePath(path, facts);
}

std::string FaultyPlatform::EntryName(FileHandle folder, const std::string& name) const {
  return HandleName(folder) + "\\" + name;
}

void FaultyPlatform::EntryDone() {
  if (++entries_ != swapAt_ || swapped_ || !swap_) return;
  swapped_ = true;
  swap_();
}

FileHandle FaultyPlatform::OpenFolder(const std::string& path) {
  if (Next("OpenFolder", path)) return kNoFile;
  return open_.Opened(target().OpenFolder(path), path);
}

ChildResult FaultyPlatform::OpenChildFolder(FileHandle folder, const std::string& name,
                                            FileHandle* child) {
  const std::string path = EntryName(folder, name);
  if (Next("OpenChildFolder", path)) {
    *child = kNoFile;
    return ChildResult::kFailed;
  }
  const ChildResult result = target().OpenChildFolder(folder, name, child);
  if (result == ChildResult::kDone) open_.Opened(*child, path);
  return result;
}

ListResult FaultyPlatform::ListFolder(FileHandle folder, std::vector<DirectoryEntry>* entries) {
  if (Next("ListFolder", HandleName(folder))) {
    std::vector<DirectoryEntry> all;
    target().ListFolder(folder, &all);
    all.resize(all.size() / 2);
    if (entries != nullptr) *entries = all;
    return ListResult::kFailed;
  }
  return target().ListFolder(folder, entries);
}

ChildResult FaultyPlatform::RemoveChildFile(FileHandle folder, const std::string& name) {
  const ChildResult result = Next("RemoveChildFile", EntryName(folder, name))
                                 ? ChildResult::kFailed
                                 : target().RemoveChildFile(folder, name);
  EntryDone();
  return result;
}

ChildResult FaultyPlatform::RemoveChildFolder(FileHandle folder, const std::string& name) {
  const ChildResult result = Next("RemoveChildFolder", EntryName(folder, name))
                                 ? ChildResult::kFailed
                                 : target().RemoveChildFolder(folder, name);
  EntryDone();
  return result;
}

bool FaultyPlatform::MakeChildWritable(FileHandle folder, const std::string& name) {
  if (Next("MakeChildWritable", EntryName(folder, name))) return false;
  return target().MakeChildWritable(folder, name);
}

bool FaultyPlatform::FlushChildFile(FileHandle folder, const std::string& name) {
  if (Next("FlushChildFile", EntryName(folder, name))) return false;
  return target().FlushChildFile(folder, name);
}

bool FaultyPlatform::MakeChildFolder(FileHandle folder, const std::string& name) {
  const bool made =
      !Next("MakeChildFolder", EntryName(folder, name)) && target().MakeChildFolder(folder, name);
  EntryDone();
  return made;
}

bool FaultyPlatform::CopyChildFile(FileHandle from, FileHandle to, const std::string& name,
                                   bool flush, CopiedFile* made) {
  const bool copied = !Next("CopyChildFile", EntryName(from, name) + " -> " + EntryName(to, name) +
                                                 (flush ? " (flushed)" : "")) &&
                      target().CopyChildFile(from, to, name, flush, made);
  EntryDone();
  return copied;
}

bool FaultyPlatform::MoveChildNoReplace(FileHandle folder, const std::string& from,
                                        const std::string& to) {
  const bool moved =
      !Next("MoveChildNoReplace", EntryName(folder, from) + " -> " + EntryName(folder, to)) &&
      target().MoveChildNoReplace(folder, from, to);
  EntryDone();
  return moved;
}

bool FaultyPlatform::FlushFolder(FileHandle folder) {
  if (Next("FlushFolder", HandleName(folder))) return false;
  return target().FlushFolder(folder);
}
