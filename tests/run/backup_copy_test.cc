// The backup step's copies made on a pool of workers: each file copied and
// summed once, on the workers, leaving the same files, bytes, read-only
// marks and manifest as one copy after another; a file whose copy fails
// fails its folder's backup and leaves no partial copy; and no call of the
// seam is made a file but the copy itself.
#include "run/backup/backup_copy.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "support/install_layout.h"
#include "tests/common/faulty_platform.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/log_capture.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"

namespace {

// The real platform with `workers` file workers (a test platform has none)
// and every copy recorded, from any thread, under a mutex.
class PooledPlatform final : public ForwardingPlatform {
 public:
  explicit PooledPlatform(std::size_t workers)
      : ForwardingPlatform(Scope::kCurrent), workers_(workers) {}

  std::size_t FileWorkers() override { return workers_; }
  bool FlushesMayOverlap() override { return workers_ != 0; }
  using Platform::CopyChildFile;
  bool CopyChildFile(FileHandle from, FileHandle to, const std::string& name, bool flush,
                     CopiedFile* made) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++copies;
      if (std::this_thread::get_id() == caller_) ++copiesOnCaller;
      if (made == nullptr) ++copiesUnsummed;
    }
    if (name == failCopyOf) return false;
    return ForwardingPlatform::CopyChildFile(from, to, name, flush, made);
  }

  std::string failCopyOf;
  int copies = 0;
  int copiesOnCaller = 0;
  int copiesUnsummed = 0;

 private:
  const std::size_t workers_;
  const std::thread::id caller_ = std::this_thread::get_id();
  std::mutex mutex_;
};

// The stock install with many more files in the english application
// folder, spread over nested sub-folders, some read-only, one empty, one
// sub-folder empty: enough to keep four workers busy. One folder holds more
// files than a run takes, so that its files go in several full runs and a
// last short one, and the japanese one a few files beside a sub-folder, so
// that the runs of the seven copies share the backup's pool. The manifest's
// text runs past the piece it is written in.
FileTree LargerInstall() {
  FileTree tree = StockInstallTree();
  tree["english\\application\\empty"] = "<dir>";
  for (int n = 0; n < 1100; ++n) {
    tree["english\\application\\many\\item" + std::to_string(n)] = std::to_string(n % 13);
  }
  for (int n = 0; n < 5; ++n) {
    tree["japanese\\application\\j" + std::to_string(n) + ".dat"] = std::string(n, 'j');
    tree["japanese\\application\\sub\\j" + std::to_string(n) + ".dat"] = "sub";
  }
  for (int n = 0; n < 300; ++n) {
    const std::string folder =
        "english\\application\\data" + std::to_string(n % 7) + (n % 3 == 0 ? "\\deeper" : "");
    tree[folder + "\\file" + std::to_string(n) + ".dat"] =
        std::string(static_cast<std::size_t>(n * 37 % 9000), static_cast<char>('a' + n % 26));
  }
  tree["english\\application\\zero.dat"] = "";
  return tree;
}

// Below english\\application.
const std::vector<std::string> kReadOnly = {"data1\\file1.dat", "data3\\deeper\\file3.dat"};

// What a backup step's copies of `folder` (written from LargerInstall)
// left, made with `workers` file workers.
struct BackedUp {
  FileTree tree;                      // the whole install folder afterwards
  std::vector<bool> readOnly;         // the copies of kReadOnly
  std::string manifest;               // its bytes
  std::vector<ManifestEntry> reread;  // the _bu folders read anew
  int copies = 0;
  int copiesOnCaller = 0;
  int copiesUnsummed = 0;
  int filesReported = 0;
};

BackedUp BackUp(const std::string& folder, std::size_t workers) {
  WriteTree(folder, LargerInstall());
  for (const std::string& file : kReadOnly) {
    SetReadOnlyAttribute(folder + "\\english\\application\\" + file);
  }
  BackedUp result;
  {
    PooledPlatform platform(workers);
    BackupCopies backups(folder);
    for (const std::string& suffix : ConfigFolderSuffixes()) {
      EXPECT_TRUE(backups.CopyToPartial(suffix, [&] { ++result.filesReported; })) << suffix;
    }
    std::string checksum;
    EXPECT_TRUE(backups.NameProven(ConfigFolderSuffixes(), "0123456789abcdef", "d1-i2", &checksum));
    result.copies = platform.copies;
    result.copiesOnCaller = platform.copiesOnCaller;
    result.copiesUnsummed = platform.copiesUnsummed;
  }
  result.tree = SnapshotTree(folder);
  for (const std::string& file : kReadOnly) {
    result.readOnly.push_back(
        HasReadOnlyAttribute(folder + "\\english\\application" + kBackupSuffix + "\\" + file));
  }
  result.manifest = ReadFileBytes(ManifestPath(folder));
  std::string why;
  EXPECT_TRUE(DescribeTrees(folder, ConfigFolderSuffixes(), kBackupSuffix, &result.reread, &why))
      << why;
  return result;
}

std::size_t FilesIn(const FileTree& tree) {
  std::size_t files = 0;
  for (const auto& [path, bytes] : tree) files += bytes == "<dir>" ? 0 : 1;
  return files;
}

TEST(BackupCopyPool, SeveralWorkersLeaveWhatOneCopyAfterAnotherLeaves) {
  const TempDir temp;
  const BackedUp inOrder = BackUp(temp / "in order", 0);
  const BackedUp pooled = BackUp(temp / "pooled", 4);
  const std::size_t files = FilesIn(LargerInstall());

  // Every file copied once, summed as it was copied, on the workers (or,
  // without workers, on the caller's thread), and reported once.
  for (const BackedUp* backup : {&inOrder, &pooled}) {
    EXPECT_EQ(backup->copies, static_cast<int>(files));
    EXPECT_EQ(backup->copiesUnsummed, 0);
    EXPECT_EQ(backup->filesReported, static_cast<int>(files));
  }
  EXPECT_EQ(inOrder.copiesOnCaller, static_cast<int>(files));
  EXPECT_EQ(pooled.copiesOnCaller, 0);

  // The same folders, files and bytes, backups included, byte for byte.
  EXPECT_TRUE(pooled.tree == inOrder.tree);
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string live = suffix.substr(1) + "\\";
    const std::string backup = suffix.substr(1) + kBackupSuffix + "\\";
    std::size_t inBackup = 0;
    for (const auto& [path, bytes] : pooled.tree) {
      if (path.compare(0, backup.size(), backup) == 0) ++inBackup;
      if (path.compare(0, live.size(), live) != 0) continue;
      const auto copy = pooled.tree.find(backup + path.substr(live.size()));
      ASSERT_NE(copy, pooled.tree.end()) << path;
      EXPECT_EQ(copy->second, bytes) << path;
      --inBackup;
    }
    EXPECT_EQ(inBackup, 0u) << "more in the backup of " << suffix;
  }
  EXPECT_EQ(pooled.readOnly, std::vector<bool>(kReadOnly.size(), true));
  EXPECT_EQ(inOrder.readOnly, pooled.readOnly);

  // The manifest, made from the sums taken while copying, is byte for byte
  // the one a second reading of the backups makes.
  EXPECT_EQ(pooled.manifest, inOrder.manifest);
  Manifest reread;
  reread.runId = "0123456789abcdef";
  reread.folderIdentity = "d1-i2";
  reread.entries = pooled.reread;
  EXPECT_EQ(pooled.manifest, FormatManifest(reread));
}

TEST(BackupCopyPool, AFileWhoseCopyFailsFailsItsFolderAndLeavesNoPartialCopy) {
  // The failing file directly in the folder, and deep in a sub-folder.
  for (const char* failing : {"zero.dat", "file150.dat"}) {
    SCOPED_TRACE(failing);
    const TempDir temp;
    const std::string folder = temp / "inst";
    WriteTree(folder, LargerInstall());
    const FileTree before = SnapshotTree(folder);
    PooledPlatform platform(4);
    platform.failCopyOf = failing;
    LogCapture log;
    BackupCopies backups(folder);
    EXPECT_FALSE(backups.CopyToPartial("\\english\\application", [] {}));
    EXPECT_TRUE(SnapshotTree(folder) == before) << "a partial copy stayed";
    EXPECT_NE(log.text().find(std::string("failed to CopyFile ")), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Backup failed " + folder + "\\english\\application"),
              std::string::npos)
        << log.text();
  }
}

// A file costs one call of the seam, its copy: the listing carries its type
// and attributes, the copy its size and checksum, and nothing looks at it
// or reads it again. A sub-folder costs its opening, making and listing.
TEST(BackupCopyCalls, AFileCostsOneCallAndASubFolderAFewMore) {
  struct Case {
    const char* what;
    std::vector<std::string> added;  // below english\application
    std::map<std::string, long> extraCalls;
  };
  const std::vector<Case> cases = {
      {"one file", {"a.dat"}, {{"CopyChildFile", 1}}},
      {"ten files", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, {{"CopyChildFile", 10}}},
      {"a sub-folder of three files",
       {"sub\\a", "sub\\b", "sub\\c"},
       {{"CopyChildFile", 3},
        {"OpenChildFolder", 2},
        {"MakeChildFolder", 1},
        {"ListFolder", 1},
        {"CloseFile", 2}}},
  };
  const auto callsFor = [](const std::vector<std::string>& added) {
    const TempDir temp;
    const std::string folder = temp / "inst";
    FileTree tree = StockInstallTree();
    for (const std::string& name : added) tree["english\\application\\" + name] = "bytes";
    WriteTree(folder, tree);
    FaultyPlatform counting;
    BackupCopies backups(folder);
    for (const std::string& suffix : ConfigFolderSuffixes()) {
      EXPECT_TRUE(backups.CopyToPartial(suffix, [] {}));
    }
    std::string checksum;
    EXPECT_TRUE(backups.NameProven(ConfigFolderSuffixes(), "0123456789abcdef", "d1-i2", &checksum));
    std::map<std::string, long> calls;
    for (const std::string& call : counting.trace()) ++calls[call.substr(0, call.find(' '))];
    return calls;
  };
  const std::map<std::string, long> stock = callsFor({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, long> extra = callsFor(c.added);
    for (const auto& [name, count] : stock) {
      extra[name] -= count;
      if (extra[name] == 0) extra.erase(name);
    }
    EXPECT_EQ(extra, c.extraCalls);
  }
}

}  // namespace
