// The few operating-system calls the tool makes, behind one small interface.
//
// Everything above support/ (the rules and the run) reaches the disk, the
// environment and the code page only through CurrentPlatform(). The product
// has exactly one implementation, RealPlatform, whose members are defined in
// platform_win32.cc (ANSI entry points, the product) or platform_posix.cc
// (the native build used for fast tests and fuzzing). Tests may put a
// wrapper in front of it to record calls or make one of them fail.
//
// Paths are narrow strings of the ANSI code page with backslash separators,
// exactly as the run composes them. The POSIX implementation maps each
// backslash that is a separator (never the second byte of a CP932
// double-byte character) to '/', and applies the same path limit as Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The Windows path limit the ANSI calls work within: 259 characters and the
// terminating zero. Both implementations refuse a longer path.
constexpr std::size_t kMaxPath = 260;

// True when `path` is within that limit. The ANSI calls count characters,
// not bytes, so a double-byte character counts once. Both implementations
// refuse a path that does not fit before the system sees it, so that the
// outcome is the same on every Windows (and under Wine) whatever long-path
// support it has.
[[nodiscard]] bool FitsPathLimit(const std::string& path);

// Mode bits as the run-time library's stat() reports them.
constexpr int kModeDirectory = 0x4000;
constexpr int kModeRegular = 0x8000;
// _S_IWRITE: absent for a file carrying the read-only attribute.
constexpr int kModeWritable = 0x0080;

// An open file. kNoFile stands for "none".
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

struct DirectoryEntry {
  std::string name;  // the bare name, never "." or ".."
  bool isDirectory;  // carries the directory attribute
  bool isLink;       // a reparse point: symbolic link or junction
  // False when the entry's true name holds a character the ANSI code page
  // cannot represent (Windows only: é under CP932). `name` is then only an
  // approximation, '?' in that character's place, which names no file or
  // another one: the entry can be neither copied nor deleted by its name.
  bool nameInCodePage = true;
};

// What a file copy made (Platform::CopyChildFile): the copy's size in bytes
// and the checksum of its bytes (support/checksum.h), both taken from the
// bytes as they were written.
struct CopiedFile {
  unsigned long long size = 0;
  std::uint64_t checksum = 0;
};

// What an attempt to hold an existing file found.
enum class HoldResult {
  kHeld,     // the file is open and held by this process now
  kBusy,     // another process holds it (or is removing it)
  kMissing,  // nothing of that name
  kFailed,   // it exists but cannot be opened (a folder, refused access)
};

enum class ListResult {
  kListed,    // the folder was searched; entries holds everything in it
  kNotFound,  // nothing to search: no such folder, or not a folder
  kFailed,    // the folder exists but could not be searched completely
};

// What DescribeOpenFile and DescribePath find.
struct FileFacts {
  // The full path with every link, junction and short name on the way
  // resolved, in the tool's path form ("C:\PV\config\StdVer",
  // "\\server\share\run.log"; natively the host path with backslashes,
  // "\tmp\PV"): two names of one file or folder reached through links
  // end in the same final path.
  std::string finalPath;
  // As IdentityOf: the same text for the same file or folder, whatever name
  // reached it.
  std::string identity;
  // How many names (hard links) it has; 1 for a folder.
  int linkCount = 0;
  bool isFolder = false;
};

// What a call on an entry of a held folder did (Platform::OpenChildFolder
// and the removals).
enum class ChildResult {
  kDone,         // made as asked
  kThroughLink,  // the name reaches something elsewhere: nothing changed
  kFailed,       // refused or failed: nothing changed
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- status ---------------------------------------------------------
  // stat() of the path: its mode bits (kModeDirectory, kModeRegular,
  // kModeWritable), or -1 when the status cannot be obtained.
  virtual int StatMode(const std::string& path) = 0;

  // --- folders ----------------------------------------------------------
  // Creates the last level only, with default security; fails when the
  // path exists already or its parent is missing.
  virtual bool MakeDirectory(const std::string& path) = 0;
  // Removes an empty folder, or a link to a folder as the link itself.
  virtual bool RemoveEmptyDirectory(const std::string& path) = 0;
  // Every entry of the folder in the order the system delivers them.
  virtual ListResult ListDirectory(const std::string& folder,
                                   std::vector<DirectoryEntry>* entries) = 0;

  // --- files and names ------------------------------------------------
  // Deletes a file (or a link to a file). A read-only file is refused.
  virtual bool RemoveFile(const std::string& path) = 0;
  // Deletes a file that this process created under that name itself (a
  // probe file), and never what the name reaches through a link: false,
  // and nothing deleted, when the name is a symbolic link or junction, or
  // (Windows) when the file's final path is not the name in its folder,
  // which is how a Unix symbolic link looks under Wine (deleting it by name
  // there deletes the file it points to). A read-only file is refused.
  virtual bool RemoveOwnFile(const std::string& path) = 0;
  // How many names (hard links) the file has: 1 for a plain file, more when
  // the same file is also reached by another path, perhaps outside the
  // install folder; 1 for a folder; 0 when nothing of that name exists; -1
  // when it exists but the count cannot be obtained; kReachedThroughLink
  // when `path` is a symbolic link to a file or folder, which then has its
  // own name somewhere else (Windows tells it by the final path too, which
  // is how a Unix symbolic link shows under Wine: as the file or folder it
  // points to, with no mark of a link).
  virtual int LinkCount(const std::string& path) = 0;
  static constexpr int kReachedThroughLink = -2;
  // Clears the read-only attribute of a file (true when it carries none
  // afterwards; false for a folder, a link or a missing path).
  virtual bool MakeWritable(const std::string& path) = 0;
  // Sets the read-only attribute of a file again (after MakeWritable);
  // false for a folder, a link or a missing path.
  virtual bool MakeReadOnly(const std::string& path) = 0;
  // Moves a file or a folder to a new name; never replaces an existing one.
  virtual bool MoveNoReplace(const std::string& from, const std::string& to) = 0;
  // Copies one file, replacing an existing destination, keeping content,
  // attributes (read-only, hidden) and the time of last change.
  virtual bool CopyFileOver(const std::string& from, const std::string& to) = 0;

  // --- file contents --------------------------------------------------
  virtual FileHandle OpenForRead(const std::string& path) = 0;
  // Creates the file or truncates it; refused for a read-only file.
  virtual FileHandle OpenForWrite(const std::string& path) = 0;
  // Creates a new file for writing; fails when anything of that name exists.
  virtual FileHandle CreateNewFile(const std::string& path) = 0;
  // Opens the file for writing at its end, creating it when missing; every
  // write lands at the end, also when another process appends as well.
  // Refused for a read-only file and for a folder. An existing file is
  // opened as any name reaches it, links followed; a new one is created
  // under the name itself and never where a link of that name points (a
  // link whose target is missing is refused), so that the caller can judge
  // the open file (DescribeOpenFile) before it creates anything through a
  // link. `created` tells whether this call created the file.
  virtual FileHandle OpenForAppend(const std::string& path, bool* created) = 0;
  // Opens an existing file for writing without changing anything of it
  // (nothing truncated, no time touched), so that FlushFile can make a copy
  // the system made durable. Refused for a missing or read-only file.
  virtual FileHandle OpenToFlush(const std::string& path) = 0;
  // Writes all bytes at the end of a file opened with OpenForAppend as one
  // piece: no other process's AppendWhole lands among them, also where the
  // system's own append is not one step (Wine looks up the end and then
  // writes). A lock on the file is held across the write.
  virtual bool AppendWhole(FileHandle file, const char* data, std::size_t size) = 0;
  // Bytes read (up to size), 0 at the end of the file, -1 on an error.
  virtual long long ReadSome(FileHandle file, char* buffer, std::size_t size) = 0;
  // Writes all bytes or reports failure.
  virtual bool WriteAll(FileHandle file, const char* data, std::size_t size) = 0;
  // Makes what was written to the file durable: it reaches the disk itself,
  // not only the system's cache (FlushFileBuffers / fsync). False when the
  // system reports an error; the file may then not hold what was written.
  virtual bool FlushFile(FileHandle file) = 0;
  // Closes the file; false when the system reports an error (data lost).
  virtual bool CloseFile(FileHandle file) = 0;
  // True when FlushFile and CloseFile may be called for different files on
  // several threads at once (support/flush_batch.h). The operating system
  // allows it; a wrapper that records or counts calls keeps the default and
  // sees every flush in order, on the calling thread.
  virtual bool FlushesMayOverlap() { return false; }
  // How many threads may work on files at once (support/work_pool.h): the
  // operating system's platform, the cores (at most eight) as far as the
  // process's limit of open files leaves room for them; 0 for a wrapper that
  // records or counts calls (the default, not forwarded), which so sees
  // every call in order, on the calling thread.
  virtual std::size_t FileWorkers() { return 0; }

  // --- held files (one run at a time) ---------------------------------
  // A held file is open for reading and writing by one process only: while
  // one process holds it, no other can hold it or open it for reading or
  // writing. Windows: opened without any sharing, delete sharing included,
  // so that no other process can rename or remove it either; the holder
  // renames and removes it through its own handle. POSIX: an exclusive
  // advisory lock (flock), which every holder takes; nothing there keeps
  // another process from renaming or removing the name, so the run's hold
  // that cannot be taken away is the install folder's (HoldFolder). The
  // system lets go of a held file when the process ends in any way, a kill
  // included. Each call that changes a name makes the change durable
  // before it returns (Windows: the file flushed after the change, which
  // commits the volume's log; POSIX: fsync of the parent folder).
  //
  // Creates a new file and holds it, in one step as far as other holders
  // can tell; kNoFile when anything of that name exists or it cannot be
  // created (or, POSIX, when another process took its lock first).
  virtual FileHandle CreateHeldFile(const std::string& path) = 0;
  // Opens an existing file and holds it. A file that was renamed over or
  // removed while this call waited for it is not held: kBusy then. A name
  // that is a link (a symbolic link or junction, or the Unix link that Wine
  // shows as the file it points to) is never followed: kFailed.
  virtual HoldResult HoldExistingFile(const std::string& path, FileHandle* file) = 0;
  // Gives the held file `file`, now at `from`, the name `to`, which must
  // not exist; it stays held.
  virtual bool MoveHeldFile(FileHandle file, const std::string& from, const std::string& to) = 0;
  // Puts the held file `file`, now at `from`, in the place of the held file
  // `old` at `to`, which is closed (and so no longer held) in the course of
  // it, even when the move fails. The name `to` never stands without its
  // content: before the move it is the old file, afterwards the new one.
  virtual bool ReplaceHeldFile(FileHandle old, FileHandle file, const std::string& from,
                               const std::string& to) = 0;
  // Removes the held file `file`, whose name is `path`; it stays held (and
  // other processes cannot open it) until CloseFile. False, nothing
  // removed, when `path` no longer names it (POSIX, where another process
  // may have renamed it; Windows removes the file itself, through its
  // handle, whatever its name).
  virtual bool RemoveHeldFile(FileHandle file, const std::string& path) = 0;

  // --- the install folder a run works on ------------------------------
  // Opens the folder `path` and holds it until CloseFile, so that the run
  // can tell before each change that `path` still names it (IsSameFile).
  // Windows: opened without delete sharing, so that no process can rename
  // or remove the folder while it is held (the files and folders inside it
  // are created, renamed and removed as usual); any number of processes
  // may hold it at once. POSIX, where nothing keeps a folder from being
  // renamed: an exclusive advisory lock (flock) on the folder itself,
  // which every run takes, so that while one process holds it another's
  // HoldFolder is kBusy, whatever is renamed or removed inside it. kMissing
  // for a path that names no folder (nothing, or a file).
  virtual HoldResult HoldFolder(const std::string& path, FileHandle* folder) = 0;
  // True when `path` names the very file or folder open as `held` (Windows:
  // the same volume and file index; POSIX: the same device and inode);
  // false when it names another, nothing, or cannot be looked at.
  virtual bool IsSameFile(FileHandle held, const std::string& path) = 0;
  // What identifies the file or folder open as `held`, as text that stays
  // the same for as long as the folder exists wherever it is moved on its
  // volume, and names no other (Windows: the volume serial and the file
  // index, "v1a2b3c4d-f0000000000001234"; POSIX: the device and the inode,
  // "d803-i1234"), so that a record written in one folder can tell that it
  // was copied to, or planted in, another. "" when it cannot be had.
  virtual std::string IdentityOf(FileHandle held) = 0;
  // Where a file or folder really is and how many names it has: what the
  // system itself has for an open file, or for what a path names, every
  // link on the way followed. False when the system cannot tell all of it
  // (a final path the code page cannot hold included); `facts` is then
  // not to be used.
  [[nodiscard]] virtual bool DescribeOpenFile(FileHandle file, FileFacts* facts) = 0;
  [[nodiscard]] virtual bool DescribePath(const std::string& path, FileFacts* facts) = 0;

  // --- folders reached through a held handle --------------------------
  // What DeleteDir and CopyDir work through: a folder opened once, by its
  // path or relative to its parent's handle, whose entries are then
  // reached relative to that handle (POSIX: openat, unlinkat, fstatat from
  // the folder's descriptor, links never followed; Windows: NtCreateFile
  // with the folder's handle as the root, FILE_OPEN_REPARSE_POINT, and
  // deletion by handle). So whatever is renamed or put in the place of the
  // folder's path, or of any folder above it, the calls reach the entries
  // of the folder that was opened, or fail; never those of another.
  // CloseFile closes such a handle. Names are bare entry names, never
  // paths.
  //
  // Opens the folder `path` itself; kNoFile when it is missing, is not a
  // folder, is a link (also the Unix link that Wine shows as the folder it
  // points to) or cannot be opened.
  virtual FileHandle OpenFolder(const std::string& path) = 0;
  // Opens the sub-folder `name` of the open `folder`: kDone with
  // `*child` set; kThroughLink when the name is a link, marked or not (a
  // Unix link under Wine), nothing opened; kFailed otherwise (missing, a
  // file, refused).
  virtual ChildResult OpenChildFolder(FileHandle folder, const std::string& name,
                                      FileHandle* child) = 0;
  // Every entry of the open folder, as ListDirectory gives them.
  virtual ListResult ListFolder(FileHandle folder, std::vector<DirectoryEntry>* entries) = 0;
  // Deletes the file `name` of the open folder, or a link of that name as
  // the link itself: kDone. kThroughLink, nothing deleted, when the name
  // reaches a file elsewhere without being a link the system can remove
  // as itself (the Unix link Wine shows as the file it points to);
  // kFailed for a folder, a read-only file, a missing name or a refusal.
  virtual ChildResult RemoveChildFile(FileHandle folder, const std::string& name) = 0;
  // Removes the empty sub-folder `name` of the open folder, or a link to
  // a folder as the link itself: kDone; kThroughLink, nothing removed, as
  // above; kFailed for a folder that is not empty, a file or a refusal.
  virtual ChildResult RemoveChildFolder(FileHandle folder, const std::string& name) = 0;
  // Clears the read-only attribute of the file `name` of the open folder
  // (true when it carries none afterwards; false for a folder, a link or
  // a missing name).
  virtual bool MakeChildWritable(FileHandle folder, const std::string& name) = 0;
  // Makes the file `name` of the open folder reach the disk (as
  // FlushFile), a read-only one included: Windows flushes only through a
  // handle open for writing, so its read-only attribute is cleared for the
  // flush and set again before the call returns; POSIX flushes through a
  // descriptor open for reading and changes nothing. False for a folder, a
  // link (also a Unix link under Wine), a missing name or a failed flush.
  virtual bool FlushChildFile(FileHandle folder, const std::string& name) = 0;
  // Creates the empty sub-folder `name` in the open folder; false when
  // anything of that name exists.
  virtual bool MakeChildFolder(FileHandle folder, const std::string& name) = 0;
  // Copies the file `name` of the open folder `from` to a new file of the
  // same name in the open folder `to`, keeping content, attributes
  // (read-only, hidden) and the time of last change; with `flush`, the new
  // file reaches the disk before the call returns (as FlushFile). False,
  // and no file left at `to`, when anything of that name exists there, the
  // source is not a plain file (a link included) or the copy fails.
  // With `made`, it also says what it copied (CopiedFile: the size and the
  // checksum of the bytes as they were written, taken while copying), so
  // that whoever describes the copy reads it no second time; without, the
  // system may copy without the bytes passing through the process.
  // Several calls may run at once on different threads where FileWorkers
  // is not 0.
  virtual bool CopyChildFile(FileHandle from, FileHandle to, const std::string& name, bool flush,
                             CopiedFile* made) = 0;
  bool CopyChildFile(FileHandle from, FileHandle to, const std::string& name, bool flush) {
    return CopyChildFile(from, to, name, flush, nullptr);
  }
  // Gives the entry `from` of the open folder the name `to` in the same
  // folder, never replacing anything; a link is renamed as the link.
  // Windows: refused when the folder's or the entry's final path no longer
  // names it (under Wine a rename goes by the names the system remembers),
  // and when the entry reaches a file or folder elsewhere without being a
  // link the system renames as itself (a Unix link under Wine, whose rename
  // would move what it points to).
  virtual bool MoveChildNoReplace(FileHandle folder, const std::string& from,
                                  const std::string& to) = 0;
  // Makes the changes of names made in the open folder (a MoveChildNoReplace
  // above all) reach the disk before it returns, as the held-file calls do
  // for theirs. POSIX: fsync of the folder. Windows: the folder itself,
  // opened again relative to the handle for writing (a flush wants write
  // access), flushed, which commits the volume's log.
  virtual bool FlushFolder(FileHandle folder) = 0;

  // --- process ----------------------------------------------------------
  // The system's number of this process, for names no other process uses.
  virtual unsigned long ProcessId() = 0;
  // The value of an environment variable; false when it is not defined.
  virtual bool GetEnv(const char* name, std::string* value) = 0;
  // Full path of the running executable, "" when it cannot be obtained.
  virtual std::string ExecutablePath() = 0;
  // True when the byte begins a double-byte character of the ANSI code page
  // (CP932 on the tool's systems).
  virtual bool IsLeadByte(unsigned char byte) = 0;
  // The name of the account the process runs as, "" when it cannot be had.
  virtual std::string UserName() = 0;
  // The computer's name (NetBIOS name on Windows, host name elsewhere), ""
  // when it cannot be obtained.
  virtual std::string ComputerName() = 0;
  // Fills `buffer` with bytes from the system's cryptographic random
  // source; false when it cannot.
  virtual bool RandomBytes(unsigned char* buffer, std::size_t size) = 0;
};

// The operating system itself.
class RealPlatform final : public Platform {
 public:
  using Platform::CopyChildFile;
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
  FileHandle OpenForAppend(const std::string& path, bool* created) override;
  bool AppendWhole(FileHandle file, const char* data, std::size_t size) override;
  FileHandle OpenToFlush(const std::string& path) override;
  long long ReadSome(FileHandle file, char* buffer, std::size_t size) override;
  bool WriteAll(FileHandle file, const char* data, std::size_t size) override;
  bool FlushFile(FileHandle file) override;
  bool CloseFile(FileHandle file) override;
  bool FlushesMayOverlap() override { return true; }
  std::size_t FileWorkers() override;
  FileHandle CreateHeldFile(const std::string& path) override;
  HoldResult HoldExistingFile(const std::string& path, FileHandle* file) override;
  bool MoveHeldFile(FileHandle file, const std::string& from, const std::string& to) override;
  bool ReplaceHeldFile(FileHandle old, FileHandle file, const std::string& from,
                       const std::string& to) override;
  bool RemoveHeldFile(FileHandle file, const std::string& path) override;
  HoldResult HoldFolder(const std::string& path, FileHandle* folder) override;
  bool IsSameFile(FileHandle held, const std::string& path) override;
  std::string IdentityOf(FileHandle held) override;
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
  bool CopyChildFile(FileHandle from, FileHandle to, const std::string& name, bool flush,
                     CopiedFile* made) override;
  bool MoveChildNoReplace(FileHandle folder, const std::string& from,
                          const std::string& to) override;
  bool FlushFolder(FileHandle folder) override;
  unsigned long ProcessId() override;
  bool GetEnv(const char* name, std::string* value) override;
  std::string ExecutablePath() override;
  bool IsLeadByte(unsigned char byte) override;
  std::string UserName() override;
  std::string ComputerName() override;
  bool RandomBytes(unsigned char* buffer, std::size_t size) override;
};

// The process-wide real platform (never replaced).
RealPlatform& TheRealPlatform();

// The platform the rules and the run use: the real one unless a test has
// put another in front of it.
Platform& CurrentPlatform();

// Makes `platform` the current one (nullptr restores the real one) and
// returns the previous current platform. Only tests call this.
Platform* SetCurrentPlatform(Platform* platform);
