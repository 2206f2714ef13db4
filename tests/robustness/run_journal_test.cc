// The run journal seen from the next start: a journal held by a running
// run makes a second run end at once, touching nothing; a journal that
// cannot be read or does not fit the folders is refused before anything
// changes; one left by an interrupted run is found as such.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "run/state/folder_state.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "support/run_id.h"
#include "tests/common/log_capture.h"
#include "tests/common/run_fixture.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"

namespace {

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteStockInstall(folder_); }
  std::string Journal() const { return JournalPath(folder_); }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
  LogCapture log_;
};

std::string Record(JournalStage stage, const std::vector<std::string>& folders) {
  return FormatJournal({stage, {}, folders});
}

const char kHeader[] = "Tarvik run journal 1\r\n";

struct DamagedCase {
  const char* name;
  // Puts the damaged journal (and whatever else the case needs) in place.
  std::function<void(const std::string& folder, const std::string& journal)> make;
  const char* logged;  // a piece of the log line that says why
};

const DamagedCase kDamagedCases[] = {
    {"empty", [](const std::string&, const std::string& j) { WriteFileBytes(j, ""); },
     "does not begin with"},
    {"garbage",
     [](const std::string&, const std::string& j) {
       WriteFileBytes(j, std::string("\x00\x7f\xff?", 4));
     },
     "is damaged"},
    {"cut short in the middle of a line",
     [](const std::string&, const std::string& j) {
       const std::string whole = Record(JournalStage::kApplying, ConfigFolderSuffixes());
       WriteFileBytes(j, whole.substr(0, whole.size() / 2));
     },
     "is damaged"},
    {"cut short after a whole line",
     [](const std::string&, const std::string& j) {
       const std::string whole = Record(JournalStage::kApplying, ConfigFolderSuffixes());
       WriteFileBytes(j, whole.substr(0, whole.find("folder: ")));
     },
     "does not end with \"end\""},
    {"unknown stage",
     [](const std::string&, const std::string& j) {
       WriteFileBytes(j, std::string(kHeader) + "stage: finishing\r\nend\r\n");
     },
     "unknown stage"},
    {"a folder outside the install layout",
     [](const std::string&, const std::string& j) {
       WriteFileBytes(
           j, std::string(kHeader) + "stage: backing up\r\nfolder: \\..\\Windows\r\nend\r\n");
     },
     "line 3 is not a line of a run journal"},
    {"a probe file that is no probe's",
     [](const std::string&, const std::string& j) {
       WriteFileBytes(
           j, std::string(kHeader) + "stage: probing\r\nprobe: \\config\\polyvance.cfg\r\nend\r\n");
     },
     "line 3 is not a line of a run journal"},
    {"rolling back a folder that is neither there nor backed up",
     [](const std::string& f, const std::string& j) {
       WriteFileBytes(j, Record(JournalStage::kRollingBack, {"\\config"}));
       RemoveTree(f + "\\config");
     },
     "does not match the folders: neither "},
    {"of this version, but not saying which folder it is of",
     [](const std::string&, const std::string& j) {
       WriteFileBytes(
           j, "Tarvik run journal 2\r\nstage: checking\r\nrun: 0123456789abcdef\r\nend\r\n");
     },
     "does not say which run and which folder it is of"},
    {"of this version, with a run id that is none",
     [](const std::string&, const std::string& j) {
       WriteFileBytes(
           j, "Tarvik run journal 2\r\nstage: checking\r\nrun: 0123\r\ninstall: d1-i2\r\nend\r\n");
     },
     "line 3 is not a line of a run journal"},
    {"of this version, naming a folder by a path",
     [](const std::string&, const std::string& j) {
       WriteFileBytes(j,
                      "Tarvik run journal 2\r\nstage: checking\r\nrun: 0123456789abcdef\r\n"
                      "install: ..\\Windows\r\nend\r\n");
     },
     "line 4 is not a line of a run journal"},
    {"of this version, naming a manifest's run without the manifest",
     [](const std::string&, const std::string& j) {
       WriteFileBytes(j,
                      "Tarvik run journal 2\r\nstage: checking\r\nrun: 0123456789abcdef\r\n"
                      "install: d1-i2\r\nmanifest-run: 0123456789abcdef\r\nend\r\n");
     },
     "line 5 is not a line of a run journal"},
    {"a folder in the journal's place",
     [](const std::string&, const std::string& j) { MakeDirs(j); }, "cannot be opened"},
};

class DamagedJournalTest : public JournalTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedJournalTest, IsRefusedBeforeAnythingChanges) {
  GetParam().make(folder_, Journal());
  const FileTree before = SnapshotTree(folder_);
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed);
  EXPECT_EQ(SnapshotTree(folder_), before);
  EXPECT_NE(log_.text().find(Journal()), std::string::npos) << log_.text();
  EXPECT_NE(log_.text().find(GetParam().logged), std::string::npos) << log_.text();
  EXPECT_EQ(log_.text().find("ValidateFolderStructure"), std::string::npos) << log_.text();
  // The same again: refusing changed nothing that would let a later start
  // pass over it.
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed);
  EXPECT_EQ(SnapshotTree(folder_), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedJournalTest, ::testing::ValuesIn(kDamagedCases),
                         ByCaseName());

TEST_F(JournalTest, AHeldJournalEndsASecondRunAtOnceTouchingNothing) {
  // (A held journal cannot even be read by another process on Windows, so
  // the folder is compared once the running one has let go of it.)
  const FileTree before = SnapshotTree(folder_);
  RunJournal running;
  ASSERT_EQ(running.Begin(folder_), RunJournal::Start::kFresh);
  ASSERT_TRUE(running.Write({JournalStage::kBackingUp, {}, ConfigFolderSuffixes()}));

  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kBusy);
  EXPECT_STREQ(OutcomeMessage(Outcome::kBusy), "Failed to apply.");
  EXPECT_NE(log_.text().find("another run is working on " + folder_ + "\n"), std::string::npos)
      << log_.text();
  EXPECT_EQ(InspectJournal(folder_).state, JournalState::kHeld);
  RunJournal second;
  EXPECT_EQ(second.Begin(folder_), RunJournal::Start::kBusy);
  EXPECT_FALSE(second.held());

  // Once the run has ended and its journal is gone, the folder is as it
  // was, and a run works as usual.
  ASSERT_TRUE(running.Finish());
  EXPECT_EQ(SnapshotTree(folder_), before);
  EXPECT_EQ(InspectJournal(folder_).state, JournalState::kNone);
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
  EXPECT_FALSE(PathExists(Journal()));
}

TEST_F(JournalTest, AJournalLeftBehindIsFoundAsInterruptedWithItsRecord) {
  std::string runId;
  std::string identity;
  {
    RunJournal interrupted;
    ASSERT_EQ(interrupted.Begin(folder_), RunJournal::Start::kFresh);
    runId = interrupted.runId();
    identity = interrupted.folderIdentity();
    ASSERT_TRUE(interrupted.Write({JournalStage::kBackingUp, {}, {"\\config", "\\english\\dfa"}}));
    // Destroyed without Finish: left for the next start, as a kill leaves it.
  }
  ASSERT_TRUE(IsRunId(runId)) << runId;
  ASSERT_FALSE(identity.empty());
  const JournalInspection found = InspectJournal(folder_);
  EXPECT_EQ(found.state, JournalState::kInterrupted);
  EXPECT_EQ(found.record.stage, JournalStage::kBackingUp);
  EXPECT_EQ(found.record.folders, (std::vector<std::string>{"\\config", "\\english\\dfa"}));
  // Bound to the start that wrote it and to the folder it held.
  EXPECT_EQ(found.record.runId, runId);
  EXPECT_EQ(found.record.folderIdentity, identity);
  EXPECT_EQ(found.folderIdentity, identity);
  EXPECT_EQ(ReadFileBytes(Journal()),
            "Tarvik run journal 2\r\nstage: backing up\r\nrun: " + runId + "\r\ninstall: " +
                identity + "\r\nfolder: \\config\r\nfolder: \\english\\dfa\r\nend\r\n");
  // Looking changed nothing; the next start recovers (nothing had been
  // backed up yet) and runs.
  EXPECT_EQ(InspectJournal(folder_).state, JournalState::kInterrupted);
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
  EXPECT_NE(log_.text().find("recovered the run interrupted while backing up\n"), std::string::npos)
      << log_.text();
  EXPECT_FALSE(PathExists(Journal()));
}

// A temporary record left by a process that ended while writing one, and a
// probe file an interrupted probe left, are taken away by the next start;
// a file of the user's with a probe's name is not.
TEST_F(JournalTest, LeftoversOfAnInterruptedRunGoButTheUsersFilesStay) {
  WriteFileBytes(Journal() + ".4242.new", Record(JournalStage::kApplying, {}));
  WriteFileBytes(Journal(),
                 FormatJournal({JournalStage::kProbing,
                                {"\\try.txt", "\\config\\try1.txt", "\\english\\dfa\\try.txt"},
                                {}}));
  WriteFileBytes(folder_ + "\\try.txt", "");
  WriteFileBytes(folder_ + "\\config\\try1.txt", "");
  WriteFileBytes(folder_ + "\\english\\dfa\\try.txt", "the user's own notes\r\n");
  FileTree users = StockInstallTree();
  users["english\\dfa\\try.txt"] = "the user's own notes\r\n";
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
  EXPECT_EQ(SnapshotTree(folder_),
            ExpectedTreeAfterSuccess(users, false, std::string(TARVIK_STD_VER) + "\r\n"));
  EXPECT_NE(log_.text().find("removed probe file " + folder_ + "\\try.txt\n"), std::string::npos)
      << log_.text();
}

// Leftovers of an interrupted run that are links to files elsewhere (a
// probe the journal names in the install folder's root, a temporary
// record; a link inside a configuration folder stops the backup anyway):
// the next start never
// deletes through them (under Wine deleting a Unix link by name deletes the
// file it points to), and the run goes on.
TEST_F(JournalTest, LeftoversThatAreLinksAreNeverDeletedThrough) {
  TempDir outside;
  const std::string emptyFile = outside / "empty.txt";
  const std::string record = outside / "record.txt";
  const std::string recordBytes = Record(JournalStage::kApplying, {});
  WriteFileBytes(emptyFile, "");
  WriteFileBytes(record, recordBytes);
  ASSERT_TRUE(MakeSymbolicLink(emptyFile, folder_ + "\\try.txt"));
  ASSERT_TRUE(MakeSymbolicLink(record, Journal() + ".4242.new"));
  WriteFileBytes(Journal(), FormatJournal({JournalStage::kProbing, {"\\try.txt"}, {}}));

  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
  EXPECT_TRUE(PathExists(emptyFile)) << "a probe's link was deleted through";
  EXPECT_EQ(ReadFileBytes(record), recordBytes) << "a temporary's link was deleted through";
  EXPECT_EQ(log_.text().find("removed probe file"), std::string::npos) << log_.text();
}

// A journal name that is a link, in a folder whose state nothing proves (a
// backup without its manifest): every run fails before it changes anything,
// with the reason and the next step logged, and --check says the folder is
// unusable; neither calls the folder busy or ready. The file it points to
// stays as it was. (Where the state is proven the link is set aside:
// journal_link_test.cc.)
TEST_F(JournalTest, AJournalThatIsALinkFailsClearlyAndIsNeverBusy) {
  TempDir outside;
  const std::string record = outside / "record.txt";
  const std::string recordBytes = Record(JournalStage::kApplying, ConfigFolderSuffixes());
  WriteFileBytes(record, recordBytes);
  MakeDirs(folder_ + "\\config_bu");
  ASSERT_TRUE(MakeSymbolicLink(record, Journal()));
  const FileTree before = SnapshotTree(folder_);

  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed) << log_.text();
  }
  EXPECT_NE(log_.text().find("the run journal's name is a link"), std::string::npos) << log_.text();
  EXPECT_NE(log_.text().find("move the link itself (never the file it points to)"),
            std::string::npos)
      << log_.text();
  EXPECT_EQ(InspectFolder(folder_).state, FolderState::kUnusable);
  EXPECT_EQ(SnapshotTree(folder_), before);
  EXPECT_EQ(ReadFileBytes(record), recordBytes);
}

// A link that names nothing, in an untouched folder: natively the link is
// set aside as itself; under Wine the name looks free and the run's journal
// takes its place. Either way never "busy", and the run goes on; nothing is
// created where the link pointed.
TEST_F(JournalTest, ADanglingLinkAtTheJournalsNameIsNeverBusy) {
  TempDir outside;
  WriteFileBytes(outside / "gone.txt", "");
  ASSERT_TRUE(MakeSymbolicLink(outside / "gone.txt", Journal()));
  ASSERT_TRUE(TheRealPlatform().RemoveFile(outside / "gone.txt"));
  const FolderInspection found = InspectFolder(folder_);
  const Outcome outcome = PerformRun(folder_.c_str());
  EXPECT_EQ(found.state, FolderState::kReady);
  EXPECT_EQ(outcome, Outcome::kSucceeded) << log_.text();
#ifndef _WIN32
  EXPECT_NE(log_.text().find("set aside run journal " + Journal()), std::string::npos)
      << log_.text();
#endif
  EXPECT_FALSE(PathExists(outside / "gone.txt"));
}

}  // namespace
