// The seam's hold on a run's journal and install folder, on this build:
// a held file is renamed, replaced and removed through its holder only, and
// is never a link; a held folder keeps its identity (Windows: it cannot be
// renamed or removed; POSIX: a second holder is refused, and a folder
// swapped under the name is told apart).
#include <gtest/gtest.h>

#include <string>

#include "support/platform.h"
#include "tests/common/test_util.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

Platform& Real() { return TheRealPlatform(); }

FileHandle HeldWith(const std::string& path, const std::string& bytes) {
  const FileHandle file = Real().CreateHeldFile(path);
  EXPECT_NE(file, kNoFile) << path;
  EXPECT_TRUE(Real().WriteAll(file, bytes.data(), bytes.size()));
  return file;
}

TEST(PlatformHeldFileTest, RenamedReplacedAndRemovedThroughItsHolderOnly) {
  TempDir temp;
  const std::string name = temp / "journal";
  const std::string next = temp / "journal.new";
  const FileHandle first = HeldWith(next, "first");
  ASSERT_TRUE(Real().MoveHeldFile(first, next, name));
  EXPECT_FALSE(PathExists(next));
  FileHandle other = kNoFile;
  EXPECT_EQ(Real().HoldExistingFile(name, &other), HoldResult::kBusy);
#ifdef _WIN32
  // No process but the holder renames or removes it, not even this one by
  // its name.
  EXPECT_FALSE(Real().MoveNoReplace(name, temp / "journal.old"));
  EXPECT_FALSE(Real().RemoveFile(name));
#endif
  const FileHandle second = HeldWith(next, "second");
  ASSERT_TRUE(Real().ReplaceHeldFile(first, second, next, name));
  EXPECT_FALSE(PathExists(next));
  EXPECT_EQ(Real().HoldExistingFile(name, &other), HoldResult::kBusy);
  ASSERT_TRUE(Real().CloseFile(second));
  EXPECT_EQ(ReadFileBytes(name), "second");

  FileHandle again = kNoFile;
  ASSERT_EQ(Real().HoldExistingFile(name, &again), HoldResult::kHeld);
  EXPECT_TRUE(Real().RemoveHeldFile(again, name));
  // Gone once the holder lets go; until then nobody else gets it.
  EXPECT_NE(Real().HoldExistingFile(name, &other), HoldResult::kHeld);
  ASSERT_TRUE(Real().CloseFile(again));
  EXPECT_FALSE(PathExists(name));
}

#ifndef _WIN32
// Natively any process may rename a held file away and put another under
// its name: the holder's removal leaves that one alone.
TEST(PlatformHeldFileTest, RemovalLeavesAnotherFileAtTheNameAlone) {
  TempDir temp;
  const std::string name = temp / "journal";
  const std::string aside = temp / "journal.old";
  const FileHandle held = HeldWith(name, "held");
  ASSERT_TRUE(Real().MoveNoReplace(name, aside));
  WriteFileBytes(name, "someone else's");
  EXPECT_FALSE(Real().RemoveHeldFile(held, name));
  ASSERT_TRUE(Real().CloseFile(held));
  EXPECT_EQ(ReadFileBytes(name), "someone else's");
  EXPECT_EQ(ReadFileBytes(aside), "held");
}

// A link at the name is neither followed nor taken for missing.
TEST(PlatformHeldFileTest, ALinkIsNeverHeld) {
  TempDir temp;
  const std::string outside = temp / "outside";
  WriteFileBytes(outside, "elsewhere");
  for (const bool dangling : {false, true}) {
    const std::string name = temp / (dangling ? "dangling" : "link");
    const std::string target = dangling ? temp / "nothing" : outside;
    ASSERT_EQ(symlink(HostForm(target).c_str(), HostForm(name).c_str()), 0);
    FileHandle file = kNoFile;
    EXPECT_EQ(Real().HoldExistingFile(name, &file), HoldResult::kFailed) << name;
    EXPECT_EQ(file, kNoFile);
  }
  EXPECT_EQ(ReadFileBytes(outside), "elsewhere");
}
#endif

TEST(PlatformHoldFolderTest, TheHeldFolderKeepsItsIdentityAndItsInsideStaysUsable) {
  TempDir temp;
  const std::string folder = temp / "install";
  const std::string other = temp / "other";
  MakeDirs(folder);
  MakeDirs(other);
  WriteFileBytes(temp / "file", "");
  FileHandle none = kNoFile;
  EXPECT_EQ(Real().HoldFolder(temp / "missing", &none), HoldResult::kMissing);
  EXPECT_EQ(Real().HoldFolder(temp / "file", &none), HoldResult::kMissing);
  EXPECT_EQ(none, kNoFile);

  FileHandle held = kNoFile;
  ASSERT_EQ(Real().HoldFolder(folder, &held), HoldResult::kHeld);
  EXPECT_TRUE(Real().IsSameFile(held, folder));
  EXPECT_FALSE(Real().IsSameFile(held, other));
  EXPECT_FALSE(Real().IsSameFile(held, temp / "missing"));
  // Inside, files come, change names and go as usual; a held file's name
  // is replaced too (a rename into the folder).
  const FileHandle journal = HeldWith(folder + "\\journal.new", "x");
  EXPECT_TRUE(Real().MoveHeldFile(journal, folder + "\\journal.new", folder + "\\journal"));
  EXPECT_TRUE(Real().RemoveHeldFile(journal, folder + "\\journal"));
  EXPECT_TRUE(Real().CloseFile(journal));
  EXPECT_TRUE(Real().MakeDirectory(folder + "\\sub"));
  EXPECT_TRUE(Real().MoveNoReplace(folder + "\\sub", folder + "\\sub_bu"));
  EXPECT_TRUE(Real().RemoveEmptyDirectory(folder + "\\sub_bu"));

  FileHandle second = kNoFile;
  const std::string moved = temp / "install (moved)";
#ifdef _WIN32
  // Any number may hold it; none can rename or remove it meanwhile.
  ASSERT_EQ(Real().HoldFolder(folder, &second), HoldResult::kHeld);
  EXPECT_TRUE(Real().CloseFile(second));
  EXPECT_FALSE(Real().MoveNoReplace(folder, moved));
  EXPECT_FALSE(Real().RemoveEmptyDirectory(folder));
  EXPECT_TRUE(Real().IsSameFile(held, folder));
  ASSERT_TRUE(Real().CloseFile(held));
  EXPECT_TRUE(Real().MoveNoReplace(folder, moved));
  // The held folder's identity is taken when it is held: a handle of the
  // same value, later, holds another folder and is judged as that one.
  for (int round = 0; round < 3; ++round) {
    FileHandle next = kNoFile;
    const std::string named = round % 2 == 0 ? other : moved;
    ASSERT_EQ(Real().HoldFolder(named, &next), HoldResult::kHeld);
    EXPECT_TRUE(Real().IsSameFile(next, named)) << round;
    EXPECT_FALSE(Real().IsSameFile(next, round % 2 == 0 ? moved : other)) << round;
    EXPECT_TRUE(Real().CloseFile(next));
  }
#else
  // One holder at a time; the folder can still be renamed, and one put
  // under its name is not the held one.
  EXPECT_EQ(Real().HoldFolder(folder, &second), HoldResult::kBusy);
  EXPECT_EQ(second, kNoFile);
  ASSERT_TRUE(Real().MoveNoReplace(folder, moved));
  MakeDirs(folder);
  EXPECT_FALSE(Real().IsSameFile(held, folder));
  EXPECT_TRUE(Real().IsSameFile(held, moved));
  EXPECT_EQ(Real().HoldFolder(moved, &second), HoldResult::kBusy);
  ASSERT_TRUE(Real().CloseFile(held));
  ASSERT_EQ(Real().HoldFolder(moved, &second), HoldResult::kHeld);
  EXPECT_TRUE(Real().CloseFile(second));
#endif
}

// A held folder's identity is the folder's, not its name's: the same
// through another hold and after a move on its volume, another for a copy
// put in its place, and never the same for two folders.
TEST(PlatformHeldFolderTest, IdentityFollowsTheFolderNotItsName) {
  TempDir temp;
  const std::string folder = temp / "install";
  const std::string moved = temp / "install (moved)";
  MakeDirs(folder);
  const auto identity = [](const std::string& path) {
    FileHandle held = kNoFile;
    EXPECT_EQ(Real().HoldFolder(path, &held), HoldResult::kHeld) << path;
    const std::string text = Real().IdentityOf(held);
    EXPECT_TRUE(Real().CloseFile(held));
    return text;
  };
  const std::string first = identity(folder);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(identity(folder), first);
  ASSERT_TRUE(Real().MoveNoReplace(folder, moved));
  EXPECT_EQ(identity(moved), first);
  MakeDirs(folder);
  const std::string copy = identity(folder);
  EXPECT_FALSE(copy.empty());
  EXPECT_NE(copy, first);
  EXPECT_EQ(Real().IdentityOf(kNoFile), "");
}

}  // namespace
