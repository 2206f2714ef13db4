// Records that are not this folder's and this run's own: a journal copied
// from another install folder (alone, with its manifest, or along with the
// whole folder), one planted by hand with or without the manifest's
// checksum and run id, one the folders contradict. None of them drives a
// recovery or a restore. Where the folder's true state is proven
// (untouched, or configured with a completed manifest whose records hold),
// such a journal is set aside under a name that says so, named in the log
// and in TarvikCmd's output, and neither the run nor --restore is blocked;
// elsewhere the start refuses with the reason and changes nothing. A
// journal of an earlier version of the tool, whose claims do hold, still
// heals; a run that had completed when it was ended is not undone; and a
// recovery whose paths would not fit is refused before it changes anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cmd/cmd_main.h"
#include "run/backup/backup_manifest.h"
#include "run/state/folder_state.h"
#include "run/state/restore.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "support/platform.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/log_capture.h"
#include "tests/common/run_fixture.h"
#include "tests/common/set_aside_names.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/run_states.h"

namespace {

const std::vector<std::string>& Seven() { return ConfigFolderSuffixes(); }

const char kJournalName[] = "tarvik-run.journal";
// A run id no start of this process has.
const char kPlantedRun[] = "0123456789abcdef";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The checksum the journal names a manifest by ("" without one).
std::string ManifestChecksum(const std::string& folder) {
  if (!PathExists(ManifestPath(folder))) return std::string();
  return ChecksumText(ChecksumOf(ReadFileBytes(ManifestPath(folder))));
}

// The run id the manifest carries ("" without one).
std::string ManifestRunId(const std::string& folder) {
  Manifest manifest;
  std::string checksum;
  std::string why;
  if (ReadManifest(folder, &manifest, &checksum, &why) != ManifestRead::kRead) return std::string();
  return manifest.runId;
}

// The folder's manifest rewritten as the earlier version wrote it: no
// start, no folder, no record of what was written, no count of its lines.
void MakeManifestEarlier(const std::string& folder) {
  const std::string bytes = ReadFileBytes(ManifestPath(folder));
  std::string earlier;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at) + 2;
    const std::string line = bytes.substr(at, end - at);
    at = end;
    if (StartsWith(line, "Tarvik backup manifest ")) {
      earlier += "Tarvik backup manifest 1\r\n";
    } else if (!StartsWith(line, "run: ") && !StartsWith(line, "install: ") &&
               !StartsWith(line, "written: ") && !StartsWith(line, "lines: ")) {
      earlier += line;
    }
  }
  WriteFileBytes(ManifestPath(folder), earlier);
}

// A journal written by hand as a run of this version writes one.
std::string BoundJournal(const char* stage, const std::string& run, const std::string& install,
                         const std::string& manifest, const std::string& manifestRun,
                         const std::vector<std::string>& folders) {
  std::string text = "Tarvik run journal 2\r\nstage: " + std::string(stage) + "\r\nrun: " + run +
                     "\r\ninstall: " + install + "\r\n";
  if (!manifest.empty()) text += "manifest: " + manifest + "\r\n";
  if (!manifestRun.empty()) text += "manifest-run: " + manifestRun + "\r\n";
  for (const std::string& folder : folders) text += "folder: " + folder + "\r\n";
  return text + "end\r\n";
}

// ... and as a run of the earlier version wrote one: bound to nothing.
std::string EarlierJournal(const char* stage, const std::string& manifest,
                           const std::vector<std::string>& folders) {
  std::string text = "Tarvik run journal 1\r\nstage: " + std::string(stage) + "\r\n";
  if (!manifest.empty()) text += "manifest: " + manifest + "\r\n";
  for (const std::string& folder : folders) text += "folder: " + folder + "\r\n";
  return text + "end\r\n";
}

// What one folder's records are, for building a journal by hand.
struct Records {
  std::string identity;
  std::string manifest;     // its checksum
  std::string manifestRun;  // the run id it carries
};

Records RecordsOf(const std::string& folder) {
  return {FolderIdentity(folder), ManifestChecksum(folder), ManifestRunId(folder)};
}

// TarvikCmd run in this process: its exit code and what it wrote.
struct CmdOutput {
  int code = -1;
  std::string out;
  std::string err;
};

std::string ReadBack(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

CmdOutput RunCmd(const std::vector<std::string>& args) {
  CmdOutput output;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) {
    ADD_FAILURE() << "no temporary file for TarvikCmd's output";
    return output;
  }
  std::vector<ProgramArgument> arguments;
  for (const std::string& arg : args) arguments.push_back({arg, true});
  output.code = TarvikCmdMain(arguments, out, err);
  output.out = ReadBack(out);
  output.err = ReadBack(err);
  return output;
}

// --- journals the proven state contradicts: set aside ---------------------

// A configured folder (`target`), another configured install folder with a
// file of its own (so that its manifest differs), and a folder as the
// plug-in installs it.
struct Folders {
  Records target;
  Records other;
};

struct SetAsideCase {
  const char* name;
  bool configured;  // planted in the configured folder, else in the untouched one
  std::function<std::string(const Folders&)> journal;
};

void PrintTo(const SetAsideCase& c, std::ostream* out) { *out << c.name; }

const SetAsideCase kSetAsideCases[] = {
    {"configured: earlier version, backing up, naming two real backups", true,
     [](const Folders&) {
       return EarlierJournal("backing up", "", {"\\config", "\\english\\application"});
     }},
    {"configured: earlier version, backing up all seven", true,
     [](const Folders&) { return EarlierJournal("backing up", "", Seven()); }},
    {"configured: backing up, bound to this folder and the manifest's run", true,
     [](const Folders& f) {
       return BoundJournal("backing up", f.target.manifestRun, f.target.identity, "", "", Seven());
     }},
    {"configured: earlier version, applying, naming no manifest", true,
     [](const Folders&) { return EarlierJournal("applying", "", Seven()); }},
    {"configured: earlier version, applying, naming the manifest there", true,
     [](const Folders& f) { return EarlierJournal("applying", f.target.manifest, Seven()); }},
    {"configured: applying, with the manifest's checksum and run id", true,
     [](const Folders& f) {
       return BoundJournal("applying", f.target.manifestRun, f.target.identity, f.target.manifest,
                           f.target.manifestRun, Seven());
     }},
    {"configured: applying, copied from another install folder", true,
     [](const Folders& f) {
       return BoundJournal("applying", f.other.manifestRun, f.other.identity, f.other.manifest,
                           f.other.manifestRun, Seven());
     }},
    {"configured: applying, bound to this folder, naming another folder's manifest", true,
     [](const Folders& f) {
       return BoundJournal("applying", f.other.manifestRun, f.target.identity, f.other.manifest,
                           f.other.manifestRun, Seven());
     }},
    {"configured: earlier version, rolling back", true,
     [](const Folders&) { return EarlierJournal("rolling back", "", Seven()); }},
    {"configured: rolling back, with the manifest's checksum and run id", true,
     [](const Folders& f) {
       return BoundJournal("rolling back", kPlantedRun, f.target.identity, f.target.manifest,
                           f.target.manifestRun, Seven());
     }},
    {"configured: rolling back, naming a manifest that is not there", true,
     [](const Folders& f) {
       return BoundJournal("rolling back", kPlantedRun, f.target.identity, "fedcba9876543210",
                           f.target.manifestRun, Seven());
     }},
    {"configured: earlier version, restoring only config", true,
     [](const Folders&) { return EarlierJournal("restoring", "", {"\\config"}); }},
    {"configured: restoring only config, with the manifest's checksum and run id", true,
     [](const Folders& f) {
       return BoundJournal("restoring", kPlantedRun, f.target.identity, f.target.manifest,
                           f.target.manifestRun, {"\\config"});
     }},
    {"configured: checking, copied from another install folder", true,
     [](const Folders& f) {
       return BoundJournal("checking", f.other.manifestRun, f.other.identity, "", "", {});
     }},
    {"untouched: earlier version, applying, no backup there", false,
     [](const Folders&) { return EarlierJournal("applying", "", Seven()); }},
    {"untouched: applying, copied from another install folder", false,
     [](const Folders& f) {
       return BoundJournal("applying", f.other.manifestRun, f.other.identity, f.other.manifest,
                           f.other.manifestRun, Seven());
     }},
    {"untouched: applying, bound to this folder, naming a manifest that is not there", false,
     [](const Folders& f) {
       return BoundJournal("applying", kPlantedRun, f.target.identity, "fedcba9876543210",
                           kPlantedRun, Seven());
     }},
    {"untouched: restoring, copied from another install folder", false,
     [](const Folders& f) {
       return BoundJournal("restoring", kPlantedRun, f.other.identity, f.other.manifest,
                           f.other.manifestRun, Seven());
     }},
};

class SetAsideJournalTest : public ::testing::TestWithParam<SetAsideCase> {
 protected:
  void SetUp() override {
    WriteStockInstall(configured_);
    original_ = SnapshotTree(configured_);
    ASSERT_EQ(PerformRun(configured_.c_str()), Outcome::kSucceeded);
    WriteStockInstall(other_);
    WriteFileBytes(other_ + "\\config\\site.txt", "another site\r\n");
    ASSERT_EQ(PerformRun(other_.c_str()), Outcome::kSucceeded);
    WriteStockInstall(untouched_);
  }

  std::string Target() const { return GetParam().configured ? configured_ : untouched_; }

  // Plants the case's journal in the target folder; its bytes.
  std::string Plant() {
    const Folders folders{RecordsOf(Target()), RecordsOf(other_)};
    EXPECT_FALSE(folders.target.identity.empty());
    const std::string bytes = GetParam().journal(folders);
    WriteFileBytes(JournalPath(Target()), bytes);
    return bytes;
  }

  TempDir temp_;
  const std::string configured_ = temp_ / "Polyvance for NX";
  const std::string other_ = temp_ / "Other Polyvance for NX";
  const std::string untouched_ = temp_ / "Fresh Polyvance for NX";
  FileTree original_;
};

TEST_P(SetAsideJournalTest, IsSetAsideAndNamedAndBlocksNeitherTheRunNorTheRestore) {
  const bool configured = GetParam().configured;
  const std::string folder = Target();
  const FileTree unplanted = SnapshotTree(folder);
  const std::string planted = Plant();
  const FileTree withJournal = SnapshotTree(folder);

  // --check changes nothing and says what the next run does with it.
  const FolderInspection checked = InspectFolder(folder);
  EXPECT_EQ(checked.state, configured ? FolderState::kConfigured : FolderState::kReady)
      << checked.detail;
  EXPECT_NE(checked.journal.find("the next run sets aside the run journal " + JournalPath(folder)),
            std::string::npos)
      << checked.journal;
  EXPECT_EQ(SnapshotTree(folder), withJournal);

  {
    LogCapture log;
    EXPECT_EQ(PerformRun(folder.c_str()),
              configured ? Outcome::kAlreadyApplied : Outcome::kSucceeded)
        << log.text();
    EXPECT_NE(log.text().find("set aside run journal " + JournalPath(folder) + " as " + folder +
                              "\\" + kSetAsidePrefix),
              std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("recovering a run interrupted"), std::string::npos) << log.text();
  }
  // Kept, byte for byte, under a name that says so; nothing of it followed.
  const std::vector<std::string> setAside = SetAsideNames(folder);
  ASSERT_EQ(setAside.size(), 1u);
  EXPECT_EQ(ReadFileBytes(folder + "\\" + setAside[0]), planted);
  EXPECT_FALSE(PathExists(JournalPath(folder)));
  const FileTree expected =
      configured ? unplanted
                 : ExpectedTreeAfterSuccess(unplanted, false, std::string(TARVIK_STD_VER) + "\r\n");
  EXPECT_EQ(FirstDifference(expected, WithoutSetAside(SnapshotTree(folder)), false), "");
  if (!configured) return;

  // Planted again: --restore is not blocked either, and undoes the
  // configuration the folder really has.
  Plant();
  const RestoreResult restored = RestoreConfiguration(folder);
  EXPECT_EQ(restored.outcome, RestoreOutcome::kRestored) << restored.reason;
  EXPECT_EQ(SetAsideNames(folder).size(), 2u);
  EXPECT_EQ(FirstDifference(original_, WithoutSetAside(SnapshotTree(folder)), false), "");
}

INSTANTIATE_TEST_SUITE_P(Journals, SetAsideJournalTest, ::testing::ValuesIn(kSetAsideCases),
                         ByCaseName());

// TarvikCmd names the journal it set aside, in each mode that meets it, and
// the configured folder keeps the answers a deployment tool relies on.
TEST(SetAsideOutputTest, TarvikCmdNamesTheJournalItSetAside) {
  TempDir temp;
  const std::string folder = temp / "Polyvance for NX";
  WriteStockInstall(folder);
  ASSERT_EQ(PerformRun(folder.c_str()), Outcome::kSucceeded);
  const std::string planted = EarlierJournal("applying", "", Seven());
  const std::string logFile = temp / "tarvik-cmd.log";

  WriteFileBytes(JournalPath(folder), planted);
  const CmdOutput checked = RunCmd({"--check", folder});
  EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
  EXPECT_NE(
      checked.out.find("\nJournal: the next run sets aside the run journal " + JournalPath(folder)),
      std::string::npos)
      << checked.out;
  EXPECT_TRUE(SetAsideNames(folder).empty());

  struct Mode {
    std::vector<std::string> args;
    const char* line;
  };
  const Mode kModes[] = {
      {{"--log", logFile, folder}, "Tarvik configuration is already applied."},
      {{"--restore", "--log", logFile, folder}, "Restored: "},
  };
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.args.front());
    if (!PathExists(JournalPath(folder))) WriteFileBytes(JournalPath(folder), planted);
    const std::vector<std::string> before = SetAsideNames(folder);
    const CmdOutput output = RunCmd(mode.args);
    EXPECT_EQ(output.code, 0) << output.out << output.err;
    EXPECT_TRUE(StartsWith(output.out, mode.line)) << output.out;
    const std::vector<std::string> after = SetAsideNames(folder);
    ASSERT_EQ(after.size(), before.size() + 1);
    std::string added;
    for (const std::string& name : after) {
      if (std::find(before.begin(), before.end(), name) == before.end()) added = name;
    }
    const std::string line = "Set aside: " + folder + "\\" + added;
    EXPECT_NE(output.out.find("\n" + line), std::string::npos) << output.out;
    EXPECT_NE(ReadFileBytes(logFile).find(line), std::string::npos) << ReadFileBytes(logFile);
    EXPECT_EQ(ReadFileBytes(folder + "\\" + added), planted);
  }
}

// --- records of a real run, copied to another folder ----------------------

// A run that stops as a kill stops it, just after its journal entered
// "applying": from then on the folder's path no longer names the folder it
// took, so it changes nothing more and leaves its journal (and backups and
// manifest) as a kill leaves them.
class StopsAtApplying final : public ForwardingPlatform {
 public:
  explicit StopsAtApplying(const std::string& folder)
      : ForwardingPlatform(Scope::kCurrent), journal_(JournalPath(folder)) {}
  bool ReplaceHeldFile(FileHandle old, FileHandle file, const std::string& from,
                       const std::string& to) override {
    const bool moved = target().ReplaceHeldFile(old, file, from, to);
    // Probing, backing up, applying.
    if (moved && to == journal_) ++records_;
    return moved;
  }
  bool IsSameFile(FileHandle held, const std::string& path) override {
    return records_ < 3 && target().IsSameFile(held, path);
  }

 private:
  std::string journal_;
  int records_ = 0;
};

struct CopyCase {
  const char* name;
  // What of the killed folder `killed` is copied into the configured
  // folder `folder` (or, for a whole copy, what `folder` becomes).
  std::function<void(const std::string& killed, const std::string& folder)> copy;
  // Whether the folder's state is proven there (configured: the journal is
  // set aside) or not (a copy of a folder half way through a run: refused).
  bool setAside;
};

void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.name; }

void CopyFile(const std::string& from, const std::string& to) {
  WriteFileBytes(to, ReadFileBytes(from));
}

const CopyCase kCopyCases[] = {
    {"its journal",
     [](const std::string& killed, const std::string& folder) {
       CopyFile(JournalPath(killed), JournalPath(folder));
     },
     true},
    {"its journal and its manifest",
     [](const std::string& killed, const std::string& folder) {
       CopyFile(JournalPath(killed), JournalPath(folder));
       CopyFile(ManifestPath(killed), ManifestPath(folder));
     },
     true},
    {"the whole folder",
     [](const std::string& killed, const std::string& folder) {
       RemoveTree(folder);
       WriteTree(folder, SnapshotTree(killed));
       // Byte for byte: the copy's manifest still names the killed folder.
       CopyFile(ManifestPath(killed), ManifestPath(folder));
     },
     false},
};

class CopiedRecordsTest : public ::testing::TestWithParam<CopyCase> {
 protected:
  void SetUp() override {
    WriteStockInstall(killed_);
    {
      StopsAtApplying stop(killed_);
      ASSERT_EQ(PerformRun(killed_.c_str()), Outcome::kFailed);
    }
    ASSERT_EQ(InspectJournal(killed_).record.stage, JournalStage::kApplying);
    // The other folder, configured with the same stock files (so that its
    // manifest has the same entries), then given a file of the site's.
    WriteStockInstall(folder_);
    ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
    WriteFileBytes(folder_ + "\\config\\site.txt", "added after the configuration\r\n");
  }

  TempDir temp_;
  const std::string killed_ = temp_ / "Killed Polyvance for NX";
  const std::string folder_ = temp_ / "Polyvance for NX";
};

TEST_P(CopiedRecordsTest, NeverDriveARecoveryThere) {
  GetParam().copy(killed_, folder_);
  const bool setAside = GetParam().setAside;
  const FileTree copied = SnapshotTree(folder_);
  {
    LogCapture log;
    EXPECT_EQ(PerformRun(folder_.c_str()), setAside ? Outcome::kAlreadyApplied : Outcome::kFailed)
        << log.text();
    EXPECT_EQ(log.text().find("recovering a run interrupted"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("removed"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(setAside ? "set aside run journal " + JournalPath(folder_)
                                       : "run journal " + JournalPath(folder_) +
                                             " does not match the folders: it was written in "
                                             "another folder"),
              std::string::npos)
        << log.text();
  }
  // Nothing of the folder was rolled back: the site's file and the
  // configuration are where they were, the journal set aside or left.
  EXPECT_EQ(SetAsideNames(folder_).size(), setAside ? 1u : 0u);
  FileTree expected = copied;
  if (setAside) expected.erase(kJournalName);
  EXPECT_EQ(FirstDifference(expected, WithoutSetAside(SnapshotTree(folder_)), false), "");

  // The killed folder's own next start still rolls its run back and runs.
  LogCapture log;
  EXPECT_EQ(PerformRun(killed_.c_str()), Outcome::kSucceeded) << log.text();
  EXPECT_NE(log.text().find("recovered the run interrupted while applying\n"), std::string::npos)
      << log.text();
}

INSTANTIATE_TEST_SUITE_P(Copies, CopiedRecordsTest, ::testing::ValuesIn(kCopyCases), ByCaseName());

// --- journals the proofs cannot settle: refused, nothing changed ----------

struct RefusedCase {
  const char* name;
  // Changes the configured folder, then plants the journal.
  std::function<void(const std::string& folder, const Records& records)> make;
  const char* why;  // a piece of the reason
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

const char kBackupCopy[] = "\\english\\settings_bu\\orv_plugin.ini";

void EditBackup(const std::string& folder) {
  WriteFileBytes(folder + kBackupCopy, ReadFileBytes(folder + kBackupCopy) + "; forged\r\n");
}

const RefusedCase kRefusedCases[] = {
    {"restoring, earlier version, beside its manifest, an edited backup",
     [](const std::string& f, const Records&) {
       MakeManifestEarlier(f);
       EditBackup(f);
       WriteFileBytes(JournalPath(f), EarlierJournal("restoring", ManifestChecksum(f), Seven()));
     },
     "english\\settings_bu\\orv_plugin.ini (changed in the backup)"},
    {"restoring, with the manifest's checksum and run id, an edited backup",
     [](const std::string& f, const Records& r) {
       EditBackup(f);
       WriteFileBytes(JournalPath(f), BoundJournal("restoring", kPlantedRun, r.identity, r.manifest,
                                                   r.manifestRun, Seven()));
     },
     "english\\settings_bu\\orv_plugin.ini (changed in the backup)"},
    {"restoring, with the manifest's checksum and run id, a file added since",
     [](const std::string& f, const Records& r) {
       WriteFileBytes(f + "\\english\\dfa\\notes.txt", "a note of the site's\r\n");
       WriteFileBytes(JournalPath(f), BoundJournal("restoring", kPlantedRun, r.identity, r.manifest,
                                                   r.manifestRun, Seven()));
     },
     "english\\dfa\\notes.txt (added)"},
};

class RefusedJournalTest : public ::testing::TestWithParam<RefusedCase> {
 protected:
  void SetUp() override {
    WriteStockInstall(folder_);
    ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
};

TEST_P(RefusedJournalTest, ChangesNothingInAnyMode) {
  GetParam().make(folder_, RecordsOf(folder_));
  const FileTree planted = SnapshotTree(folder_);
  const FolderInspection checked = InspectFolder(folder_);
  EXPECT_EQ(checked.state, FolderState::kUnusable);
  EXPECT_NE(checked.detail.find(GetParam().why), std::string::npos) << checked.detail;
  {
    LogCapture log;
    EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed);
    EXPECT_NE(log.text().find("run journal " + JournalPath(folder_) + " does not match the " +
                              "folders: "),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find(GetParam().why), std::string::npos) << log.text();
  }
  EXPECT_EQ(SnapshotTree(folder_), planted);
  EXPECT_NE(RestoreConfiguration(folder_).outcome, RestoreOutcome::kRestored);
  EXPECT_EQ(SnapshotTree(folder_), planted);
}

INSTANTIATE_TEST_SUITE_P(Journals, RefusedJournalTest, ::testing::ValuesIn(kRefusedCases),
                         ByCaseName());

// The manifest deleted, then a "backing up" journal planted: the backups
// are the configuration's, whatever the journal claims, and none goes.
struct BackingUpCase {
  const char* name;
  std::function<std::string(const Records&)> journal;
};

void PrintTo(const BackingUpCase& c, std::ostream* out) { *out << c.name; }

const BackingUpCase kBackingUpCases[] = {
    {"earlier version, naming config and english application",
     [](const Records&) {
       return EarlierJournal("backing up", "", {"\\config", "\\english\\application"});
     }},
    {"earlier version, naming all seven",
     [](const Records&) { return EarlierJournal("backing up", "", Seven()); }},
    {"bound to this folder, naming all seven",
     [](const Records& r) {
       return BoundJournal("backing up", kPlantedRun, r.identity, "", "", Seven());
     }},
};

class ManifestGoneTest : public ::testing::TestWithParam<BackingUpCase> {};

TEST_P(ManifestGoneTest, APlantedBackingUpJournalDeletesNoBackup) {
  TempDir temp;
  const std::string folder = temp / "Polyvance for NX";
  WriteStockInstall(folder);
  ASSERT_EQ(PerformRun(folder.c_str()), Outcome::kSucceeded);
  RemovePath(ManifestPath(folder));
  const FileTree configured = SnapshotTree(folder);
  WriteFileBytes(JournalPath(folder), GetParam().journal(RecordsOf(folder)));
  LogCapture log;
  // Configured, as the rules applied to the backups prove: the journal is
  // set aside and the run has nothing to do.
  EXPECT_EQ(PerformRun(folder.c_str()), Outcome::kAlreadyApplied) << log.text();
  EXPECT_EQ(log.text().find("removed"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("set aside run journal " + JournalPath(folder)), std::string::npos)
      << log.text();
  EXPECT_EQ(SetAsideNames(folder).size(), 1u);
  EXPECT_EQ(FirstDifference(configured, WithoutSetAside(SnapshotTree(folder)), false), "");
}

INSTANTIATE_TEST_SUITE_P(Journals, ManifestGoneTest, ::testing::ValuesIn(kBackingUpCases),
                         ByCaseName());

// --- a run ended between its completed record and its journal's removal --

// The last look a successful run takes at its folder is the one before it
// removes its journal: made to fail, it leaves the journal at "applying"
// beside the manifest the run had completed, as a kill in that moment does.
class LosesTheLastLook final : public ForwardingPlatform {
 public:
  explicit LosesTheLastLook(long failing)
      : ForwardingPlatform(Scope::kCurrent), failing_(failing) {}
  bool IsSameFile(FileHandle held, const std::string& path) override {
    return ++looks_ != failing_ && target().IsSameFile(held, path);
  }
  long looks() const { return looks_; }

 private:
  long failing_;
  long looks_ = 0;
};

TEST(CompletedRunTest, EndedBeforeItsJournalWentIsNotUndone) {
  TempDir temp;
  const std::string counted = temp / "Counted";
  WriteStockInstall(counted);
  long looks = 0;
  {
    LosesTheLastLook count(0);
    ASSERT_EQ(PerformRun(counted.c_str()), Outcome::kSucceeded);
    looks = count.looks();
  }
  const std::string folder = temp / "Polyvance for NX";
  WriteStockInstall(folder);
  const FileTree before = SnapshotTree(folder);
  {
    LosesTheLastLook cut(looks);
    static_cast<void>(PerformRun(folder.c_str()));
  }
  const JournalInspection left = InspectJournal(folder);
  ASSERT_EQ(left.state, JournalState::kInterrupted);
  ASSERT_EQ(left.record.stage, JournalStage::kApplying);
  const FileTree configured = SnapshotTree(folder);
  EXPECT_EQ(InspectFolder(folder).state, FolderState::kInterrupted);

  LogCapture log;
  EXPECT_EQ(PerformRun(folder.c_str()), Outcome::kAlreadyApplied) << log.text();
  EXPECT_NE(log.text().find("the run interrupted while applying had completed"), std::string::npos)
      << log.text();
  EXPECT_EQ(log.text().find("recovering a run interrupted"), std::string::npos) << log.text();
  EXPECT_FALSE(PathExists(JournalPath(folder)));
  FileTree now = SnapshotTree(folder);
  FileTree expected = configured;
  expected.erase(kJournalName);
  EXPECT_EQ(FirstDifference(expected, now, false), "");
  EXPECT_EQ(
      FirstDifference(ExpectedTreeAfterSuccess(before, false, std::string(TARVIK_STD_VER) + "\r\n"),
                      now, false),
      "");
}

// --- a journal of the earlier version, whose claims hold --------------------

// An earlier version's run, killed: no manifest, a journal without one.
// Where its claims hold, the next start heals it as before.
class EarlierVersionJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteStockInstall(folder_);
    before_ = SnapshotTree(folder_);
  }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
  FileTree before_;
};

TEST_F(EarlierVersionJournalTest, KilledWhileApplyingIsRolledBackAndApplied) {
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  const FileTree configured = SnapshotTree(folder_);
  RemovePath(ManifestPath(folder_));
  WriteFileBytes(JournalPath(folder_), EarlierJournal("applying", "", Seven()));
  LogCapture log;
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log.text();
  EXPECT_NE(log.text().find("recovered the run interrupted while applying\n"), std::string::npos)
      << log.text();
  EXPECT_EQ(SnapshotTree(folder_), configured);
}

TEST_F(EarlierVersionJournalTest, KilledWhileBackingUpLosesItsCopiesAndRuns) {
  // Complete copies of untouched folders, as the earlier version named them.
  for (const std::string& suffix : Seven()) {
    FileTree copy;
    const std::string relative = suffix.substr(1);
    for (const auto& [path, bytes] : before_) {
      if (path.compare(0, relative.size() + 1, relative + "\\") == 0) {
        copy[relative + "_bu" + path.substr(relative.size())] = bytes;
      }
    }
    MakeDirs(folder_ + suffix + "_bu");
    WriteTree(folder_, copy);
  }
  WriteFileBytes(JournalPath(folder_), EarlierJournal("backing up", "", Seven()));
  LogCapture log;
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log.text();
  EXPECT_EQ(SnapshotTree(folder_),
            ExpectedTreeAfterSuccess(before_, false, std::string(TARVIK_STD_VER) + "\r\n"));
}

// --- paths too long for the recovery ---------------------------------------

// A folder path below `parent` at which the run's own paths fit but the
// deepest entry of the backups of the configured tree does not: "" (and a
// failure) when the stock folder has no such depth.
std::string PathTooLongForTheBackups(const FileTree& configured, const std::string& parent) {
  // The deepest entry of the backups, relative to the install folder.
  std::size_t deepest = 0;
  for (const auto& entry : configured) {
    if (entry.first.find("_bu\\") != std::string::npos) {
      deepest = std::max(deepest, entry.first.size() + 1);
    }
  }
  const std::size_t longest = LongestComposedSuffixLength();
  EXPECT_GT(deepest, longest + 8) << "the stock folder has nothing deep below its backups";
  const std::size_t length = kMaxPath - deepest + 2;
  const std::size_t padding = length - parent.size() - 1;
  EXPECT_LT(padding, 200u);
  const std::string longFolder = parent + "\\" + std::string(padding, 'p');
  EXPECT_TRUE(FitsPathLimit(longFolder + std::string(longest, 'x')));
  return deepest > longest + 8 && padding < 200u ? longFolder : std::string();
}

// A run killed while applying, then the install folder moved to a path at
// which the files deep in its backups no longer fit: the recovery is
// refused before it changes anything, and heals once the folder is back at
// a path that fits.
TEST(RecoveryPathTest, APathTooLongForTheRecoveryChangesNothing) {
  TempDir temp;
  const std::string shortFolder = temp / "PV";
  WriteStockInstall(shortFolder);
  const FileTree stock = SnapshotTree(shortFolder);
  {
    StopsAtApplying stop(shortFolder);
    ASSERT_EQ(PerformRun(shortFolder.c_str()), Outcome::kFailed);
  }
  ASSERT_EQ(InspectJournal(shortFolder).record.stage, JournalStage::kApplying);
  const FileTree left = SnapshotTree(shortFolder);
  // The whole stock tree is in the backups: it tells how deep they go.
  const std::string parent = temp / "moved";
  const std::string longFolder = PathTooLongForTheBackups(left, parent);
  ASSERT_FALSE(longFolder.empty());
  // (The tests' own snapshot cannot read the deepest paths there either:
  // the folder is compared once it is back.)
  MakeDirs(parent);
  ASSERT_TRUE(TheRealPlatform().MoveNoReplace(shortFolder, longFolder));

  const FolderInspection checked = InspectFolder(longFolder);
  EXPECT_EQ(checked.state, FolderState::kUnusable);
  EXPECT_NE(checked.detail.find("cannot start: the path "), std::string::npos) << checked.detail;
  {
    LogCapture log;
    EXPECT_EQ(PerformRun(longFolder.c_str()), Outcome::kFailed);
    EXPECT_NE(log.text().find("cannot start: the path "), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("is too long"), std::string::npos) << log.text();
  }
  ASSERT_TRUE(TheRealPlatform().MoveNoReplace(longFolder, shortFolder));
  EXPECT_EQ(SnapshotTree(shortFolder), left);
  EXPECT_EQ(PerformRun(shortFolder.c_str()), Outcome::kSucceeded);
  EXPECT_EQ(
      FirstDifference(ExpectedTreeAfterSuccess(stock, false, std::string(TARVIK_STD_VER) + "\r\n"),
                      SnapshotTree(shortFolder), false),
      "");
}

// A configured folder moved to such a path: --restore refuses with the
// reason before it changes anything, and restores once the folder is back.
TEST(RecoveryPathTest, APathTooLongForTheRestoreChangesNothing) {
  TempDir temp;
  const std::string shortFolder = temp / "PV";
  WriteStockInstall(shortFolder);
  const FileTree stock = SnapshotTree(shortFolder);
  ASSERT_EQ(PerformRun(shortFolder.c_str()), Outcome::kSucceeded);
  const FileTree configured = SnapshotTree(shortFolder);
  const std::string parent = temp / "moved";
  const std::string longFolder = PathTooLongForTheBackups(configured, parent);
  ASSERT_FALSE(longFolder.empty());
  MakeDirs(parent);
  ASSERT_TRUE(TheRealPlatform().MoveNoReplace(shortFolder, longFolder));
  {
    LogCapture log;
    const RestoreResult result = RestoreConfiguration(longFolder);
    EXPECT_EQ(result.outcome, RestoreOutcome::kFailed);
    EXPECT_NE(result.reason.find("the path "), std::string::npos) << result.reason;
    EXPECT_NE(result.reason.find(" is too long"), std::string::npos) << result.reason;
    EXPECT_NE(log.text().find("the restore of " + longFolder + " cannot start: the path "),
              std::string::npos)
        << log.text();
  }
  ASSERT_TRUE(TheRealPlatform().MoveNoReplace(longFolder, shortFolder));
  EXPECT_EQ(SnapshotTree(shortFolder), configured);
  EXPECT_EQ(RestoreConfiguration(shortFolder).outcome, RestoreOutcome::kRestored);
  EXPECT_EQ(SnapshotTree(shortFolder), stock);
}

}  // namespace
