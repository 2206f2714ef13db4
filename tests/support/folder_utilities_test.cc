// Whole-tree copy, delete and rename as the backup and the rollback use
// them: codes, log lines, and what is left on disk after each failure.
#include "support/folder_utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/diagnostic_log.h"
#include "support/platform.h"
#include "tests/common/faulty_platform.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/open_file_paths.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"

namespace {

namespace fs = std::filesystem;

// The tool's path form as the standard library wants it on this build.
[[maybe_unused]] fs::path FsPath(const std::string& path) {
#ifdef _WIN32
  return fs::path(path);
#else
  std::string posix = path;
  for (char& c : posix) {
    if (c == '\\') c = '/';
  }
  return fs::path(posix);
#endif
}

// The real platform, with a few calls of the test's choosing made to fail
// and every listing and file copy noted. The tree walks reach entries
// through held folders, so each held folder is known by the path it was
// opened by.
class RecordingPlatform final : public ForwardingPlatform {
 public:
  RecordingPlatform() : ForwardingPlatform(Scope::kCurrent) {}

  std::set<std::string> failCopyOfName;                    // CopyChildFile fails for these names
  std::set<std::string> failListOf;                        // ListFolder reports kFailed
  std::map<std::string, std::vector<std::string>> listed;  // folder -> names
  std::vector<std::string> listCalls;
  std::vector<std::string> copyCalls;     // "from -> to"
  std::vector<std::string> madeWritable;  // every file made writable, by path
  bool refuseMakeWritable = false;        // as for a file the user may not change

  FileHandle OpenFolder(const std::string& path) override {
    return open_.Opened(ForwardingPlatform::OpenFolder(path), path);
  }
  ChildResult OpenChildFolder(FileHandle folder, const std::string& name,
                              FileHandle* child) override {
    const ChildResult result = ForwardingPlatform::OpenChildFolder(folder, name, child);
    if (result == ChildResult::kDone) open_.Opened(*child, PathOf(folder, name));
    return result;
  }
  bool CloseFile(FileHandle file) override {
    open_.Closed(file);
    return ForwardingPlatform::CloseFile(file);
  }
  ListResult ListFolder(FileHandle handle, std::vector<DirectoryEntry>* entries) override {
    const std::string folder = open_.PathOf(handle);
    listCalls.push_back(folder);
    if (failListOf.count(folder) != 0) {
      entries->clear();
      return ListResult::kFailed;
    }
    const ListResult result = ForwardingPlatform::ListFolder(handle, entries);
    std::vector<std::string>& names = listed[folder];
    for (const DirectoryEntry& entry : *entries) names.push_back(entry.name);
    return result;
  }
  bool CopyChildFile(FileHandle from, FileHandle to, const std::string& name, bool flush,
                     CopiedFile* made) override {
    copyCalls.push_back(PathOf(from, name) + " -> " + PathOf(to, name));
    if (failCopyOfName.count(name) != 0) return false;
    return ForwardingPlatform::CopyChildFile(from, to, name, flush, made);
  }
  bool MakeChildWritable(FileHandle folder, const std::string& name) override {
    madeWritable.push_back(PathOf(folder, name));
    return !refuseMakeWritable && ForwardingPlatform::MakeChildWritable(folder, name);
  }

 private:
  std::string PathOf(FileHandle folder, const std::string& name) const {
    return open_.PathOf(folder) + "\\" + name;
  }

  OpenFilePaths open_;
};

// Each test works in its own temporary folder, through the recording
// platform, with the log captured.
class FolderUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogCaptureForTesting(&log_); }
  void TearDown() override { SetLogCaptureForTesting(nullptr); }

  // A small configuration folder: files at the top, nested folders, an
  // empty folder, a hidden file, a read-only file and CP932 names whose
  // second bytes are 0x5C (ソ 表 構).
  void MakeSampleTree(const std::string& root) {
    WriteFileBytes(root + "\\orv_plugin.ini", "[Polyvance]\r\nKey=1\r\n");
    WriteFileBytes(root + "\\.hidden.cfg", "hidden\r\n");
    WriteFileBytes(root + "\\locked.dfa", "read-only\r\n");
    SetReadOnlyAttribute(root + "\\locked.dfa");
    WriteFileBytes(root + "\\sub\\a.dfa", "#! NX/KF 4.0\r\n");
    WriteFileBytes(root + "\\sub\\deeper\\b.txt", std::string("\x00\x01\xFF", 3));
    WriteFileBytes(root + "\\sub\\deeper\\\x95\x5C\x8E\xA6\x83\x5C.dfa", "\x8D\x5C\x90\xAC\r\n");
    MakeDirs(root + "\\empty");
    MakeDirs(root + "\\\x8D\x5C\x90\xAC\x83\x5C");
    WriteFileBytes(root + "\\\x8D\x5C\x90\xAC\x83\x5C\\c.ini", "c\r\n");
  }

  TempDir dir_;
  RecordingPlatform platform_;
  std::string log_;
};

TEST_F(FolderUtilitiesTest, CopyDirCopiesTheWholeTree) {
  const std::string source = dir_ / "dfa";
  const std::string copy = dir_ / "dfa_bu";
  MakeSampleTree(source);

  ASSERT_EQ(0, static_cast<int>(CopyDir(source.c_str(), copy.c_str())));
  EXPECT_EQ(SnapshotTree(source), SnapshotTree(copy));
  EXPECT_TRUE(HasReadOnlyAttribute(copy + "\\locked.dfa"));
  EXPECT_FALSE(HasReadOnlyAttribute(copy + "\\orv_plugin.ini"));
  EXPECT_EQ("", log_);
}

TEST_F(FolderUtilitiesTest, CopyDirOfAnEmptyOrMissingSourceGivesAnEmptyFolder) {
  struct Case {
    const char* name;
    bool sourceExists;
  };
  for (const Case& c : {Case{"empty source", true}, Case{"missing source", false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir / "config";
    const std::string copy = dir / "config_bu";
    if (c.sourceExists) MakeDirs(source);
    log_.clear();

    EXPECT_EQ(0, static_cast<int>(CopyDir(source.c_str(), copy.c_str())));
    EXPECT_TRUE(PathExists(copy));
    EXPECT_TRUE(SnapshotTree(copy).empty());
    EXPECT_EQ("", log_);
  }
}

TEST_F(FolderUtilitiesTest, CopyDirRefusesADestinationItCannotCreate) {
  struct Case {
    const char* name;
    const char* destination;
    const char* existing;  // file put into the destination beforehand
  };
  const Case cases[] = {
      {"existing empty destination", "dfa_bu", nullptr},
      {"existing destination with files", "dfa_bu", "old.dfa"},
      {"missing parent", "gone\\dfa_bu", nullptr},
  };
  const std::string source = dir_ / "dfa";
  WriteFileBytes(source + "\\a.dfa", "new\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string destination = dir / c.destination;
    if (c.existing != nullptr) {
      WriteFileBytes(destination + "\\" + c.existing, "old\r\n");
    } else if (std::string(c.destination) == "dfa_bu") {
      MakeDirs(destination);
    }
    const auto before = SnapshotTree(dir.path());
    log_.clear();

    EXPECT_EQ(10, static_cast<int>(CopyDir(source.c_str(), destination.c_str())));
    EXPECT_EQ("failed to CreateDirectory " + destination + "\n", log_);
    EXPECT_EQ(before, SnapshotTree(dir.path()));
    EXPECT_TRUE(platform_.copyCalls.empty());
  }
}

TEST_F(FolderUtilitiesTest, CopyDirStopsAtAFileInASubFolderThatCannotBeCopied) {
  const std::string source = dir_ / "dfa";
  const std::string copy = dir_ / "dfa_bu";
  for (const char* name : {"1.dfa", "2.dfa", "bad.dfa", "3.dfa", "4.dfa"}) {
    WriteFileBytes(source + "\\sub\\" + name, name);
  }
  platform_.failCopyOfName = {"bad.dfa"};

  EXPECT_EQ(20, static_cast<int>(CopyDir(source.c_str(), copy.c_str())));
  EXPECT_EQ("failed to CopyFile " + source + "\\sub\\bad.dfa to " + copy +
                "\\sub\\bad.dfa\n"
                "failed to CopyDir " +
                source + "\\sub to " + copy + "\\sub\n",
            log_);

  // The sub-folder's copy holds exactly what was listed before the file.
  std::map<std::string, std::string> expected = {{"sub", "<dir>"}};
  for (const std::string& name : platform_.listed[source + "\\sub"]) {
    if (name == "bad.dfa") break;
    expected["sub\\" + name] = name;
  }
  EXPECT_EQ(expected, SnapshotTree(copy));
}

TEST_F(FolderUtilitiesTest, CopyDirStopsAtAFileDirectlyInside) {
  const std::string source = dir_ / "settings";
  const std::string copy = dir_ / "settings_bu";
  WriteFileBytes(source + "\\orv_plugin.ini", "x");
  platform_.failCopyOfName = {"orv_plugin.ini"};

  EXPECT_EQ(30, static_cast<int>(CopyDir(source.c_str(), copy.c_str())));
  EXPECT_EQ("failed to CopyFile " + source + "\\orv_plugin.ini to " + copy + "\\orv_plugin.ini\n",
            log_);
}

TEST_F(FolderUtilitiesTest, CopyDirOfASourceWithTrailingBackslash) {
  const std::string source = dir_ / "application";
  const std::string copy = dir_ / "application_bu";
  WriteFileBytes(source + "\\system.ndr", "ndr");
  WriteFileBytes(source + "\\sub\\x.txt", "x");

  EXPECT_EQ(0, static_cast<int>(CopyDir((source + "\\").c_str(), copy.c_str())));
  EXPECT_EQ(SnapshotTree(source), SnapshotTree(copy));
  EXPECT_EQ(source, platform_.listCalls.front());
  for (const std::string& call : platform_.copyCalls) {
    EXPECT_EQ(std::string::npos, call.find("\\\\")) << call;
  }
  EXPECT_NE(platform_.copyCalls.end(),
            std::find(platform_.copyCalls.begin(), platform_.copyCalls.end(),
                      source + "\\system.ndr -> " + copy + "\\system.ndr"));
}

// A folder that is there but cannot be read through must not give a backup
// that looks complete, nor a deletion that claims success.
TEST_F(FolderUtilitiesTest, UnsearchableFolderFailsCopyAndDelete) {
  const std::string source = dir_ / "dfa";
  const std::string copy = dir_ / "dfa_bu";
  WriteFileBytes(source + "\\a.dfa", "a");
  WriteFileBytes(source + "\\locked\\b.dfa", "b");

  platform_.failListOf = {source};
  EXPECT_EQ(20, static_cast<int>(CopyDir(source.c_str(), copy.c_str())));
  EXPECT_EQ("failed to FindFile " + source + "\n", log_);

  log_.clear();
  platform_.failListOf = {source + "\\locked"};
  const std::string copy2 = dir_ / "dfa_bu2";
  EXPECT_EQ(20, static_cast<int>(CopyDir(source.c_str(), copy2.c_str())));
  EXPECT_EQ("failed to FindFile " + source +
                "\\locked\n"
                "failed to CopyDir " +
                source + "\\locked to " + copy2 + "\\locked\n",
            log_);

  log_.clear();
  const auto before = SnapshotTree(source);
  platform_.failListOf = {source};
  EXPECT_EQ(10, static_cast<int>(DeleteDir(source.c_str())));
  EXPECT_EQ("failed to FindFile " + source + "\n", log_);
  EXPECT_EQ(before, SnapshotTree(source));
}

TEST_F(FolderUtilitiesTest, DeleteDirRemovesTheWholeTree) {
  for (const char* suffix : {"", "\\"}) {
    SCOPED_TRACE(std::string("suffix '") + suffix + "'");
    TempDir dir;
    const std::string folder = dir / "dfa";
    WriteFileBytes(folder + "\\a.dfa", "a");
    WriteFileBytes(folder + "\\.hidden", "h");
    WriteFileBytes(folder + "\\sub\\deeper\\b.dfa", "b");
    WriteFileBytes(folder + "\\\x8D\x5C\x90\xAC\x83\x5C\\c.dfa", "c");
    MakeDirs(folder + "\\empty");
    log_.clear();

    EXPECT_EQ(0, static_cast<int>(DeleteDir((folder + suffix).c_str())));
    EXPECT_FALSE(PathExists(folder));
    EXPECT_EQ("", log_);
  }
}

TEST_F(FolderUtilitiesTest, DeleteDirStopsAtAReadOnlyFile) {
  struct Case {
    const char* name;
    std::string lockedFolder;  // relative folder of the read-only file
    int code;
  };
  const Case cases[] = {
      {"file directly inside", "", 20},
      {"file in a sub-folder", "\\sub", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder = dir / "dfa";
    const std::string lockedIn = folder + c.lockedFolder;
    for (const char* name : {"1.dfa", "2.dfa", "3.dfa", "4.dfa"}) {
      WriteFileBytes(lockedIn + "\\" + name, name);
    }
    WriteFileBytes(lockedIn + "\\locked.dfa", "locked");
    SetReadOnlyAttribute(lockedIn + "\\locked.dfa");
    platform_.listed.clear();
    log_.clear();

    EXPECT_EQ(c.code, static_cast<int>(DeleteDir(folder.c_str())));
    std::string expectedLog = "failed to DeleteFile " + lockedIn + "\\locked.dfa\n";
    if (!c.lockedFolder.empty()) expectedLog += "failed to DeleteDir " + lockedIn + "\n";
    EXPECT_EQ(expectedLog, log_);

    // What was listed before the read-only file is gone; it and the rest stay.
    bool reached = false;
    for (const std::string& name : platform_.listed[lockedIn]) {
      if (name == "locked.dfa") reached = true;
      EXPECT_EQ(reached, PathExists(lockedIn + "\\" + name)) << name;
    }
    EXPECT_TRUE(reached);
    EXPECT_EQ("locked", ReadFileBytes(lockedIn + "\\locked.dfa"));
    EXPECT_TRUE(HasReadOnlyAttribute(lockedIn + "\\locked.dfa"));
    EXPECT_TRUE(platform_.madeWritable.empty()) << "the attribute is never touched";
    EXPECT_TRUE(PathExists(folder));
  }
}

// The rollback's deletion: a read-only file at any depth goes after its
// attribute is cleared; only the refused files are touched, and a file
// whose attribute cannot be cleared stops the deletion as before.
TEST_F(FolderUtilitiesTest, DeleteDirClearingReadOnlyRemovesReadOnlyFilesAtAnyDepth) {
  struct Case {
    const char* name;
    bool refuse;  // MakeWritable fails
    int code;
  };
  const Case cases[] = {
      {"attribute cleared", false, 0},
      {"attribute cannot be cleared", true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder = dir / "application";
    WriteFileBytes(folder + "\\a.dat", "a");
    WriteFileBytes(folder + "\\sub\\b.dat", "b");
    WriteFileBytes(folder + "\\sub\\locked.dat", "locked deep");
    SetReadOnlyAttribute(folder + "\\sub\\locked.dat");
    platform_.madeWritable.clear();
    platform_.refuseMakeWritable = c.refuse;
    log_.clear();

    EXPECT_EQ(c.code, static_cast<int>(DeleteDir(folder.c_str(), RefusedFile::kClearReadOnly)));
    EXPECT_EQ(std::vector<std::string>{folder + "\\sub\\locked.dat"}, platform_.madeWritable);
    if (c.code == 0) {
      EXPECT_EQ("", log_);
      EXPECT_FALSE(PathExists(folder));
    } else {
      EXPECT_EQ("failed to DeleteFile " + folder + "\\sub\\locked.dat\n" + "failed to DeleteDir " +
                    folder + "\\sub\n",
                log_);
      EXPECT_EQ("locked deep", ReadFileBytes(folder + "\\sub\\locked.dat"));
      EXPECT_TRUE(HasReadOnlyAttribute(folder + "\\sub\\locked.dat"));
    }
  }

  // A read-only file directly inside the folder, beside writable ones.
  const std::string folder = dir_ / "settings";
  for (const char* name : {"1.ini", "locked.ini", "2.ini"})
    WriteFileBytes(folder + "\\" + name, name);
  SetReadOnlyAttribute(folder + "\\locked.ini");
  platform_.madeWritable.clear();
  platform_.refuseMakeWritable = false;
  log_.clear();
  EXPECT_EQ(0, static_cast<int>(DeleteDir(folder.c_str(), RefusedFile::kClearReadOnly)));
  EXPECT_EQ(std::vector<std::string>{folder + "\\locked.ini"}, platform_.madeWritable);
  EXPECT_FALSE(PathExists(folder));
  EXPECT_EQ("", log_);
}

TEST_F(FolderUtilitiesTest, DeleteDirOfAMissingFolderFailsAtTheRemoval) {
  const std::string folder = dir_ / "gone";
  EXPECT_EQ(30, static_cast<int>(DeleteDir(folder.c_str())));
  EXPECT_EQ("failed to RemoveDirectory " + folder + "\n", log_);
}

// A link inside a folder being deleted goes as the link or not at all,
// never what it points to: natively (and on Windows, whose listing marks a
// link) the link goes. Under Wine the deletion stops at a Unix link: one to
// a file looks like that file, and deleting it would delete the file; one
// to a folder is marked, but cannot be removed as a folder. Plain names
// whose second bytes are 0x5C (表示, ソ) are no links anywhere.
TEST_F(FolderUtilitiesTest, DeleteDirNeverDeletesThroughALink) {
  struct Case {
    const char* name;
    const char* target;   // below the outside folder; nullptr: no link
    const char* wineLog;  // under Wine: the log line that tells where it stopped
  };
  const Case cases[] = {
      {"link to a file", "\\single.dfa",
       ": it is a link to a file or folder elsewhere, which deleting it would delete\n"},
      {"link to a folder", "\\keep", nullptr},
      {"link to an empty folder", "\\void", nullptr},
      {"no link, names with 0x5C second bytes", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string outside = dir / "outside";
    WriteFileBytes(outside + "\\keep\\precious.dfa", "precious");
    WriteFileBytes(outside + "\\single.dfa", "single");
    MakeDirs(outside + "\\void");
    const FileTree outsideBefore = SnapshotTree(outside);
    const std::string folder = dir / "dfa";
    WriteFileBytes(folder + "\\a.dfa", "a");
    const std::string link = folder + "\\link";
    if (c.target != nullptr) {
      ASSERT_TRUE(MakeSymbolicLink(outside + c.target, link));
    } else {
      WriteFileBytes(folder + "\\\x95\x5C\x8E\xA6.txt", "plain");
      WriteFileBytes(folder + "\\\x83\x5C\\\x95\x5C.dfa", "plain");
    }
    log_.clear();

    const int deleted = static_cast<int>(DeleteDir(folder.c_str(), RefusedFile::kClearReadOnly));
    EXPECT_EQ(outsideBefore, SnapshotTree(outside)) << log_;
#ifdef _WIN32
    const bool stops = c.target != nullptr && IsWine();
#else
    const bool stops = false;
#endif
    if (stops) {
      EXPECT_NE(0, deleted);
      const std::string line = c.wineLog != nullptr ? "failed to delete " + link + c.wineLog
                                                    : "failed to DeleteDir " + link + "\n";
      EXPECT_NE(log_.find(line), std::string::npos) << log_;
      EXPECT_TRUE(PathExists(link));
    } else {
      EXPECT_EQ(0, deleted) << log_;
      EXPECT_FALSE(PathExists(folder));
    }
  }
}

// Links are created from the POSIX side; Wine cannot create them itself.
#ifndef _WIN32
TEST_F(FolderUtilitiesTest, DeleteDirRemovesLinksWithoutFollowingThem) {
  const std::string outside = dir_ / "outside";
  WriteFileBytes(outside + "\\keep\\precious.dfa", "precious");
  WriteFileBytes(outside + "\\single.dfa", "single");
  const auto outsideBefore = SnapshotTree(outside);
  const std::string folder = dir_ / "dfa";
  WriteFileBytes(folder + "\\a.dfa", "a");
  MakeDirs(folder + "\\sub");
  fs::create_directory_symlink(FsPath(outside + "\\keep"), FsPath(folder + "\\sub\\to_folder"));
  fs::create_symlink(FsPath(outside + "\\single.dfa"), FsPath(folder + "\\to_file"));

  EXPECT_EQ(0, static_cast<int>(DeleteDir(folder.c_str())));
  EXPECT_EQ("", log_);
  EXPECT_FALSE(PathExists(folder));
  EXPECT_EQ(outsideBefore, SnapshotTree(outside));
}

TEST_F(FolderUtilitiesTest, CopyDirRefusesLinks) {
  struct Case {
    const char* name;
    bool toFolder;
    bool inSubFolder;
    int code;
  };
  const Case cases[] = {
      {"link to a folder", true, false, 20},
      {"link to a file", false, false, 30},
      {"link to a file in a sub-folder", false, true, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir / "outside\\file.dfa", "outside");
    const std::string source = dir / "dfa";
    const std::string copy = dir / "dfa_bu";
    const std::string holder = c.inSubFolder ? source + "\\sub" : source;
    MakeDirs(holder);
    const std::string link = holder + "\\link";
    if (c.toFolder) {
      fs::create_directory_symlink(FsPath(dir / "outside"), FsPath(link));
    } else {
      fs::create_symlink(FsPath(dir / "outside\\file.dfa"), FsPath(link));
    }
    log_.clear();

    EXPECT_EQ(c.code, static_cast<int>(CopyDir(source.c_str(), copy.c_str())));
    std::string expectedLog = "failed to copy link " + link + "\n";
    if (c.inSubFolder) {
      expectedLog += "failed to CopyDir " + holder + " to " + copy + "\\sub\n";
    }
    EXPECT_EQ(expectedLog, log_);
    EXPECT_FALSE(PathExists(copy + (c.inSubFolder ? "\\sub\\link" : "\\link")));
  }
}
#endif

TEST_F(FolderUtilitiesTest, RenameDirMovesOnlyToAFreeName) {
  const std::string from = dir_ / "dfa_bu";
  WriteFileBytes(from + "\\a.dfa", "a");
  const auto tree = SnapshotTree(from);

  // Onto an existing folder: nothing moves.
  const std::string taken = dir_ / "dfa";
  WriteFileBytes(taken + "\\left.dfa", "left over");
  const auto takenBefore = SnapshotTree(taken);
  EXPECT_EQ(10, static_cast<int>(RenameDir(from.c_str(), taken.c_str())));
  EXPECT_EQ("failed to rename " + from + " to " + taken + "\n", log_);
  EXPECT_EQ(tree, SnapshotTree(from));
  EXPECT_EQ(takenBefore, SnapshotTree(taken));

  log_.clear();
  const std::string freeName = dir_ / "dfa2";
  EXPECT_EQ(0, static_cast<int>(RenameDir(from.c_str(), freeName.c_str())));
  EXPECT_EQ("", log_);
  EXPECT_FALSE(PathExists(from));
  EXPECT_EQ(tree, SnapshotTree(freeName));

  const std::string missing = dir_ / "never";
  EXPECT_EQ(10, static_cast<int>(RenameDir(missing.c_str(), (dir_ / "other").c_str())));
  EXPECT_EQ("failed to rename " + missing + " to " + dir_ / "other" + "\n", log_);
}

TEST(StripTrailingBackslashTest, RemovesOneTrailingBackslashCharacter) {
  struct Case {
    const char* name;
    std::string path;
    std::string stripped;
  };
  const std::string long260 = "C:\\" + std::string(256, 'a') + "\\";
  const std::string long261 = "C:\\" + std::string(257, 'a') + "\\";
  const Case cases[] = {
      {"plain", "C:\\Polyvance\\dfa\\", "C:\\Polyvance\\dfa"},
      {"none", "C:\\Polyvance\\dfa", "C:\\Polyvance\\dfa"},
      {"only one removed", "C:\\Polyvance\\\\", "C:\\Polyvance\\"},
      {"drive root", "C:\\", "C:\\"},
      {"lone backslash", "\\", "\\"},
      // Network roots keep their backslash; a share's folder does not.
      {"network prefix", "\\\\", "\\\\"},
      {"server root", "\\\\server\\", "\\\\server\\"},
      {"share", "\\\\server\\share\\", "\\\\server\\share"},
      {"folder on a share", "\\\\server\\share\\dfa\\", "\\\\server\\share\\dfa"},
      // 表 (0x95 0x5C) is one character, not a second backslash.
      {"server ending in hyo", "\\\\\x95\x5C\\", "\\\\\x95\x5C\\"},
      {"empty", "", ""},
      // ソ as the last character: its second byte 0x5C is no backslash.
      {"ends in so", "C:\\\x83\x5C", "C:\\\x83\x5C"},
      {"ends in hyo", "C:\\\x90\xDD\x92\xE8\x95\x5C", "C:\\\x90\xDD\x92\xE8\x95\x5C"},
      {"so then backslash", "C:\\\x83\x5C\\", "C:\\\x83\x5C"},
      {"260 characters", long260, long260.substr(0, 259)},
      {"261 characters", long261, long261},
  };
  ASSERT_EQ(260u, long260.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.stripped, StripTrailingBackslash(c.path.c_str()));
  }
}

}  // namespace

namespace {

// A folder's tree with every file's bytes marked, so that a file read from
// or written into the wrong folder shows.
FileTree Marked(const FileTree& tree, const std::string& mark) {
  FileTree marked;
  for (const auto& entry : tree) {
    marked[entry.first] = entry.second == "<dir>" ? entry.second : mark + entry.second;
  }
  return marked;
}

}  // namespace

// A folder renamed away and another put in its place between any two
// entries of a deletion or a copy (the folder itself, or the folder above
// it): the folder put in its place is never read from, written into or
// deleted from, and the copy holds only the original's files.
TEST_F(FolderUtilitiesTest, ASwapBetweenAnyTwoEntriesNeverReachesTheFolderPutInItsPlace) {
#ifdef _WIN32
  if (!IsWine()) GTEST_SKIP() << "the swap is made from the Unix side";
#endif
  enum class Walk { kDelete, kCopy };
  struct Case {
    const char* name;
    Walk walk;
    const char* swapped;  // below the round's folder
  };
  const Case cases[] = {
      {"deletion, the folder itself swapped", Walk::kDelete, "inst\\dfa"},
      {"deletion, the folder above swapped", Walk::kDelete, "inst"},
      {"copy, its source swapped", Walk::kCopy, "inst\\dfa"},
      {"copy, the folder above source and copy swapped", Walk::kCopy, "inst"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileTree original;
    long total = 0;
    {
      TempDir reference;
      MakeSampleTree(reference / "inst\\dfa");
      original = SnapshotTree(reference / "inst\\dfa");
      FaultyPlatform count;
      if (c.walk == Walk::kDelete) {
        ASSERT_EQ(DeleteDir((reference / "inst\\dfa").c_str(), RefusedFile::kClearReadOnly),
                  DeleteDirResult::kOk);
      } else {
        ASSERT_EQ(CopyDir((reference / "inst\\dfa").c_str(), (reference / "inst\\dfa_bu").c_str()),
                  CopyDirResult::kOk);
      }
      total = count.entries();
    }
    ASSERT_GE(total, 8);
    for (long swapAt = 1; swapAt < total; ++swapAt) {
      SCOPED_TRACE("swapped after entry " + std::to_string(swapAt) + " of " +
                   std::to_string(total));
      TempDir round;
      const std::string folder = round / "inst\\dfa";
      const std::string copy = round / "inst\\dfa_bu";
      MakeSampleTree(folder);
      const std::string swapped = round / c.swapped;
      const std::string moved = swapped + " (moved)";
      // What is put in its place: the same names, other bytes.
      FileTree replacement = SnapshotTree(swapped);
      replacement = Marked(replacement, "swapped in: ");
      {
        FaultyPlatform swap;
        swap.SwapAfterEntry(swapAt, [&] {
          ASSERT_TRUE(MoveAway(swapped, moved));
          WriteTree(swapped, replacement);
        });
        if (c.walk == Walk::kDelete) {
          static_cast<void>(DeleteDir(folder.c_str(), RefusedFile::kClearReadOnly));
        } else {
          static_cast<void>(CopyDir(folder.c_str(), copy.c_str()));
        }
        ASSERT_TRUE(swap.swapped());
      }
      EXPECT_EQ(replacement, SnapshotTree(swapped)) << log_;
      if (c.walk == Walk::kCopy) {
        // The copy, wherever it is now, holds the original's files only.
        const std::string madeCopy = std::string(c.swapped) == "inst" ? moved + "\\dfa_bu" : copy;
        for (const auto& entry : SnapshotTree(madeCopy)) {
          const auto it = original.find(entry.first);
          ASSERT_NE(it, original.end()) << entry.first;
          EXPECT_EQ(it->second, entry.second) << entry.first;
        }
      }
      log_.clear();
    }
  }
}

namespace {

// Renames the folder above away and puts another in its place right after
// RenameDir or DeleteDir has opened it: the first OpenFolder of `parent`
// (or, for code that never opens it, the first move by path) sets it off.
class SwapAfterParentOpened final : public ForwardingPlatform {
 public:
  SwapAfterParentOpened(std::string parent, std::function<void()> swap)
      : ForwardingPlatform(Scope::kCurrent), parent_(std::move(parent)), swap_(std::move(swap)) {}
  bool swapped() const { return swapped_; }

  FileHandle OpenFolder(const std::string& path) override {
    const FileHandle opened = target().OpenFolder(path);
    if (path == parent_) Swap();
    return opened;
  }
  bool MoveNoReplace(const std::string& from, const std::string& to) override {
    Swap();
    return target().MoveNoReplace(from, to);
  }

 private:
  void Swap() {
    if (swapped_) return;
    swapped_ = true;
    swap_();
  }

  std::string parent_;
  std::function<void()> swap_;
  bool swapped_ = false;
};

}  // namespace

// The folder above renamed away and another put in its place between the
// opening of the parent and the work: nothing of the folder put there is
// renamed or deleted, and the work is done in the parent that was opened
// (natively; Wine refuses a rename by a name it no longer has, and keeps a
// folder whose name moved when its deletion was set, so there the work
// stops, the folder put there untouched all the same).
TEST_F(FolderUtilitiesTest, RenameAndDeleteWorkInTheParentTheyOpened) {
#ifdef _WIN32
  if (!IsWine()) GTEST_SKIP() << "the swap is made from the Unix side";
  const bool workDone = false;
#else
  const bool workDone = true;
#endif
  enum class Work { kRename, kDelete };
  struct Case {
    const char* name;
    Work work;
  };
  const Case cases[] = {
      {"rename of a backup to its folder's name", Work::kRename},
      {"deletion of a folder", Work::kDelete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir round;
    const std::string parent = round / "inst";
    const std::string moved = parent + " (moved)";
    const std::string from = c.work == Work::kRename ? parent + "\\dfa_bu" : parent + "\\dfa";
    MakeSampleTree(from);
    const FileTree original = SnapshotTree(parent);
    // The same names in the folder put in the parent's place, other bytes.
    const FileTree replacement = Marked(original, "swapped in: ");
    bool moveAway = false;
    {
      SwapAfterParentOpened swap(parent, [&] {
        moveAway = MoveAway(parent, moved);
        WriteTree(parent, replacement);
      });
      if (c.work == Work::kRename) {
        const RenameDirResult renamed = RenameDir(from.c_str(), (parent + "\\dfa").c_str());
        if (workDone) {
          EXPECT_EQ(renamed, RenameDirResult::kOk) << log_;
        }
      } else {
        const DeleteDirResult deleted = DeleteDir(from.c_str(), RefusedFile::kClearReadOnly);
        if (workDone) {
          EXPECT_EQ(deleted, DeleteDirResult::kOk) << log_;
        }
      }
      ASSERT_TRUE(swap.swapped());
    }
    ASSERT_TRUE(moveAway);
    EXPECT_EQ(replacement, SnapshotTree(parent)) << log_;
    if (!workDone) {
      log_.clear();
      continue;
    }
    if (c.work == Work::kRename) {
      EXPECT_FALSE(PathExists(moved + "\\dfa_bu"));
      FileTree expected;
      for (const auto& entry : original) {
        expected["dfa" + entry.first.substr(std::string("dfa_bu").size())] = entry.second;
      }
      EXPECT_EQ(expected, SnapshotTree(moved));
    } else {
      EXPECT_TRUE(SnapshotTree(moved).empty());
    }
    log_.clear();
  }
}

// A link at the name RenameDir would move is never renamed: the folder it
// points to stays where it is, and so does the link.
TEST_F(FolderUtilitiesTest, RenameDirRefusesALink) {
  const std::string elsewhere = dir_ / "elsewhere";
  WriteFileBytes(elsewhere + "\\a.dfa", "a");
  const std::string link = dir_ / "inst\\dfa_bu";
  MakeDirs(dir_ / "inst");
  ASSERT_TRUE(MakeSymbolicLink(elsewhere, link));
  const FileTree before = SnapshotTree(dir_.path());
  EXPECT_EQ(RenameDir(link.c_str(), (dir_ / "inst\\dfa").c_str()), RenameDirResult::kFailed);
  EXPECT_NE(log_.find("failed to rename " + link), std::string::npos) << log_;
  EXPECT_EQ(before, SnapshotTree(dir_.path()));
}

namespace {

// The real platform with four file workers: CopyDir copies the files on a
// pool. Calls come from several threads; what it notes is under a mutex.
class PooledPlatform final : public ForwardingPlatform {
 public:
  PooledPlatform() : ForwardingPlatform(Scope::kCurrent) {}

  std::size_t FileWorkers() override { return 4; }
  FileHandle OpenFolder(const std::string& path) override {
    return Opened(ForwardingPlatform::OpenFolder(path));
  }
  ChildResult OpenChildFolder(FileHandle folder, const std::string& name,
                              FileHandle* child) override {
    const ChildResult result = ForwardingPlatform::OpenChildFolder(folder, name, child);
    if (result == ChildResult::kDone) Opened(*child);
    return result;
  }
  bool CloseFile(FileHandle file) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --open_;
    }
    return ForwardingPlatform::CloseFile(file);
  }
  using Platform::CopyChildFile;
  bool CopyChildFile(FileHandle from, FileHandle to, const std::string& name, bool flush,
                     CopiedFile* made) override {
    if (name == failCopyOf) return false;
    return ForwardingPlatform::CopyChildFile(from, to, name, flush, made);
  }

  std::string failCopyOf;
  int mostOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostOpen_;
  }

 private:
  FileHandle Opened(FileHandle folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (folder != kNoFile && ++open_ > mostOpen_) mostOpen_ = open_;
    return folder;
  }

  std::mutex mutex_;
  int open_ = 0;
  int mostOpen_ = 0;
};

// Many files at the top, in sub-folders and deep below: every worker busy.
void MakeBusyTree(const std::string& root) {
  for (int n = 0; n < 40; ++n) {
    const std::string name = "f" + std::to_string(n) + ".dat";
    WriteFileBytes(root + "\\" + name, std::string(static_cast<std::size_t>(n * 131), 'x'));
    WriteFileBytes(root + "\\sub\\" + name, name);
    WriteFileBytes(root + "\\sub\\deeper\\" + name, name + name);
  }
}

// A failed file stops the copy on the pool as it stops one copy after
// another: the same code and log lines, and no copy left half made.
TEST(CopyDirOnAPool, AFileThatCannotBeCopiedStopsTheCopyWithTheSameCodeAndLog) {
  struct Case {
    const char* below;  // where the failing file is, "" at the top
    int code;
    const char* levels[2];  // the sub-folders whose CopyDir lines follow, innermost first
  };
  const Case cases[] = {
      {"", 30, {nullptr, nullptr}},
      {"\\sub", 20, {"\\sub", nullptr}},
      {"\\sub\\deeper", 20, {"\\sub\\deeper", "\\sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.below != '\0' ? c.below : "at the top");
    const TempDir dir;
    const std::string source = dir / "dfa";
    const std::string copy = dir / "dfa_bu";
    MakeBusyTree(source);
    WriteFileBytes(source + c.below + "\\bad.dat", "bad");
    PooledPlatform platform;
    platform.failCopyOf = "bad.dat";
    std::string log;
    SetLogCaptureForTesting(&log);
    const int code = static_cast<int>(CopyDir(source.c_str(), copy.c_str()));
    SetLogCaptureForTesting(nullptr);

    EXPECT_EQ(code, c.code);
    std::string expected =
        "failed to CopyFile " + source + c.below + "\\bad.dat to " + copy + c.below + "\\bad.dat\n";
    for (const char* level : c.levels) {
      if (level != nullptr) {
        expected += "failed to CopyDir " + source + level + " to " + copy + level + "\n";
      }
    }
    EXPECT_EQ(log, expected);
    const FileTree original = SnapshotTree(source);
    for (const auto& [path, bytes] : SnapshotTree(copy)) {
      const auto from = original.find(path);
      ASSERT_NE(from, original.end()) << path;
      EXPECT_EQ(bytes, from->second) << "half made: " << path;
    }
    EXPECT_FALSE(PathExists(copy + c.below + "\\bad.dat"));
  }
}

// A hundred folders of a few files each: the folders whose files wait for
// the workers stay open, but only so many at once, whatever the count of
// folders (a process may have 256 files open), and the copy is whole.
TEST(CopyDirOnAPool, ManyFoldersAreCopiedWholeWithFewFoldersOpen) {
  const TempDir dir;
  const std::string source = dir / "application";
  const std::string copy = dir / "application_bu";
  for (int n = 0; n < 100; ++n) {
    for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
      WriteFileBytes(source + "\\folder" + std::to_string(n) + "\\" + name,
                     std::to_string(n) + name);
    }
  }
  MakeDirs(source + "\\empty");
  PooledPlatform platform;
  EXPECT_EQ(static_cast<int>(CopyDir(source.c_str(), copy.c_str())), 0);
  EXPECT_EQ(SnapshotTree(copy), SnapshotTree(source));
  // Two handles a folder: the destination's parent, the two tops, and at
  // most 16 waiting folders beside the one being walked and the next.
  EXPECT_LE(platform.mostOpen(), 2 * (1 + 16 + 2) + 1);
  EXPECT_GE(platform.mostOpen(), 2);
}

}  // namespace

namespace {

// A sub-folder that fits where it is but whose copy could not be searched
// ("\*.*" after it passes the limit) is refused before it is made: nothing
// could list or delete that copy again.
TEST(CopyDirLimits, AFolderWhoseCopyCouldNotBeSearchedIsNeverMade) {
  const TempDir dir;
  const std::string source = dir / "a";
  const std::string copy = dir / "a_bu";
  // 255 characters where it is (searchable: 259 with "\*.*"), 258 as a copy.
  const std::size_t nameLength = 255 - source.size() - 1;
  ASSERT_GT(nameLength, 0u);
  const std::string name(nameLength, 'n');
  MakeDirs(source + "\\" + name);
  std::string log;
  SetLogCaptureForTesting(&log);
  const int code = static_cast<int>(CopyDir(source.c_str(), copy.c_str()));
  SetLogCaptureForTesting(nullptr);
  EXPECT_EQ(code, 20);
  EXPECT_EQ(log, "failed to CreateDirectory " + copy + "\\" + name +
                     ": too long a path to be searched\n"
                     "failed to CopyDir " +
                     source + "\\" + name + " to " + copy + "\\" + name + "\n");
  EXPECT_EQ(SnapshotTree(copy), FileTree());
}

}  // namespace
