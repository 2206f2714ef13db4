#include "tests/common/faulty_platform.h"

#include <cstdlib>

void FaultyPlatform::Install() {
  if (installed_) return;
  previous_ = SetCurrentPlatform(this);
  installed_ = true;
}

FaultyPlatform::~FaultyPlatform() {
  if (installed_) {
    // The real platform is the one SetCurrentPlatform(nullptr) restores.
    SetCurrentPlatform(previous_ == &TheRealPlatform() ? nullptr : previous_);
  }
}

void FaultyPlatform::Reset() {
  calls_ = 0;
  fired_ = false;
  trace_.clear();
  open_.clear();
}

bool FaultyPlatform::Next(const char* what, const std::string& detail) {
  ++calls_;
  if (recording_) trace_.push_back(std::string(what) + " " + detail);
  if (mode_ == Mode::kCount || calls_ != target_) return false;
  if (mode_ == Mode::kLie && std::string(what) != "WriteAll") return false;
  if (mode_ == Mode::kCrash) {
    // No destructor, no flush, no atexit handler: as abrupt as a power cut
    // seen from the disk (what the system already holds stays).
    std::_Exit(0);
  }
  fired_ = true;
  return true;
}

std::string FaultyPlatform::HandleName(FileHandle file) const {
  auto it = open_.find(file);
  return it == open_.end() ? std::string("<unknown handle>") : it->second;
}

int FaultyPlatform::StatMode(const std::string& path) {
  if (Next("StatMode", path)) return -1;
  return real_.StatMode(path);
}

bool FaultyPlatform::MakeDirectory(const std::string& path) {
  if (Next("MakeDirectory", path)) return false;
  return real_.MakeDirectory(path);
}

bool FaultyPlatform::RemoveEmptyDirectory(const std::string& path) {
  if (Next("RemoveEmptyDirectory", path)) return false;
  return real_.RemoveEmptyDirectory(path);
}

ListResult FaultyPlatform::ListDirectory(const std::string& folder,
                                         std::vector<DirectoryEntry>* entries) {
  if (Next("ListDirectory", folder)) {
    std::vector<DirectoryEntry> all;
    real_.ListDirectory(folder, &all);
    all.resize(all.size() / 2);
    if (entries != nullptr) *entries = all;
    return ListResult::kFailed;
  }
  return real_.ListDirectory(folder, entries);
}

bool FaultyPlatform::RemoveFile(const std::string& path) {
  if (Next("RemoveFile", path)) return false;
  return real_.RemoveFile(path);
}

bool FaultyPlatform::MoveNoReplace(const std::string& from, const std::string& to) {
  if (Next("MoveNoReplace", from + " -> " + to)) return false;
  return real_.MoveNoReplace(from, to);
}

bool FaultyPlatform::CopyFileOver(const std::string& from, const std::string& to) {
  if (Next("CopyFileOver", from + " -> " + to)) {
    // A copy that broke off: whatever stood at the destination is gone.
    if ((real_.StatMode(to) & kModeRegular) != 0) real_.RemoveFile(to);
    return false;
  }
  return real_.CopyFileOver(from, to);
}

FileHandle FaultyPlatform::OpenForRead(const std::string& path) {
  if (Next("OpenForRead", path)) return kNoFile;
  FileHandle file = real_.OpenForRead(path);
  if (file != kNoFile) open_[file] = path;
  return file;
}

FileHandle FaultyPlatform::OpenForWrite(const std::string& path) {
  if (Next("OpenForWrite", path)) return kNoFile;
  FileHandle file = real_.OpenForWrite(path);
  if (file != kNoFile) open_[file] = path;
  return file;
}

FileHandle FaultyPlatform::CreateNewFile(const std::string& path) {
  if (Next("CreateNewFile", path)) return kNoFile;
  FileHandle file = real_.CreateNewFile(path);
  if (file != kNoFile) open_[file] = path;
  return file;
}

long long FaultyPlatform::ReadSome(FileHandle file, char* buffer, std::size_t size) {
  if (Next("ReadSome", HandleName(file))) return -1;
  return real_.ReadSome(file, buffer, size);
}

bool FaultyPlatform::WriteAll(FileHandle file, const char* data, std::size_t size) {
  if (Next("WriteAll", HandleName(file))) {
    if (size / 2 > 0) real_.WriteAll(file, data, size / 2);
    return mode_ == Mode::kLie;
  }
  return real_.WriteAll(file, data, size);
}

bool FaultyPlatform::CloseFile(FileHandle file) {
  const bool fail = Next("CloseFile", HandleName(file));
  open_.erase(file);
  const bool closed = real_.CloseFile(file);
  return fail ? false : closed;
}

bool FaultyPlatform::GetEnv(const char* name, std::string* value) {
  return real_.GetEnv(name, value);
}

std::string FaultyPlatform::ExecutablePath() { return real_.ExecutablePath(); }

bool FaultyPlatform::IsLeadByte(unsigned char byte) { return real_.IsLeadByte(byte); }
