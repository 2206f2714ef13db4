// A test-only Platform in front of the real one: counts the file-system
// calls of a run, can make one of them fail the way the system fails, or can
// end the process abruptly just before it (a crash at a chosen point).
//
// Counted: every call that touches the disk — StatMode, MakeDirectory,
// RemoveEmptyDirectory, ListDirectory, RemoveFile, RemoveOwnFile, LinkCount,
// MakeWritable,
// MakeReadOnly,
// MoveNoReplace, CopyFileOver, OpenForRead, OpenForWrite, CreateNewFile,
// OpenToFlush, ReadSome, WriteAll, FlushFile, CloseFile, the held-file
// calls, HoldFolder, IsSameFile, DescribeOpenFile, DescribePath and the
// calls on a held folder's entries (OpenFolder, OpenChildFolder,
// ListFolder, RemoveChildFile, RemoveChildFolder, MakeChildWritable,
// FlushChildFile, MakeChildFolder, CopyChildFile, MoveChildNoReplace,
// FlushFolder).
// Not counted, always forwarded: GetEnv, ExecutablePath,
// IsLeadByte and ProcessId, which read the process or the code page and cannot fail in a way that
// loses a file.
//
// How a failing call leaves the disk, as the system would:
//   StatMode            -1, nothing touched (the path looks absent)
//   MakeDirectory       false, no folder made
//   RemoveEmptyDirectory false, the folder stays
//   ListDirectory       kFailed, `entries` holds only the first half of the
//                       folder's entries (a search that broke off)
//   RemoveFile          false, the file stays
//   RemoveOwnFile       false, the file stays
//   LinkCount           -1, nothing touched (the count cannot be obtained)
//   MakeWritable        false, the file keeps its read-only attribute
//   MakeReadOnly        false, the file stays writable
//   MoveNoReplace       false, nothing moved
//   CopyFileOver        false, no destination file left (one that was there
//                       before is gone too: the system truncates it first)
//   OpenForRead/Write, CreateNewFile, OpenToFlush  kNoFile, nothing created
//                       or truncated
//   ReadSome            -1, the file position unknown (nothing more read)
//   WriteAll            false, the first half of the bytes written (disk full)
//   AppendWhole         false, nothing written
//   FlushFile           false, the data stays in the system's cache only
//   CloseFile           false, the handle is closed all the same
//   CreateHeldFile      kNoFile, nothing created
//   HoldExistingFile    kFailed, nothing held
//   MoveHeldFile        false, nothing moved
//   ReplaceHeldFile     false, nothing moved; the old file closed all the same
//   RemoveHeldFile      false, the name stays
//   HoldFolder          kFailed, nothing held
//   IsSameFile          false (the name cannot be looked at)
//   DescribeOpenFile, DescribePath  false, nothing touched (the system
//                       cannot tell)
//   OpenFolder          kNoFile, nothing opened
//   OpenChildFolder     kFailed, nothing opened
//   ListFolder          kFailed, the first half of the entries (as
//                       ListDirectory)
//   RemoveChildFile, RemoveChildFolder  kFailed, the entry stays
//   MakeChildWritable   false, the file keeps its read-only attribute
//   FlushChildFile      false, the file is as it was (not known to be on
//                       the disk)
//   MakeChildFolder     false, no folder made
//   CopyChildFile       false, no file made (traced with " (flushed)" when
//                       it flushes the copy itself)
//   MoveChildNoReplace  false, nothing moved
//   FlushFolder         false, the folder's names as they were (its latest
//                       changes not known to be on the disk)
//
// The swap point: SwapAfterEntry runs a test's function once, right after
// the entry call number N (a RemoveChildFile, RemoveChildFolder,
// MakeChildFolder, CopyChildFile or MoveChildNoReplace: one entry of a
// DeleteDir, a CopyDir or a rollback's put-back done), so that a folder can
// be renamed away and another put in its place between any two entries.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/forwarding_platform.h"
#include "tests/common/open_file_paths.h"

// It is the current platform for as long as it lives.
class FaultyPlatform final : public ForwardingPlatform {
 public:
  enum class Mode {
    kCount,  // forward everything, only count and record
    kFail,   // call number `call` fails
    kCrash,  // the process ends with _exit(0) instead of making call `call`
    kLie,    // call `call`, a WriteAll, writes half its bytes and reports
             // success: a fault no caller can see, for proving that a
             // sweep's judge notices damage
    kThrow,  // call `call` throws std::bad_alloc before it is made, as an
             // allocation that fails there would (a CloseFile is made as
             // usual: releasing a handle allocates nothing; a
             // ReplaceHeldFile closes its old file first, as the system's
             // does before anything in it could fail)
  };

  // In front of the platform that is current when it is made.
  FaultyPlatform() : ForwardingPlatform(Scope::kCurrent, CurrentPlatform()) {}

  void Arm(Mode mode, long call) {
    mode_ = mode;
    armed_ = call;
  }
  // Calls counted so far (1-based numbering: the first call is number 1).
  long calls() const { return calls_; }
  // Whether the armed call was reached (and failed).
  bool fired() const { return fired_; }
  // One line per counted call, "StatMode Z:\...\config" and so on, kept
  // while recording is on (the default): for messages naming call N.
  const std::vector<std::string>& trace() const { return trace_; }
  void set_recording(bool on) { recording_ = on; }
  // Runs `swap` once, right after entry call number `entry` (1-based; 0:
  // never), whatever that call returned.
  void SwapAfterEntry(long entry, std::function<void()> swap) {
    swapAt_ = entry;
    swap_ = std::move(swap);
    swapped_ = false;
  }
  // Entry calls made so far, and whether the swap has run.
  long entries() const { return entries_; }
  bool swapped() const { return swapped_; }
  // Forget counts, trace and open handles; keeps the arming.
  void Reset();
  // Closes every file opened through it and not closed since, as the end
  // of the process would: after a throw that left the caller's handles
  // open, so that the next call in this process finds the files as the
  // next start of the program would (Windows keeps an open file).
  void CloseWhatIsLeftOpen();

  int StatMode(const std::string& path) override;
  bool MakeDirectory(const std::string& path) override;
  bool RemoveEmptyDirectory(const std::string& path) override;
  ListResult ListDirectory(const std::string& folder,
                           std::vector<DirectoryEntry>* entries) override;
  bool RemoveFile(const std::string& path) override;
  bool RemoveOwnFile(const std::string& path) override;
  int LinkCount(const std::string& path) override;
  bool MakeWritable(const std::string& path) override;
  bool MakeReadOnly(const std::string& path) override;
  bool MoveNoReplace(const std::string& from, const std::string& to) override;
  bool CopyFileOver(const std::string& from, const std::string& to) override;
  FileHandle OpenForRead(const std::string& path) override;
  FileHandle OpenForWrite(const std::string& path) override;
  FileHandle CreateNewFile(const std::string& path) override;
  FileHandle OpenToFlush(const std::string& path) override;
  long long ReadSome(FileHandle file, char* buffer, std::size_t size) override;
  bool WriteAll(FileHandle file, const char* data, std::size_t size) override;
  bool AppendWhole(FileHandle file, const char* data, std::size_t size) override;
  bool FlushFile(FileHandle file) override;
  bool CloseFile(FileHandle file) override;
  FileHandle CreateHeldFile(const std::string& path) override;
  HoldResult HoldExistingFile(const std::string& path, FileHandle* file) override;
  bool MoveHeldFile(FileHandle file, const std::string& from, const std::string& to) override;
  bool ReplaceHeldFile(FileHandle old, FileHandle file, const std::string& from,
                       const std::string& to) override;
  bool RemoveHeldFile(FileHandle file, const std::string& path) override;
  HoldResult HoldFolder(const std::string& path, FileHandle* folder) override;
  bool IsSameFile(FileHandle held, const std::string& path) override;
  bool DescribeOpenFile(FileHandle file, FileFacts* facts) override;
  bool DescribePath(const std::string& path, FileFacts* facts) override;
  FileHandle OpenFolder(const std::string& path) override;
  ChildResult OpenChildFolder(FileHandle folder, const std::string& name,
                              FileHandle* child) override;
  ListResult ListFolder(FileHandle folder, std::vector<DirectoryEntry>* entries) override;
  ChildResult RemoveChildFile(FileHandle folder, const std::string& name) override;
  ChildResult RemoveChildFolder(FileHandle folder, const std::string& name) override;
  bool MakeChildWritable(FileHandle folder, const std::string& name) override;
  bool FlushChildFile(FileHandle folder, const std::string& name) override;
  bool MakeChildFolder(FileHandle folder, const std::string& name) override;
  using Platform::CopyChildFile;
  bool CopyChildFile(FileHandle from, FileHandle to, const std::string& name, bool flush,
                     CopiedFile* made) override;
  bool MoveChildNoReplace(FileHandle folder, const std::string& from,
                          const std::string& to) override;
  bool FlushFolder(FileHandle folder) override;

 private:
  // Counts the call and says whether it is the one to fail (in kCrash mode
  // it does not return when it is).
  bool Next(const char* what, const std::string& detail);
  std::string HandleName(FileHandle file) const;
  // The path of the entry `name` of the open folder `folder`.
  std::string EntryName(FileHandle folder, const std::string& name) const;
  // Counts one entry call done and runs the swap after the chosen one.
  void EntryDone();

  Mode mode_ = Mode::kCount;
  long armed_ = 0;
  long calls_ = 0;
  bool fired_ = false;
  bool recording_ = true;
  std::vector<std::string> trace_;
  OpenFilePaths open_;
  long entries_ = 0;
  long swapAt_ = 0;
  bool swapped_ = false;
  std::function<void()> swap_;
};
