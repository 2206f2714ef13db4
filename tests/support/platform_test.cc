// The real platform seam on this build: CP932 names, the path limit, the
// never-replacing move, read-only files, listings and the process queries.
// The same cases run natively and under Wine, so both builds agree.
#include "support/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/checksum.h"
#include "support/path_within.h"
#include "tests/common/test_util.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace {

namespace fs = std::filesystem;

Platform& Real() { return TheRealPlatform(); }

// ASCII test paths as the standard library wants them on this build.
fs::path FsPath(const std::string& path) {
#ifdef _WIN32
  return fs::path(path);
#else
  std::string host = path;
  std::replace(host.begin(), host.end(), '\\', '/');
  return fs::path(host);
#endif
}

std::vector<std::string> Names(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<DirectoryEntry> entries;
  EXPECT_EQ(ListResult::kListed, Real().ListDirectory(folder, &entries)) << folder;
  return Names(entries);
}

bool WriteNew(const std::string& path, const std::string& bytes) {
  const FileHandle file = Real().CreateNewFile(path);
  if (file == kNoFile) return false;
  const bool written = Real().WriteAll(file, bytes.data(), bytes.size());
  return Real().CloseFile(file) && written;
}

// Names whose CP932 second bytes are 0x5C: a separator mapping that read
// bytes instead of characters would split them into two levels.
struct Cp932Name {
  const char* label;
  const char* bytes;
};
const Cp932Name kCp932Names[] = {
    {"soft (0x5C inside)", "\x83\x5C\x83\x74\x83\x67"},                // ソフト
    {"kousei (0x5C first)", "\x8D\x5C\x90\xAC"},                       // 構成
    {"hyou (0x5C last)", "\x83\x74\x83\x40\x83\x43\x83\x8B\x95\x5C"},  // ファイル表
};

TEST(PlatformCp932Test, NamesWithA5CTrailByteAreOneLevel) {
  for (const Cp932Name& name : kCp932Names) {
    SCOPED_TRACE(name.label);
    TempDir dir;
    const std::string folder = dir / name.bytes;
    ASSERT_TRUE(Real().MakeDirectory(folder));
    EXPECT_NE(0, Real().StatMode(folder) & kModeDirectory);

    std::vector<DirectoryEntry> entries;
    ASSERT_EQ(ListResult::kListed, Real().ListDirectory(dir.path(), &entries));
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(name.bytes, entries[0].name);
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_FALSE(entries[0].isLink);

    // A file named the same way, inside the folder.
    const std::string file = folder + "\\" + name.bytes;
    ASSERT_TRUE(WriteNew(file, "\x95\x5C\r\n"));
    EXPECT_NE(0, Real().StatMode(file) & kModeRegular);
    EXPECT_EQ("\x95\x5C\r\n", ReadFileBytes(file));
    EXPECT_EQ(std::vector<std::string>{name.bytes}, Listing(folder));

#ifndef _WIN32
    // On the host, the name holds its 0x5C byte: one entry of exactly
    // these bytes, not a folder cut at the backslash.
    std::string host = dir.path();
    std::replace(host.begin(), host.end(), '\\', '/');
    std::vector<std::string> hostNames;
    if (DIR* hostDir = opendir(host.c_str())) {
      while (const dirent* entry = readdir(hostDir)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..") hostNames.push_back(entryName);
      }
      closedir(hostDir);
    }
    EXPECT_EQ(std::vector<std::string>{name.bytes}, hostNames);
    struct stat status;
    EXPECT_EQ(0, stat((host + "/" + name.bytes + "/" + name.bytes).c_str(), &status));
#endif

    EXPECT_FALSE(Real().RemoveEmptyDirectory(folder)) << "not empty yet";
    EXPECT_TRUE(Real().RemoveFile(file));
    EXPECT_TRUE(Real().RemoveEmptyDirectory(folder));
    EXPECT_EQ(-1, Real().StatMode(folder));
    EXPECT_TRUE(Listing(dir.path()).empty());
  }
}

// The path limit: 259 characters work, 260 are refused by every call, as
// the Windows ANSI calls refuse them. The 260-character paths are made by
// renaming a short parent folder, so no call ever has to create one.
class PlatformPathLimitTest : public ::testing::Test {
 protected:
  // `dir` + "\" + `parent` + "\" + a name of 'f's making `total` characters.
  std::string PathOfLength(const std::string& parent, std::size_t total) {
    const std::size_t used = dir_.path().size() + 1 + parent.size() + 1;
    if (total < used + 1) return std::string();
    return dir_ / parent + "\\" + std::string(total - used, 'f');
  }
  std::string Grown(const std::string& path, std::size_t parentLength) {
    return dir_ / (std::string(parentLength + 1, 'd')) +
           path.substr(dir_.path().size() + 1 + parentLength);
  }

  TempDir dir_;
};

TEST_F(PlatformPathLimitTest, FilesAt259CharactersWorkAt260AreRefused) {
  const std::string parent(100, 'd');
  ASSERT_TRUE(Real().MakeDirectory(dir_ / parent));
  const std::string file259 = PathOfLength(parent, 259);
  if (file259.empty()) GTEST_SKIP() << "temporary folder too long: " << dir_.path();
  ASSERT_EQ(259u, file259.size());
  ASSERT_TRUE(WriteNew(file259, "limit"));
  EXPECT_EQ(kModeRegular, Real().StatMode(file259) & kModeRegular);
  EXPECT_EQ("limit", ReadFileBytes(file259));
  ASSERT_TRUE(Real().CopyFileOver(file259, dir_ / "copy"));

  // The parent grows by one character: the file now has a 260-character
  // path, and every call treats it as out of reach.
  ASSERT_TRUE(Real().MoveNoReplace(dir_ / parent, dir_ / (parent + "d")));
  const std::string file260 = Grown(file259, parent.size());
  ASSERT_EQ(260u, file260.size());
  EXPECT_EQ(-1, Real().StatMode(file260));
  EXPECT_EQ(kNoFile, Real().OpenForRead(file260));
  EXPECT_EQ(kNoFile, Real().OpenForWrite(file260));
  EXPECT_FALSE(Real().RemoveFile(file260));
  EXPECT_FALSE(Real().CopyFileOver(file260, dir_ / "other"));
  EXPECT_FALSE(Real().CopyFileOver(dir_ / "copy", file260));
  EXPECT_FALSE(Real().MoveNoReplace(file260, dir_ / "moved"));
  const std::string sibling260 = file260.substr(0, file260.size() - 1) + "g";
  EXPECT_EQ(kNoFile, Real().CreateNewFile(sibling260));
  EXPECT_FALSE(Real().MakeDirectory(sibling260));

  // Nothing was created, truncated or moved on the way.
  const std::string grownParent = dir_ / (parent + "d");
  EXPECT_EQ(std::vector<std::string>{file259.substr(file259.rfind('\\') + 1)},
            Listing(grownParent));
  ASSERT_TRUE(Real().MoveNoReplace(grownParent, dir_ / parent));
  EXPECT_EQ("limit", ReadFileBytes(file259));
  EXPECT_EQ((std::vector<std::string>{"copy", parent}), Listing(dir_.path()));
}

TEST_F(PlatformPathLimitTest, DoubleByteCharactersCountOnce) {
  // 50 double-byte characters: the path is 259 characters but 309 bytes.
  std::string wide;
  for (int i = 0; i < 50; ++i) wide += "\x83\x41";  // ア
  ASSERT_TRUE(Real().MakeDirectory(dir_ / wide));
  const std::size_t used = dir_.path().size() + 1 + 50 + 1;
  if (used + 1 > 259) GTEST_SKIP() << "temporary folder too long: " << dir_.path();
  const std::string file = dir_ / wide + "\\" + std::string(259 - used, 'f');
  ASSERT_EQ(309u, file.size());
  ASSERT_TRUE(WriteNew(file, "wide"));
  EXPECT_EQ("wide", ReadFileBytes(file));
  EXPECT_EQ(std::vector<std::string>{std::string(259 - used, 'f')}, Listing(dir_ / wide));
  EXPECT_TRUE(Real().RemoveFile(file));
}

TEST_F(PlatformPathLimitTest, ListingNeedsRoomForTheSearchPattern) {
  // A folder of 255 characters takes "\*.*" within the limit; one of 256
  // does not. The folder is made at 248 characters (within what Windows
  // lets CreateDirectory make) and reaches its length by renames.
  const std::string parent(93, 'd');
  ASSERT_TRUE(Real().MakeDirectory(dir_ / parent));
  const std::string folder248 = PathOfLength(parent, 248);
  if (folder248.empty()) GTEST_SKIP() << "temporary folder too long: " << dir_.path();
  ASSERT_TRUE(Real().MakeDirectory(folder248));
  ASSERT_TRUE(WriteNew(folder248 + "\\a", "a"));

  const std::string parent100(100, 'd');
  ASSERT_TRUE(Real().MoveNoReplace(dir_ / parent, dir_ / parent100));
  const std::string folder255 = dir_ / parent100 + folder248.substr(dir_.path().size() + 94);
  ASSERT_EQ(255u, folder255.size());
  std::vector<DirectoryEntry> entries;
  EXPECT_EQ(ListResult::kListed, Real().ListDirectory(folder255, &entries));
  EXPECT_EQ(std::vector<std::string>{"a"}, Names(entries));

  ASSERT_TRUE(Real().MoveNoReplace(dir_ / parent100, dir_ / (parent100 + "d")));
  const std::string folder256 = Grown(folder255, 100);
  ASSERT_EQ(256u, folder256.size());
  EXPECT_EQ(ListResult::kFailed, Real().ListDirectory(folder256, &entries));
  EXPECT_TRUE(entries.empty());
}

TEST(PlatformFolderTest, MakeAndRemoveWorkOnTheLastLevelOnly) {
  TempDir dir;
  EXPECT_FALSE(Real().MakeDirectory(dir / "missing\\child")) << "parent missing";
  EXPECT_TRUE(Real().MakeDirectory(dir / "config"));
  EXPECT_FALSE(Real().MakeDirectory(dir / "config")) << "exists already";
  WriteFileBytes(dir / "config\\StdVer", "x");
  EXPECT_FALSE(Real().MakeDirectory(dir / "config\\StdVer")) << "a file of that name";
  EXPECT_FALSE(Real().RemoveEmptyDirectory(dir / "config")) << "not empty";
  EXPECT_FALSE(Real().RemoveEmptyDirectory(dir / "config\\StdVer")) << "a file";
  EXPECT_FALSE(Real().RemoveFile(dir / "config")) << "a folder is not a file";
  EXPECT_FALSE(Real().RemoveEmptyDirectory(dir / "absent"));
  EXPECT_EQ((std::map<std::string, std::string>{{"config", "<dir>"}, {"config\\StdVer", "x"}}),
            SnapshotTree(dir.path()));
}

TEST(PlatformMoveTest, NeverReplacesAnExistingName) {
  TempDir dir;
  WriteFileBytes(dir / "a.dfa", "a");
  WriteFileBytes(dir / "b.dfa", "b");
  WriteFileBytes(dir / "dfa\\inner.dfa", "inner");
  WriteFileBytes(dir / "dfa_bu\\old.dfa", "old");
  const auto before = SnapshotTree(dir.path());

  EXPECT_FALSE(Real().MoveNoReplace(dir / "a.dfa", dir / "b.dfa"));
  EXPECT_FALSE(Real().MoveNoReplace(dir / "dfa", dir / "dfa_bu"));
  EXPECT_FALSE(Real().MoveNoReplace(dir / "a.dfa", dir / "dfa"));
  EXPECT_FALSE(Real().MoveNoReplace(dir / "absent", dir / "new"));
  EXPECT_EQ(before, SnapshotTree(dir.path()));

  // To a free name: files and whole folders move.
  EXPECT_TRUE(Real().MoveNoReplace(dir / "a.dfa", dir / "a_cp.dfa"));
  EXPECT_TRUE(Real().MoveNoReplace(dir / "dfa", dir / "dfa_moved"));
  EXPECT_EQ((std::map<std::string, std::string>{{"a_cp.dfa", "a"},
                                                {"b.dfa", "b"},
                                                {"dfa_bu", "<dir>"},
                                                {"dfa_bu\\old.dfa", "old"},
                                                {"dfa_moved", "<dir>"},
                                                {"dfa_moved\\inner.dfa", "inner"}}),
            SnapshotTree(dir.path()));
}

TEST(PlatformReadOnlyTest, RefusedForDeleteAndWriteButMovedAndCopied) {
  TempDir dir;
  const std::string locked = dir / "locked.dfa";
  WriteFileBytes(locked, "keep me\r\n");
  // An old time of last change, so that a copy stamped "now" would show.
  const auto stamp = fs::last_write_time(FsPath(locked)) - std::chrono::hours(24 * 400);
  fs::last_write_time(FsPath(locked), stamp);
  SetReadOnlyAttribute(locked);

  EXPECT_FALSE(Real().RemoveFile(locked));
  EXPECT_EQ(kNoFile, Real().OpenForWrite(locked));
  EXPECT_EQ(kNoFile, Real().CreateNewFile(locked));
  EXPECT_EQ("keep me\r\n", ReadFileBytes(locked));

  // A copy keeps the content, the read-only attribute and the time.
  const std::string copy = dir / "copy.dfa";
  ASSERT_TRUE(Real().CopyFileOver(locked, copy));
  EXPECT_EQ("keep me\r\n", ReadFileBytes(copy));
  EXPECT_TRUE(HasReadOnlyAttribute(copy));
  EXPECT_EQ(stamp, fs::last_write_time(FsPath(copy)));

  // A read-only destination is not replaced.
  WriteFileBytes(dir / "new.dfa", "new");
  EXPECT_FALSE(Real().CopyFileOver(dir / "new.dfa", copy));
  EXPECT_EQ("keep me\r\n", ReadFileBytes(copy));

  // A move is not a change of the file: it goes, read-only and all.
  EXPECT_TRUE(Real().MoveNoReplace(locked, dir / "moved.dfa"));
  EXPECT_EQ(-1, Real().StatMode(locked));
  EXPECT_TRUE(HasReadOnlyAttribute(dir / "moved.dfa"));
  EXPECT_EQ("keep me\r\n", ReadFileBytes(dir / "moved.dfa"));
}

// The write bit of the status is what the run's read-only check reads, and
// MakeWritable is how the rollback deletes a file it restores: both for
// plain names and for names ending in a 0x5C trail byte (表), whose status
// Windows takes from the attributes.
TEST(PlatformReadOnlyTest, StatusShowsTheAttributeAndMakeWritableClearsIt) {
  for (const char* name : {"locked.dfa", "\x83\x74\x83\x40\x83\x43\x83\x8B\x95\x5C"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string file = dir / name;
    WriteFileBytes(file, "keep me\r\n");
    EXPECT_EQ(kModeRegular | kModeWritable,
              Real().StatMode(file) & (kModeRegular | kModeDirectory | kModeWritable));
    EXPECT_TRUE(Real().MakeWritable(file)) << "nothing to clear is no failure";
    EXPECT_FALSE(HasReadOnlyAttribute(file));

    SetReadOnlyAttribute(file);
    ASSERT_TRUE(HasReadOnlyAttribute(file));
    EXPECT_EQ(kModeRegular,
              Real().StatMode(file) & (kModeRegular | kModeDirectory | kModeWritable));
    ASSERT_FALSE(Real().RemoveFile(file));

    EXPECT_TRUE(Real().MakeWritable(file));
    EXPECT_FALSE(HasReadOnlyAttribute(file));
    EXPECT_NE(0, Real().StatMode(file) & kModeWritable);
    EXPECT_EQ("keep me\r\n", ReadFileBytes(file));
    EXPECT_TRUE(Real().RemoveFile(file));
  }

  TempDir dir;
  MakeDirs(dir / "folder");
  EXPECT_NE(0, Real().StatMode(dir / "folder") & kModeDirectory);
  EXPECT_FALSE(Real().MakeWritable(dir / "folder"));
  EXPECT_FALSE(Real().MakeWritable(dir / "absent.dfa"));
  EXPECT_EQ(-1, Real().StatMode(dir / "absent.dfa"));
}

#ifdef _WIN32
// Clearing read-only leaves the file's other attributes as they were.
TEST(PlatformReadOnlyTest, MakeWritableKeepsTheOtherAttributes) {
  TempDir dir;
  const std::string file = dir / "hidden.dfa";
  WriteFileBytes(file, "hidden\r\n");
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(Real().MakeWritable(file));
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN),
            GetFileAttributesA(file.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
}

// Windows refuses to truncate a hidden or system file opened as a normal
// one; such a marker file is still replaced, and keeps its attributes.
TEST(PlatformFileTest, WritesTruncateHiddenAndSystemFiles) {
  TempDir dir;
  const std::string file = dir / "system.ndr";
  WriteFileBytes(file, "an older and longer content\r\n");
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  const FileHandle handle = Real().OpenForWrite(file);
  ASSERT_NE(kNoFile, handle);
  EXPECT_TRUE(Real().WriteAll(handle, "new\r\n", 5));
  EXPECT_TRUE(Real().CloseFile(handle));
  EXPECT_EQ("new\r\n", ReadFileBytes(file));
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            GetFileAttributesA(file.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL));
}
#endif

TEST(PlatformCopyTest, ReplacesAWritableFileAndLeavesNothingOnFailure) {
  TempDir dir;
  std::string bytes("\x8D\x5C\x90\xAC\r\n\0\xFF", 8);
  bytes += std::string(200000, 'x');  // more than one buffer of the copy
  WriteFileBytes(dir / "source.dfa", bytes);
  WriteFileBytes(dir / "target.dfa", "a much older and different content");
  ASSERT_TRUE(Real().CopyFileOver(dir / "source.dfa", dir / "target.dfa"));
  EXPECT_EQ(bytes, ReadFileBytes(dir / "target.dfa"));
  EXPECT_FALSE(HasReadOnlyAttribute(dir / "target.dfa"));

  MakeDirs(dir / "folder");
  EXPECT_FALSE(Real().CopyFileOver(dir / "absent.dfa", dir / "new.dfa"));
  EXPECT_FALSE(Real().CopyFileOver(dir / "folder", dir / "new.dfa"));
  EXPECT_FALSE(Real().CopyFileOver(dir / "source.dfa", dir / "folder"));
  EXPECT_FALSE(Real().CopyFileOver(dir / "source.dfa", dir / "absent\\new.dfa"));
  EXPECT_EQ(-1, Real().StatMode(dir / "new.dfa"));
  EXPECT_EQ((std::vector<std::string>{"folder", "source.dfa", "target.dfa"}), Listing(dir.path()));
}

TEST(PlatformFileTest, NewFilesNeverReplaceAndWritesTruncate) {
  TempDir dir;
  WriteFileBytes(dir / "try.txt", "there before");
  MakeDirs(dir / "folder");
  EXPECT_EQ(kNoFile, Real().CreateNewFile(dir / "try.txt"));
  EXPECT_EQ(kNoFile, Real().CreateNewFile(dir / "folder"));
  EXPECT_EQ(kNoFile, Real().CreateNewFile(dir / "absent\\try.txt"));
  EXPECT_EQ("there before", ReadFileBytes(dir / "try.txt"));

  const FileHandle file = Real().OpenForWrite(dir / "try.txt");
  ASSERT_NE(kNoFile, file);
  EXPECT_TRUE(Real().WriteAll(file, "new", 3));
  EXPECT_TRUE(Real().CloseFile(file));
  EXPECT_EQ("new", ReadFileBytes(dir / "try.txt"));

  EXPECT_EQ(kNoFile, Real().OpenForRead(dir / "absent"));
  EXPECT_EQ(kNoFile, Real().OpenForRead(dir / "folder")) << "a folder is no file to read";
  EXPECT_EQ(kNoFile, Real().OpenForWrite(dir / "folder"));

  // Reading to the end: all bytes, then 0.
  const FileHandle reader = Real().OpenForRead(dir / "try.txt");
  ASSERT_NE(kNoFile, reader);
  char buffer[16];
  EXPECT_EQ(3, Real().ReadSome(reader, buffer, sizeof buffer));
  EXPECT_EQ("new", std::string(buffer, 3));
  EXPECT_EQ(0, Real().ReadSome(reader, buffer, sizeof buffer));
  EXPECT_TRUE(Real().CloseFile(reader));
}

TEST(PlatformListTest, TellsAMissingFolderFromAListedOne) {
  TempDir dir;
  WriteFileBytes(dir / "config\\StdVer", "x");
  WriteFileBytes(dir / "config\\.hidden", "h");
  MakeDirs(dir / "config\\sub");
  MakeDirs(dir / "empty");

  std::vector<DirectoryEntry> entries{{"stale", false, false}};
  EXPECT_EQ(ListResult::kNotFound, Real().ListDirectory(dir / "absent", &entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(ListResult::kNotFound, Real().ListDirectory(dir / "config\\StdVer", &entries));
  EXPECT_EQ(ListResult::kListed, Real().ListDirectory(dir / "empty", &entries));
  EXPECT_TRUE(entries.empty());

  ASSERT_EQ(ListResult::kListed, Real().ListDirectory(dir / "config", &entries));
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ(".hidden", entries[0].name);
  EXPECT_FALSE(entries[0].isDirectory);
  EXPECT_EQ("StdVer", entries[1].name);
  EXPECT_FALSE(entries[1].isDirectory);
  EXPECT_EQ("sub", entries[2].name);
  EXPECT_TRUE(entries[2].isDirectory);
  for (const DirectoryEntry& entry : entries) EXPECT_FALSE(entry.isLink) << entry.name;
}

TEST(PlatformListTest, ALinkToAFolderIsAFolderAndALink) {
#ifdef _WIN32
  GTEST_SKIP() << "links are made from the Linux side only";
#else
  TempDir dir;
  WriteFileBytes(dir / "target\\inside.dfa", "inside");
  MakeDirs(dir / "config");
  std::string host = dir.path();
  std::replace(host.begin(), host.end(), '\\', '/');
  ASSERT_EQ(0, symlink((host + "/target").c_str(), (host + "/config/linked").c_str()));

  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(ListResult::kListed, Real().ListDirectory(dir / "config", &entries));
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("linked", entries[0].name);
  EXPECT_TRUE(entries[0].isDirectory);
  EXPECT_TRUE(entries[0].isLink);
  EXPECT_EQ((std::map<std::string, std::string>{{"linked", "<link>"}}),
            SnapshotTree(dir / "config"));

  // Removed as the link; what it points to stays.
  EXPECT_TRUE(Real().RemoveEmptyDirectory(dir / "config\\linked"));
  EXPECT_TRUE(Listing(dir / "config").empty());
  EXPECT_EQ("inside", ReadFileBytes(dir / "target\\inside.dfa"));
#endif
}

// --- names that are links ----------------------------------------------------

// A name the run made itself (a probe file) is removed as that name only:
// never a folder, a read-only file, or what a link reaches (under Wine,
// deleting a Unix link by name deletes the file it points to).
TEST(PlatformOwnFileTest, RemovesAPlainFileAndNeverWhatALinkReaches) {
  TempDir dir;
  TempDir outside;
  const std::string target = outside / "elsewhere.txt";
  WriteFileBytes(target, "");
  WriteFileBytes(dir / "try.txt", "");
  MakeDirs(dir / "try1.txt");
  WriteFileBytes(dir / "try2.txt", "");
  SetReadOnlyAttribute(dir / "try2.txt");
  ASSERT_TRUE(MakeSymbolicLink(target, dir / "try3.txt"));

  EXPECT_TRUE(Real().RemoveOwnFile(dir / "try.txt"));
  EXPECT_FALSE(PathExists(dir / "try.txt"));
  EXPECT_FALSE(Real().RemoveOwnFile(dir / "try.txt")) << "nothing of that name";
  EXPECT_FALSE(Real().RemoveOwnFile(dir / "try1.txt"));
  EXPECT_TRUE(PathExists(dir / "try1.txt"));
  EXPECT_FALSE(Real().RemoveOwnFile(dir / "try2.txt"));
  EXPECT_TRUE(PathExists(dir / "try2.txt"));
  EXPECT_FALSE(Real().RemoveOwnFile(dir / "try3.txt"));
  EXPECT_TRUE(PathExists(target)) << "deleted through the link";
  EXPECT_TRUE(PathExists(dir / "try3.txt"));
}

// The flush of a held folder's file is how a backup is made durable before
// its folder goes: a read-only copy too, which keeps its attribute, and
// never anything but a plain file of that folder.
TEST(PlatformHeldFolderTest, FlushChildFileFlushesPlainAndReadOnlyFilesOnly) {
  TempDir dir;
  TempDir outside;
  WriteFileBytes(dir / "plain.dat", "plain\r\n");
  WriteFileBytes(dir / "locked.dat", "locked\r\n");
  SetReadOnlyAttribute(dir / "locked.dat");
  MakeDirs(dir / "sub");
  WriteFileBytes(outside / "elsewhere.txt", "outside\r\n");
  ASSERT_TRUE(MakeSymbolicLink(outside / "elsewhere.txt", dir / "link.dat"));
  const FileHandle folder = Real().OpenFolder(dir.path());
  ASSERT_NE(folder, kNoFile);
  const struct {
    const char* name;
    bool flushed;
  } kCases[] = {
      {"plain.dat", true},   {"locked.dat", true}, {"sub", false},
      {"absent.dat", false}, {"link.dat", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Real().FlushChildFile(folder, c.name), c.flushed) << c.name;
  }
  EXPECT_TRUE(Real().CloseFile(folder));
  EXPECT_EQ(ReadFileBytes(dir / "plain.dat"), "plain\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "locked.dat"), "locked\r\n");
  EXPECT_TRUE(HasReadOnlyAttribute(dir / "locked.dat"));
  EXPECT_FALSE(HasReadOnlyAttribute(dir / "plain.dat"));
  EXPECT_EQ(ReadFileBytes(outside / "elsewhere.txt"), "outside\r\n");
}

// The flush of an open folder makes a rename in it durable (a link set
// aside at the journal's name): it works through the handle the run opens
// while the run also holds the folder, which the Windows build opens
// again for writing, and it renames, adds and removes nothing.
TEST(PlatformHeldFolderTest, FlushFolderFlushesAnOpenFolderAsItIs) {
  TempDir dir;
  WriteFileBytes(dir / "before.dat", "before\r\n");
  MakeDirs(dir / "sub");
  FileHandle held = kNoFile;
  ASSERT_EQ(Real().HoldFolder(dir.path(), &held), HoldResult::kHeld);
  const FileHandle folder = Real().OpenFolder(dir.path());
  ASSERT_NE(folder, kNoFile);
  ASSERT_TRUE(Real().MoveChildNoReplace(folder, "before.dat", "after.dat"));
  const FileTree renamed = SnapshotTree(dir.path());
  EXPECT_TRUE(Real().FlushFolder(folder));
  EXPECT_EQ(SnapshotTree(dir.path()), renamed);
  // A sub-folder opened from it flushes as well.
  FileHandle sub = kNoFile;
  ASSERT_EQ(Real().OpenChildFolder(folder, "sub", &sub), ChildResult::kDone);
  EXPECT_TRUE(Real().FlushFolder(sub));
  EXPECT_TRUE(Real().CloseFile(sub));
  EXPECT_TRUE(Real().CloseFile(folder));
  EXPECT_TRUE(Real().CloseFile(held));
  EXPECT_FALSE(Real().FlushFolder(kNoFile));
  EXPECT_EQ(ReadFileBytes(dir / "after.dat"), "before\r\n");
}

// A held folder's file copied and summed as it is copied: every byte, of
// a file of any size (nothing, one byte, around and past the copy's piece),
// and the size and checksum of what was written, so that the manifest needs
// no second reading; the copy of a summed file keeps its attributes too.
TEST(PlatformHeldFolderTest, CopyChildFileCopiesAndSumsEveryByte) {
  TempDir from;
  TempDir to;
  const std::size_t piece = 256 * 1024;
  const std::size_t sizes[] = {0, 1, 4095, piece - 1, piece, piece + 1, 3 * piece + 5};
  const FileHandle source = Real().OpenFolder(from.path());
  const FileHandle copy = Real().OpenFolder(to.path());
  ASSERT_NE(source, kNoFile);
  ASSERT_NE(copy, kNoFile);
  for (const std::size_t size : sizes) {
    const std::string name = "f" + std::to_string(size) + ".dat";
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) % 251);
    WriteFileBytes(from / name, bytes);
    if (size == 1) SetReadOnlyAttribute(from / name);
    CopiedFile made;
    made.size = 99;
    ASSERT_TRUE(Real().CopyChildFile(source, copy, name, false, &made)) << size;
    EXPECT_EQ(ReadFileBytes(to / name), bytes) << size;
    EXPECT_EQ(made.size, size);
    EXPECT_EQ(made.checksum, ChecksumOf(bytes)) << size;
    EXPECT_EQ(HasReadOnlyAttribute(to / name), size == 1) << size;
  }
  EXPECT_TRUE(Real().CloseFile(copy));
  EXPECT_TRUE(Real().CloseFile(source));
}

// A held file is the file of that name: a link there, to a file or to
// nothing, is not held (the journal's name as a link is a damaged journal,
// never a busy one), and the file it reaches stays as it was.
TEST(PlatformHeldFileTest, ALinkIsNeverHeld) {
  TempDir dir;
  TempDir outside;
  const std::string target = outside / "record.txt";
  WriteFileBytes(target, "another program's file\r\n");
  ASSERT_TRUE(MakeSymbolicLink(target, dir / "linked"));
  FileHandle file = kNoFile;
  EXPECT_EQ(HoldResult::kFailed, Real().HoldExistingFile(dir / "linked", &file));
  EXPECT_EQ(kNoFile, file);
  EXPECT_EQ("another program's file\r\n", ReadFileBytes(target));

  WriteFileBytes(outside / "gone.txt", "");
  ASSERT_TRUE(MakeSymbolicLink(outside / "gone.txt", dir / "dangling"));
  ASSERT_TRUE(Real().RemoveFile(outside / "gone.txt"));
#ifdef _WIN32
  // Wine finds nothing at a Unix link that names nothing: the name is free
  // to it (the journal's move over it replaces the link).
  EXPECT_EQ(HoldResult::kMissing, Real().HoldExistingFile(dir / "dangling", &file));
#else
  EXPECT_EQ(HoldResult::kFailed, Real().HoldExistingFile(dir / "dangling", &file));
#endif
  EXPECT_EQ(kNoFile, file);

  WriteFileBytes(dir / "plain", "");
  ASSERT_EQ(HoldResult::kHeld, Real().HoldExistingFile(dir / "plain", &file));
  EXPECT_TRUE(Real().CloseFile(file));
}

// --- a log's file: opened as it is, created as the name, told where it is ----

// An existing file is opened wherever its name leads; a new one is made
// under the name itself, never where a link of that name points, so that
// a file can be judged before anything is made through a link.
TEST(PlatformAppendTest, OpensWhatIsThereAndCreatesOnlyTheNameItself) {
  TempDir dir;
  TempDir outside;
  WriteFileBytes(dir / "plain.log", "before\r\n");
  WriteFileBytes(outside / "target.log", "target\r\n");
  ASSERT_TRUE(MakeSymbolicLink(outside / "target.log", dir / "linked.log"));
  WriteFileBytes(outside / "gone.log", "");
  ASSERT_TRUE(MakeSymbolicLink(outside / "gone.log", dir / "dangling.log"));
  ASSERT_TRUE(Real().RemoveFile(outside / "gone.log"));
  WriteFileBytes(dir / "read-only.log", "");
  SetReadOnlyAttribute(dir / "read-only.log");
  MakeDirs(dir / "folder.log");

  const struct {
    const char* name;
    bool opens;
    bool creates;
    std::string appendedTo;  // the file the bytes land in, "" for none
    std::string after;       // its bytes afterwards
  } cases[] = {
      {"plain.log", true, false, dir / "plain.log", "before\r\nmore\r\n"},
      {"new.log", true, true, dir / "new.log", "more\r\n"},
      {"linked.log", true, false, outside / "target.log", "target\r\nmore\r\n"},
      {"dangling.log", false, false, "", ""},
      {"read-only.log", false, false, dir / "read-only.log", ""},
      {"folder.log", false, false, "", ""},
      {"missing\\new.log", false, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool created = !c.creates;
    const FileHandle file = Real().OpenForAppend(dir / c.name, &created);
    ASSERT_EQ(file != kNoFile, c.opens);
    EXPECT_EQ(created, c.creates);
    if (file != kNoFile) {
      EXPECT_TRUE(Real().AppendWhole(file, "more\r\n", 6));
      EXPECT_TRUE(Real().CloseFile(file));
    }
    if (!c.appendedTo.empty()) {
      EXPECT_EQ(ReadFileBytes(c.appendedTo), c.after);
    }
  }
  EXPECT_FALSE(PathExists(outside / "gone.log")) << "created through a link";
  EXPECT_FALSE(PathExists(dir / "missing"));
}

// One file or folder, however it is reached (its name, a symbolic link to
// it, a link to its folder, the open file), has one final path and one
// identity; a second name of a file (a hard link) shows in its count.
TEST(PlatformFactsTest, EveryWayToAFileEndsInOneFinalPathAndIdentity) {
  TempDir dir;
  MakeDirs(dir / "real\\sub");
  WriteFileBytes(dir / "real\\sub\\file.txt", "x");
  WriteFileBytes(dir / "real\\other.txt", "y");
  ASSERT_TRUE(MakeSymbolicLink(dir / "real\\sub\\file.txt", dir / "file-link.txt"));
  ASSERT_TRUE(MakeSymbolicLink(dir / "real", dir / "folder-link"));
  ASSERT_TRUE(MakeHardLink(dir / "real\\other.txt", dir / "second-name.txt"));

  FileFacts folder;
  ASSERT_TRUE(Real().DescribePath(dir / "real\\sub", &folder));
  EXPECT_TRUE(folder.isFolder);
  EXPECT_EQ(folder.linkCount, 1);
  FileFacts file;
  ASSERT_TRUE(Real().DescribePath(dir / "real\\sub\\file.txt", &file));
  EXPECT_FALSE(file.isFolder);
  EXPECT_EQ(file.linkCount, 1);
  EXPECT_EQ(file.finalPath, folder.finalPath + "\\file.txt");
  EXPECT_FALSE(file.identity.empty());
  EXPECT_NE(file.identity, folder.identity);
  EXPECT_EQ(file.finalPath.find('/'), std::string::npos) << file.finalPath;

  for (const std::string& way : {dir / "file-link.txt", dir / "folder-link\\sub\\file.txt",
                                 dir / "real\\sub\\..\\sub\\.\\file.txt"}) {
    SCOPED_TRACE(way);
    FileFacts reached;
    ASSERT_TRUE(Real().DescribePath(way, &reached));
    EXPECT_EQ(reached.finalPath, file.finalPath);
    EXPECT_EQ(reached.identity, file.identity);
    FileHandle open = Real().OpenForRead(way);
    ASSERT_NE(open, kNoFile);
    FileFacts opened;
    EXPECT_TRUE(Real().DescribeOpenFile(open, &opened));
    EXPECT_TRUE(Real().CloseFile(open));
    EXPECT_EQ(opened.finalPath, file.finalPath);
    EXPECT_EQ(opened.identity, file.identity);
    EXPECT_EQ(opened.linkCount, 1);
  }

  FileFacts first;
  FileFacts second;
  ASSERT_TRUE(Real().DescribePath(dir / "real\\other.txt", &first));
  ASSERT_TRUE(Real().DescribePath(dir / "second-name.txt", &second));
  EXPECT_EQ(first.linkCount, 2);
  EXPECT_EQ(second.linkCount, 2);
  EXPECT_EQ(first.identity, second.identity);

  FileFacts none;
  EXPECT_FALSE(Real().DescribePath(dir / "missing.txt", &none));
  EXPECT_FALSE(Real().DescribeOpenFile(kNoFile, &none));
}

// --- where a file lies ----------------------------------------------------------

TEST(PathWithinTest, FolderAndFilesBelowItHoweverWritten) {
  TempDir dir;
  MakeDirs(dir / "inst\\config\\sub");
  MakeDirs(dir / "inst\\config_bu");
  MakeDirs(dir / "other");
  const std::string config = dir / "inst\\config";
  EXPECT_TRUE(FileIsWithin(dir / "inst\\config\\x.log", config));
  EXPECT_TRUE(FileIsWithin(dir / "inst\\config\\sub\\x.log", config));
  EXPECT_TRUE(FileIsWithin(dir / "other\\..\\inst\\config\\x.log", config));
  EXPECT_TRUE(FileIsWithin(dir / "inst\\.\\config\\x.log", config));
  EXPECT_FALSE(FileIsWithin(dir / "inst\\config_bu\\x.log", config));
  EXPECT_FALSE(FileIsWithin(dir / "inst\\x.log", config));
  EXPECT_FALSE(FileIsWithin(dir / "other\\x.log", config));
  EXPECT_FALSE(FileIsWithin(dir / "missing\\x.log", config));
  EXPECT_FALSE(FileIsWithin(dir / "inst\\config\\x.log", dir / "inst\\missing"));
  // Through a link to the folder (under Wine a Unix link).
  ASSERT_TRUE(MakeSymbolicLink(config, dir / "other\\to_config"));
  EXPECT_TRUE(FileIsWithin(dir / "other\\to_config\\x.log", config));
#ifdef _WIN32
  EXPECT_TRUE(FileIsWithin(dir / "INST\\Config\\x.log", config)) << "names ignore case";
#endif
}

// --- the process ------------------------------------------------------------

void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, value);
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

TEST(PlatformProcessTest, EnvironmentTellsUnsetFromEmpty) {
  const char* const kName = "TARVIK_PLATFORM_TEST_VARIABLE";
  const std::string longValue(5000, 'v');
  struct Case {
    const char* label;
    const char* value;  // nullptr: not defined
  };
  for (const Case& c : {Case{"unset", nullptr}, Case{"empty", ""}, Case{"short", "1"},
                        Case{"long", longValue.c_str()}}) {
    SCOPED_TRACE(c.label);
    SetEnv(kName, c.value);
    std::string value = "stale";
    EXPECT_EQ(c.value != nullptr, Real().GetEnv(kName, &value));
    if (c.value != nullptr) {
      EXPECT_EQ(c.value, value);
    }
  }
  SetEnv(kName, nullptr);
}

TEST(PlatformProcessTest, ExecutablePathNamesThisProgram) {
  const std::string path = Real().ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_NE(std::string::npos, path.find("support_tests")) << path;
  EXPECT_NE(0, Real().StatMode(path) & kModeRegular) << path;
}

TEST(PlatformProcessTest, LeadBytesAreThoseOfCp932) {
  struct Case {
    unsigned char byte;
    bool lead;
  };
  for (const Case& c :
       {Case{0x00, false}, Case{'\\', false}, Case{'A', false}, Case{0x80, false}, Case{0x81, true},
        Case{0x83, true}, Case{0x9F, true}, Case{0xA0, false}, Case{0xB1, false}, Case{0xDF, false},
        Case{0xE0, true}, Case{0xFC, true}, Case{0xFD, false}, Case{0xFF, false}}) {
    EXPECT_EQ(c.lead, Real().IsLeadByte(c.byte)) << std::hex << static_cast<int>(c.byte);
  }
}

}  // namespace
