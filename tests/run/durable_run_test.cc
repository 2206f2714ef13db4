// What a run writes reaches the disk before the run relies on it, nothing is
// written through a second name of a file, and lines of any length come
// through a whole run.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "run/backup/backup_manifest.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "support/line_io.h"
#include "tests/common/faulty_platform.h"
#include "tests/common/run_fixture.h"
#include "tests/common/stock_install.h"

namespace {

// The position of the first call of the trace that begins with `call`
// (and, with `after`, comes after position `after`); npos when none.
std::size_t Find(const std::vector<std::string>& trace, const std::string& call,
                 std::size_t after = std::string::npos) {
  for (std::size_t i = after == std::string::npos ? 0 : after + 1; i < trace.size(); ++i) {
    if (trace[i] == call) return i;
  }
  return std::string::npos;
}

std::size_t FindLast(const std::vector<std::string>& trace, const std::string& call) {
  for (std::size_t i = trace.size(); i > 0; --i) {
    if (trace[i - 1] == call) return i - 1;
  }
  return std::string::npos;
}

class DurableRunTest : public StockFolderTest {
 protected:
  void SetUp() override {
    StockFolderTest::SetUp();
    platform_.UnsetEnv("TARVIKEXE_SKIP_JPN");
  }

  PathFaultPlatform platform_;
  LogCapture log_;
};

// --- flushes at the commit points ---------------------------------------

TEST_F(DurableRunTest, BackupCopiesRewrittenFilesAndMarkersAreFlushedBeforeTheyAreReliedOn) {
  // Markers there before the run, so that their backup copies exist too.
  WriteFileBytes(At("config\\StdVer"), "old\r\n");
  for (const Language& language : kLanguages) {
    WriteFileBytes(folder_ + NdrFileSuffix(language), "item|05|1\r\n");
  }
  std::vector<std::string> trace;
  {
    FaultyPlatform recorder;
    ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
    trace = recorder.trace();
  }
  const std::size_t firstRewrite = [&] {
    for (std::size_t i = 0; i < trace.size(); ++i) {
      const std::string& call = trace[i];
      const std::size_t suffix = std::string(kRewriteCopySuffix).size();
      if (call.rfind("MoveNoReplace", 0) == 0 && call.size() > suffix &&
          call.compare(call.size() - suffix, suffix, kRewriteCopySuffix) == 0) {
        return i;
      }
    }
    return std::string::npos;
  }();
  ASSERT_NE(firstRewrite, std::string::npos);
  // The journal goes last: from then on nothing would roll the run back.
  const std::size_t journalRemoved = FindLast(trace, "RemoveHeldFile " + JournalPath(folder_));
  ASSERT_NE(journalRemoved, std::string::npos);

  // The backup manifest is on the disk before any _bu folder stands, and so
  // before the first rewrite: no backup of this run is ever without it.
  const std::size_t manifestMoved = [&] {
    for (std::size_t i = 0; i < trace.size(); ++i) {
      if (trace[i].rfind("MoveHeldFile ", 0) == 0 &&
          trace[i].find(" -> " + ManifestPath(folder_)) != std::string::npos) {
        return i;
      }
    }
    return std::string::npos;
  }();
  ASSERT_NE(manifestMoved, std::string::npos);
  // A folder is renamed relative to its parent, opened once.
  const std::size_t firstBackupNamed =
      Find(trace, "MoveChildNoReplace " + folder_ + "\\config~bu -> " + folder_ + "\\config_bu");
  ASSERT_NE(firstBackupNamed, std::string::npos);
  EXPECT_LT(manifestMoved, firstBackupNamed);
  EXPECT_LT(firstBackupNamed, firstRewrite);

  for (const std::string& suffix : RewrittenFileSuffixes()) {
    SCOPED_TRACE(suffix);
    const std::size_t slash = suffix.rfind('\\');
    // Flushed under the name it is made under, before it becomes the backup.
    const std::string copy = folder_ + suffix.substr(0, slash) + "~bu" + suffix.substr(slash);
    const std::size_t flushCopy = Find(trace, "FlushFile " + copy);
    EXPECT_NE(flushCopy, std::string::npos) << "the backup copy is never flushed";
    EXPECT_LT(flushCopy, firstRewrite) << "the backup copy is flushed after the first rewrite";

    const std::string path = folder_ + suffix;
    const std::size_t lastWrite = FindLast(trace, "WriteAll " + path);
    const std::size_t flush = Find(trace, "FlushFile " + path, lastWrite);
    ASSERT_NE(lastWrite, std::string::npos);
    EXPECT_NE(flush, std::string::npos) << "not flushed after its last write";
    EXPECT_LT(flush, journalRemoved) << "the run ends before the new file is flushed";
    const std::size_t removeOriginal = Find(trace, "RemoveFile " + path + kRewriteCopySuffix);
    if (removeOriginal != std::string::npos) {
      EXPECT_LT(flush, removeOriginal) << "the original goes before the new file is flushed";
    }
  }
}

// --- the rollback of a failed apply -------------------------------------
//
// While the run's process lives, the folders hold every original but the
// files the apply wrote, whose backup copies were flushed before it began.
// So the rollback puts those files back and flushes them, deletes nothing
// else of the folders, and takes no backup away before they are on the
// disk.

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(DurableRunTest, TheRollbackTakesNoBackupAwayBeforeThePutBackFilesAreFlushed) {
  WriteFileBytes(At("english\\application\\parts\\part.dat"), std::string(3000, 'p'));
  BreakJapanesePass(folder_);
  const FileTree before = SnapshotTree(folder_);
  std::vector<std::string> trace;
  {
    FaultyPlatform recorder;
    ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed);
    trace = recorder.trace();
  }
  EXPECT_TRUE(SnapshotTree(folder_) == before);

  // The first step that takes a backup apart: its renaming away from the
  // backup name, or a deletion inside it.
  std::size_t firstTakenAway = std::string::npos;
  for (std::size_t i = 0; i < trace.size() && firstTakenAway == std::string::npos; ++i) {
    const std::string& call = trace[i];
    const bool renamedAway =
        (call.rfind("MoveNoReplace ", 0) == 0 || call.rfind("MoveChildNoReplace ", 0) == 0) &&
        call.find("_bu -> ") != std::string::npos;
    const bool deletedInside =
        (call.rfind("RemoveFile ", 0) == 0 || call.rfind("RemoveChildFile ", 0) == 0) &&
        (call.find("_bu\\") != std::string::npos || call.find("~bu\\") != std::string::npos);
    if (renamedAway || deletedInside) firstTakenAway = i;
  }
  ASSERT_NE(firstTakenAway, std::string::npos) << "the backups stay after a failed apply";

  // Every file the apply wrote over is flushed after its last change and
  // before the first backup is taken apart.
  int changed = 0;
  for (const std::string& suffix : RewrittenFileSuffixes()) {
    const std::string path = folder_ + suffix;
    if (before.count(suffix.substr(1)) == 0) continue;
    SCOPED_TRACE(path);
    std::size_t lastChange = std::string::npos;
    // A copy made through held folders may be flushed by the copy itself.
    bool flushedWithIt = false;
    for (std::size_t i = 0; i < firstTakenAway; ++i) {
      const std::string& call = trace[i];
      if (call == "WriteAll " + path ||
          ((call.rfind("MoveNoReplace ", 0) == 0 || call.rfind("CopyFileOver ", 0) == 0 ||
            call.rfind("MoveChildNoReplace ", 0) == 0 || call.rfind("CopyChildFile ", 0) == 0) &&
           EndsWith(call, " -> " + path))) {
        lastChange = i;
        flushedWithIt = false;
      } else if (call.rfind("CopyChildFile ", 0) == 0 &&
                 EndsWith(call, " -> " + path + " (flushed)")) {
        lastChange = i;
        flushedWithIt = true;
      }
    }
    if (lastChange == std::string::npos) continue;
    ++changed;
    if (flushedWithIt) continue;
    EXPECT_LT(Find(trace, "FlushFile " + path, lastChange), firstTakenAway)
        << "not on the disk before the backup goes";
  }
  // The english pass and five japanese files were rewritten.
  EXPECT_GE(changed, 11);

  // Of the folders themselves only the apply's own files are deleted
  // (the probes, the rewrites' copies, what the apply wrote).
  for (const std::string& call : trace) {
    if (call.rfind("RemoveFile ", 0) != 0 && call.rfind("RemoveEmptyDirectory ", 0) != 0 &&
        call.rfind("RemoveChildFile ", 0) != 0 && call.rfind("RemoveChildFolder ", 0) != 0) {
      continue;
    }
    const std::string path = call.substr(call.find(' ') + 1);
    if (path.find("_bu") != std::string::npos || path.find("~bu") != std::string::npos ||
        path.rfind(folder_ + "\\", 0) != 0) {
      continue;
    }
    const std::string suffix = path.substr(folder_.size());
    bool own = suffix.find("\\try") != std::string::npos || EndsWith(suffix, kRewriteCopySuffix) ||
               suffix.rfind("\\tarvik-", 0) == 0;
    for (const std::string& written : RewrittenFileSuffixes()) own = own || suffix == written;
    EXPECT_TRUE(own) << call;
  }
}

// --- backups after a power cut ------------------------------------------
//
// Only the copies of the files the apply writes over are flushed before it;
// after a power cut any other copy may be short or gone, while the folder
// itself still holds the original. From "applying" the next start needs
// none of those copies: the apply changed nothing but the files it writes
// over, so only those are put back (from their flushed copies) and the
// backups go unread, no folder deleted. From "rolling back" (a rollback
// that may have been taking a backup apart) it puts the folders back whole
// from their backups, and must not delete a folder before its backup is
// whole again and on the disk.

struct PowerCutCase {
  const char* name;
  enum Damage { kEmptied, kChanged, kLost, kFolderLost, kAttributeLost } damage;
  const char* copy;  // below the install folder: what the power cut took
};

const PowerCutCase kPowerCutCases[] = {
    {"CopyEmptied", PowerCutCase::kEmptied, "english\\application_bu\\parts\\part.dat"},
    {"CopyChanged", PowerCutCase::kChanged, "japanese\\application_bu\\parts\\part.dat"},
    {"CopyLost", PowerCutCase::kLost, "config_bu\\site.cfg"},
    {"SubfolderLost", PowerCutCase::kFolderLost, "english\\application_bu\\parts"},
    {"ReadOnlyAttributeLost", PowerCutCase::kAttributeLost, "config_bu\\site.cfg"},
};

class PowerCutTest : public DurableRunTest,
                     public ::testing::WithParamInterface<std::tuple<PowerCutCase, JournalStage>> {
};

TEST_P(PowerCutTest, TheNextStartLosesNothingAndRepairsWhatItPutsBackWhole) {
  const PowerCutCase& c = std::get<0>(GetParam());
  const JournalStage stage = std::get<1>(GetParam());
  for (const char* language : {"english", "japanese"}) {
    WriteFileBytes(At(std::string(language) + "\\application\\parts\\part.dat"),
                   std::string(70000, language[0]) + "\r\n");
  }
  WriteFileBytes(At("config\\site.cfg"), "site=1\r\n");
  SetReadOnlyAttribute(At("config\\site.cfg"));
  const FileTree before = SnapshotTree(folder_);

  // A run cut off in its apply, or in the rollback of a failed one.
  ASSERT_NO_FATAL_FAILURE(LeaveInterruptedRun(folder_, stage));
  const std::string copy = At(c.copy);
  switch (c.damage) {
    case PowerCutCase::kEmptied:
      WriteFileBytes(copy, "");
      break;
    case PowerCutCase::kChanged: {
      std::string bytes = ReadFileBytes(copy);
      bytes[bytes.size() / 2] = '?';
      WriteFileBytes(copy, bytes);
      break;
    }
    case PowerCutCase::kLost:
      ASSERT_TRUE(CurrentPlatform().MakeWritable(copy));
      ASSERT_TRUE(CurrentPlatform().RemoveFile(copy));
      break;
    case PowerCutCase::kFolderLost:
      RemovePath(copy);
      break;
    case PowerCutCase::kAttributeLost:
      ASSERT_TRUE(CurrentPlatform().MakeWritable(copy));
      break;
  }

  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
  // A damaged copy is either never read (from applying) or made again from
  // its original before its folder goes (from rolling back).
  const bool repaired = log_.text().find("repaired backup copy ") != std::string::npos;
  EXPECT_EQ(repaired, stage == JournalStage::kRollingBack) << log_.text();
  const FileTree now = SnapshotTree(folder_);
  EXPECT_TRUE(now == ExpectedTreeAfterSuccess(before, false, now.at("config\\StdVer")));
  EXPECT_TRUE(HasReadOnlyAttribute(At("config\\site.cfg"))) << log_.text();
  EXPECT_TRUE(HasReadOnlyAttribute(At("config_bu\\site.cfg")));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, PowerCutTest,
    ::testing::Combine(::testing::ValuesIn(kPowerCutCases),
                       ::testing::Values(JournalStage::kApplying, JournalStage::kRollingBack)),
    [](const ::testing::TestParamInfo<std::tuple<PowerCutCase, JournalStage>>& p) {
      return std::string(std::get<0>(p.param).name) +
             (std::get<1>(p.param) == JournalStage::kApplying ? "_FromApplying"
                                                              : "_FromRollingBack");
    });

// --- hard links --------------------------------------------------------

struct LinkCase {
  const char* name;
  const char* file;  // below the install folder, hard-linked to a file outside
  bool failingApply;
  Outcome outcome;
};

const LinkCase kLinkCases[] = {
    // Markers are written over in place: refused before anything changes.
    {"StdVerSucceeding", "config\\StdVer", false, Outcome::kFailed},
    {"NdrSucceeding", "english\\application\\system.ndr", false, Outcome::kFailed},
    // A configuration file is moved aside and written anew: its other name
    // keeps the original bytes whether the apply succeeds or not.
    {"SettingsSucceeding", "english\\settings\\orv_plugin.ini", false, Outcome::kSucceeded},
    {"SettingsFailing", "english\\settings\\orv_plugin.ini", true, Outcome::kFailed},
    {"CheckerSucceeding", "japanese\\dfa\\Polyvance_for_NX_Checker.dfa", false,
     Outcome::kSucceeded},
};

class HardLinkTest : public DurableRunTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(HardLinkTest, NothingOutsideTheInstallChanges) {
  const LinkCase& c = GetParam();
  const std::string outside = temp_ / "elsewhere.txt";
  if (!PathExists(At(c.file))) WriteFileBytes(At(c.file), "marker of another install\r\n");
  const std::string outsideBytes = ReadFileBytes(At(c.file));
  ASSERT_TRUE(MakeHardLink(At(c.file), outside));
  ASSERT_EQ(CurrentPlatform().LinkCount(outside), 2);
  if (c.failingApply) {
    BreakJapanesePass(folder_);
  }
  const FileTree before = SnapshotTree(folder_);

  EXPECT_EQ(PerformRun(folder_.c_str()), c.outcome);
  EXPECT_TRUE(ReadFileBytes(outside) == outsideBytes);
  const FileTree now = SnapshotTree(folder_);
  if (c.outcome == Outcome::kSucceeded) {
    EXPECT_TRUE(now == ExpectedTreeAfterSuccess(before, false, now.at("config\\StdVer")));
  } else {
    EXPECT_TRUE(now == before);
  }
  if (!c.failingApply && c.outcome == Outcome::kFailed) {
    EXPECT_NE(log_.text().find(At(c.file) + " has other hard links\n"), std::string::npos)
        << log_.text();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HardLinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& p) {
                           return std::string(p.param.name);
                         });

// A marker that is a symbolic link to a file outside the install folder
// would be written through, as a hard-linked one would (Wine shows a Unix
// link as the file itself, with no mark of a link).
TEST_F(DurableRunTest, AMarkerThatIsASymbolicLinkStopsTheRunBeforeAnythingChanges) {
  for (const char* marker : {"config\\StdVer", "english\\application\\system.ndr"}) {
    SCOPED_TRACE(marker);
    TempDir outsideDir;
    const std::string outside = outsideDir / "elsewhere.txt";
    const std::string outsideBytes = "another program's file\r\n";
    WriteFileBytes(outside, outsideBytes);
    WriteFreshStockInstall(folder_, false);
    if (PathExists(At(marker))) {
      ASSERT_TRUE(CurrentPlatform().RemoveFile(At(marker)));
    }
    ASSERT_TRUE(MakeSymbolicLink(outside, At(marker)));
    ASSERT_EQ(CurrentPlatform().LinkCount(At(marker)), Platform::kReachedThroughLink);
    const FileTree before = SnapshotTree(folder_);
    log_.Clear();

    EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed);
    EXPECT_EQ(ReadFileBytes(outside), outsideBytes);
    EXPECT_TRUE(SnapshotTree(folder_) == before);
    EXPECT_NE(log_.text().find(At(marker) + " is a link to a file elsewhere\n"), std::string::npos)
        << log_.text();
  }
}

// --- long lines --------------------------------------------------------

TEST_F(DurableRunTest, LongLinesComeThroughARunByteForByte) {
  const std::string settings = "english\\settings\\orv_plugin.ini";
  const std::string checker = "english\\dfa\\Polyvance_for_NX_Checker.dfa";
  // Longer than the reader's buffer, so that it streams in several pieces;
  // one before the version line the version check must still find.
  std::string longLine(200000, 'x');
  longLine += "\x83\x5C\r";
  WriteFileBytes(At(settings), ReadFileBytes(At(settings)) + longLine + "\r\n");
  WriteFileBytes(At(checker), longLine + "\n" + ReadFileBytes(At(checker)));
  const FileTree before = SnapshotTree(folder_);

  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
  FileTree expected = ExpectedTreeAfterSuccess(before, false, ReadFileBytes(At("config\\StdVer")));
  expected[settings] += longLine + "\r\n";
  // In the checker the line's last CR stands before the LF and goes.
  expected[checker] = longLine.substr(0, longLine.size() - 1) + "\r\n" + expected[checker];
  // The manifest records the files as the run wrote them.
  expected["tarvik-backup.manifest"] = ExpectedManifest(expected, true);
  const FileTree now = SnapshotTree(folder_);
  EXPECT_TRUE(now.at(settings) == expected.at(settings));
  EXPECT_TRUE(now.at(checker) == expected.at(checker));
  EXPECT_TRUE(now == expected);
}

}  // namespace
