// --restore puts back only backups it can prove: every way the manifest
// can stand (absent, edited by hand to agree with a changed backup, with a
// line taken away, written in another folder) against every way a backup
// can be changed (a file changed, taken away, added). None is restored;
// the folder stays as it was, and the list or the reason names the fault.
// And a restore ended half way is finished by the next start only with
// what it had proved: never once a backup still standing, or a folder put
// back already, was changed since.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "run/state/restore.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/run_fixture.h"
#include "tests/common/test_util.h"

namespace {

const char kSettingsCopy[] = "\\english\\settings_bu\\orv_plugin.ini";
const char kHealerCopy[] = "\\english\\dfa_bu\\Polyvance_for_NX_Healer.dfa";
const char kPlanted[] = "\\config_bu\\planted.txt";

struct BackupChange {
  const char* name;
  const char* path;  // the backup's entry it concerns
  std::function<void(const std::string& folder)> make;
  // What the restore lists without a manifest to prove the backups by.
  const char* listed;
};

const BackupChange kChanges[] = {
    {"a rewritten file's backup emptied", kSettingsCopy,
     [](const std::string& f) { WriteFileBytes(f + kSettingsCopy, ""); },
     "english\\settings_bu\\orv_plugin.ini (not proven: the rules applied to it do not give "
     "english\\settings\\orv_plugin.ini)"},
    {"a rewritten file's backup taken away", kHealerCopy,
     [](const std::string& f) { RemovePath(f + kHealerCopy); },
     "english\\dfa_bu\\Polyvance_for_NX_Healer.dfa (missing from the backup)"},
    {"a file added to a backup", kPlanted,
     [](const std::string& f) { WriteFileBytes(f + kPlanted, "planted\r\n"); },
     "config_bu\\planted.txt (added to the backup)"},
};

// The manifest's entry for `path` as the backup now is (or none).
void MatchEntry(const std::string& folder, const std::string& path, Manifest* manifest) {
  std::vector<ManifestEntry>& entries = manifest->entries;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->path != path) continue;
    if (!PathExists(folder + path)) {
      entries.erase(it);
      return;
    }
    const std::string bytes = ReadFileBytes(folder + path);
    it->size = bytes.size();
    it->checksum = ChecksumOf(bytes);
    return;
  }
  ManifestEntry added;
  added.path = path;
  const std::string bytes = ReadFileBytes(folder + path);
  added.size = bytes.size();
  added.checksum = ChecksumOf(bytes);
  entries.push_back(added);
}

Manifest ReadIt(const std::string& folder) {
  Manifest manifest;
  std::string checksum;
  std::string why;
  EXPECT_EQ(ReadManifest(folder, &manifest, &checksum, &why), ManifestRead::kRead) << why;
  return manifest;
}

// The manifest's bytes with the line of `path` replaced by the one that
// agrees with the changed backup (or taken away, or added), its count and
// checksum left as they were: what an edit by hand leaves.
void EditByHand(const std::string& folder, const std::string& path) {
  const std::string bytes = ReadFileBytes(ManifestPath(folder));
  Manifest changed = ReadIt(folder);
  MatchEntry(folder, path, &changed);
  const std::string agreeing = FormatManifest(changed);
  // The new body, then the old count, checksum and end.
  const std::size_t oldCount = bytes.rfind("lines: ");
  const std::size_t newCount = agreeing.rfind("lines: ");
  WriteFileBytes(ManifestPath(folder), agreeing.substr(0, newCount) + bytes.substr(oldCount));
}

struct ManifestState {
  const char* name;
  std::function<void(const std::string& folder, const std::string& path)> make;
  bool listed;  // the restore is refused with the list (else it fails: damaged)
};

const ManifestState kManifests[] = {
    {"manifest absent",
     [](const std::string& f, const std::string&) { RemovePath(ManifestPath(f)); }, true},
    {"manifest edited to agree", EditByHand, false},
    {"manifest with a line taken away",
     [](const std::string& f, const std::string&) {
       const std::string bytes = ReadFileBytes(ManifestPath(f));
       const std::size_t line = bytes.find("\r\nfile: ") + 2;
       WriteFileBytes(ManifestPath(f),
                      bytes.substr(0, line) + bytes.substr(bytes.find("\r\n", line) + 2));
     },
     false},
    // Whole and agreeing, but written in another folder: it proves nothing
    // here, and the backups are proven as without one.
    {"manifest of another folder, agreeing",
     [](const std::string& f, const std::string& path) {
       Manifest manifest = ReadIt(f);
       MatchEntry(f, path, &manifest);
       manifest.folderIdentity = "d1-i1";
       WriteFileBytes(ManifestPath(f), FormatManifest(manifest));
     },
     true},
};

struct ProofCase {
  const ManifestState* manifest;
  const BackupChange* change;
};

void PrintTo(const ProofCase& c, std::ostream* out) {
  *out << c.manifest->name << ", " << c.change->name;
}

std::vector<ProofCase> AllCases() {
  std::vector<ProofCase> cases;
  for (const ManifestState& manifest : kManifests) {
    for (const BackupChange& change : kChanges) cases.push_back({&manifest, &change});
  }
  return cases;
}

class RestoreProofTest : public StockFolderTest, public ::testing::WithParamInterface<ProofCase> {
 protected:
  ProcessEnv skip_{"TARVIKEXE_SKIP_JPN", nullptr};
};

TEST_P(RestoreProofTest, AnUnprovenBackupIsNeverRestored) {
  const ProofCase& c = GetParam();
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  c.change->make(folder_);
  c.manifest->make(folder_, c.change->path);
  ASSERT_FALSE(HasFailure());
  const FileTree before = SnapshotTree(folder_);
  const RestoreResult result = RestoreConfiguration(folder_);
  if (c.manifest->listed) {
    EXPECT_EQ(result.outcome, RestoreOutcome::kRefused) << result.reason;
    EXPECT_EQ(result.changes, std::vector<std::string>{c.change->listed});
  } else {
    EXPECT_EQ(result.outcome, RestoreOutcome::kFailed);
    EXPECT_NE(result.reason.find("tarvik-backup.manifest is damaged"), std::string::npos)
        << result.reason;
  }
  EXPECT_EQ(SnapshotTree(folder_), before);
  EXPECT_FALSE(PathExists(JournalPath(folder_)));
}

INSTANTIATE_TEST_SUITE_P(Proofs, RestoreProofTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<ProofCase>& p) {
                           std::string name;
                           const std::string text =
                               std::string(p.param.manifest->name) + " " + p.param.change->name;
                           for (char c : text) {
                             name += ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ? c : '_';
                           }
                           return name;
                         });

// A link at the manifest's name (under Wine a Unix link, which looks like
// the file it reaches) is not the tool's own manifest, whatever it holds:
// the restore proves nothing by it and changes nothing, the link and the
// file it reaches included, so that it cannot put the backups back and then
// stop at a manifest it may not remove.
TEST_F(RestoreProofTest, AManifestReachedThroughALinkChangesNothing) {
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  const std::string outside = temp_ / "elsewhere.manifest";
  const std::string bytes = ReadFileBytes(ManifestPath(folder_));
  WriteFileBytes(outside, bytes);
  RemovePath(ManifestPath(folder_));
  ASSERT_TRUE(MakeSymbolicLink(outside, ManifestPath(folder_)));
  const FileTree before = SnapshotTree(folder_);
  const RestoreResult result = RestoreConfiguration(folder_);
  EXPECT_EQ(result.outcome, RestoreOutcome::kFailed);
  EXPECT_NE(result.reason.find("tarvik-backup.manifest is a link"), std::string::npos)
      << result.reason;
  EXPECT_EQ(SnapshotTree(folder_), before);
  EXPECT_FALSE(PathExists(JournalPath(folder_)));
  EXPECT_EQ(ReadFileBytes(outside), bytes);
}

// --- a restore ended half way ----------------------------------------------

// Ends the work at the removal of any file named `name` (an exception,
// which leaves the journal as an end of the process would).
class EndAtRemovalOf final : public ForwardingPlatform {
 public:
  explicit EndAtRemovalOf(std::string name)
      : ForwardingPlatform(Scope::kCurrent), name_(std::move(name)) {}
  ChildResult RemoveChildFile(FileHandle folder, const std::string& name) override {
    if (name == name_) throw std::runtime_error("ended at the removal of " + name);
    return target().RemoveChildFile(folder, name);
  }

 private:
  const std::string name_;
};

struct HalfWayCase {
  const char* name;
  std::function<void(const std::string& folder)> make;
  bool finished;  // else the next start refuses, changing nothing
};

void PrintTo(const HalfWayCase& c, std::ostream* out) { *out << c.name; }

const HalfWayCase kHalfWay[] = {
    {"as it was left", [](const std::string&) {}, true},
    {"a file planted in a backup still standing",
     [](const std::string& f) {
       WriteFileBytes(f + "\\english\\application_bu\\planted.txt", "planted\r\n");
     },
     false},
    {"a file of a backup still standing edited",
     [](const std::string& f) {
       WriteFileBytes(f + "\\english\\application_bu\\parts\\a.dat", "edited\r\n");
     },
     false},
    {"a file of the folder put back edited",
     [](const std::string& f) { WriteFileBytes(f + "\\config\\site.cfg", "edited\r\n"); }, false},
    {"a file added to a folder not put back yet",
     [](const std::string& f) {
       WriteFileBytes(f + "\\english\\application\\parts\\new.dat", "new\r\n");
     },
     false},
    {"the manifest taken away", [](const std::string& f) { RemovePath(ManifestPath(f)); }, false},
};

class RestoreHalfWayTest : public StockFolderTest,
                           public ::testing::WithParamInterface<HalfWayCase> {};

// The restore, done as a rollback, ended while it took the first backup
// away (config~bu, half deleted; its folder put back, the other six
// folders' written files put back beside their whole backups).
TEST_P(RestoreHalfWayTest, IsFinishedOnlyWithWhatItProved) {
  WriteFileBytes(At("config\\site.cfg"), "site\r\n");
  WriteFileBytes(At("config\\b.dat"), "b\r\n");
  WriteFileBytes(At("english\\application\\parts\\a.dat"), "a\r\n");
  const FileTree original = SnapshotTree(folder_);
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  {
    const EndAtRemovalOf ended("b.dat");
    ASSERT_EQ(RestoreConfiguration(folder_).outcome, RestoreOutcome::kFailed);
  }
  ASSERT_EQ(InspectJournal(folder_).record.stage, JournalStage::kRestoring);
  ASSERT_TRUE(PathExists(At("config~bu\\b.dat")));
  ASSERT_FALSE(PathExists(At("config_bu")));
  ASSERT_TRUE(PathExists(At("english\\application_bu")));
  GetParam().make(folder_);
  const FileTree left = SnapshotTree(folder_);

  const LogCapture log;
  const RestoreResult next = RestoreConfiguration(folder_);
  if (GetParam().finished) {
    EXPECT_EQ(next.outcome, RestoreOutcome::kRestored) << next.reason << "\n" << log.text();
    EXPECT_EQ(SnapshotTree(folder_), original);
    EXPECT_FALSE(PathExists(JournalPath(folder_)));
  } else {
    EXPECT_EQ(next.outcome, RestoreOutcome::kFailed);
    EXPECT_NE(log.text().find("does not match the folders"), std::string::npos) << log.text();
    EXPECT_EQ(SnapshotTree(folder_), left);
  }
}

INSTANTIATE_TEST_SUITE_P(States, RestoreHalfWayTest, ::testing::ValuesIn(kHalfWay), ByCaseName());

}  // namespace
