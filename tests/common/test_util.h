// Small helpers for tests: temporary folders and whole-file bytes, in the
// tool's own path form (backslash separators; the native build maps them).
// They go through the real platform, never through a test wrapper.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

// A fresh, empty folder removed again (with everything in it) when the
// object goes away. path() has no trailing backslash.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "\" + relative (relative may hold backslashes).
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Creates every missing folder of `path` (its parents included).
void MakeDirs(const std::string& path);
// Writes `bytes` to the file (creating its parent folders).
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The bytes of the file; fails the current test when it cannot be read.
std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);
// Gives a file the read-only attribute (natively: takes every write bit);
// fails the current test when it cannot. Straight through the system, so
// that tests of the platform's own attribute calls can rely on it.
void SetReadOnlyAttribute(const std::string& path);
// True when the file exists and carries the read-only attribute.
bool HasReadOnlyAttribute(const std::string& path);
// Removes a tree (files, folders, links as links). Clears read-only files.
void RemoveTree(const std::string& path);

// A tree of files: relative path (backslash-separated) -> bytes, and the
// value "<dir>" for a folder ("<link>" for a link, and "<name outside the
// code page>" for an entry whose name the ANSI code page cannot hold).
using FileTree = std::map<std::string, std::string>;

// Every file and folder below `root` as a FileTree. For byte-for-byte
// comparisons of whole trees. The backup manifest in the root, which names
// the start that wrote it and the folder it held (neither known before the
// run), holds these two placeholders in their place, its lines' count and
// checksum made anew; one that does not parse is taken as it is.
FileTree SnapshotTree(const std::string& root);
// The entries of `tree` at `relative` and below it.
FileTree Below(const FileTree& tree, const std::string& relative);
extern const char kSnapshotRunId[];
extern const char kSnapshotFolderIdentity[];
// The identity of the folder (Platform::IdentityOf of it held for a moment).
std::string FolderIdentity(const std::string& folder);
// A manifest as SnapshotTree shows it, bound to `folder`: as a run there
// would have written it (the start stays the placeholder). Other bytes are
// returned as they are.
std::string ManifestBoundTo(const std::string& bytes, const std::string& folder);

// A symbolic link at `link` to the file or folder `target` (which must
// exist).
// Under Wine, whose CreateSymbolicLink makes nothing, a Unix link made by
// /bin/ln: Wine shows it as the file itself, with no mark of a link.
bool MakeSymbolicLink(const std::string& target, const std::string& link);
// A second name `link` for the existing file `existing` (a hard link).
bool MakeHardLink(const std::string& existing, const std::string& link);

#ifdef _WIN32
// Whether this Windows program runs under Wine.
bool IsWine();
// Under Wine: runs the Unix program `program` with `options` on the Unix
// names of `from` and `to`, and waits until `to` is there (Wine does not
// wait for a Unix program). False on Windows itself and when it failed.
bool RunUnixUnderWine(const char* program, const char* options, const std::string& from,
                      const std::string& to);
#endif

// Renames a file or folder as another program on the machine would, also
// one a run holds or a walk works inside: natively a rename that never
// replaces, under Wine through a Unix process (no Windows process may
// rename a held folder).
bool MoveAway(const std::string& from, const std::string& to);

// The folder of the running test program.
std::string ExecutableDir();

#ifndef _WIN32
// The tool's path (backslash separators) as a host path; a 0x5C second byte
// of a double-byte character stays a byte of the name.
std::string HostForm(const std::string& tool);
#endif

// A case's name as a test's name: each character that is not an ASCII
// letter or digit becomes '_'.
std::string CaseName(const char* text);
// The same for the parameter of a table whose rows have a `name`, for
// INSTANTIATE_TEST_SUITE_P.
struct ByCaseName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return CaseName(info.param.name);
  }
};
