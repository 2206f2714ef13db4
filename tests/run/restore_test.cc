// What --restore makes of the changes a folder may see after its
// configuration: the tool's own files and deleted files are put back, and
// anything that exists only in the current folders makes it refuse. One
// table, in-process.
#include "run/restore.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "run/config_manager.h"
#include "run/run_journal.h"
#include "tests/common/run_fixture.h"

namespace {

struct AfterCase {
  const char* name;
  std::function<void(const std::string& folder)> change;
  std::vector<std::string> refused;  // empty: the restore must succeed
};

void PrintTo(const AfterCase& c, std::ostream* out) { *out << c.name; }

const AfterCase kAfterCases[] = {
    {"nothing", [](const std::string&) {}, {}},
    {"a user file deleted",
     [](const std::string& f) { RemovePath(f + "\\config\\nx_versions.txt"); },
     {}},
    {"a rewritten configuration file edited",
     [](const std::string& f) {
       WriteFileBytes(f + "\\english\\settings\\orv_plugin.ini", "[edited]\r\n");
     },
     {}},
    {"a marker removed", [](const std::string& f) { RemovePath(f + "\\config\\StdVer"); }, {}},
    {"a file added deep down",
     [](const std::string& f) {
       WriteFileBytes(
           f + "\\japanese\\application\\\x83\x65\x83\x93\x83\x76\x83\x8C\x81\x5B\x83\x67"
               "\\new.txt",
           "x");
     },
     {"japanese\\application\\\x83\x65\x83\x93\x83\x76\x83\x8C\x81\x5B\x83\x67\\new.txt (added)"}},
    {"same size, other bytes",
     [](const std::string& f) {
       std::string bytes = ReadFileBytes(f + "\\config\\nx_versions.txt");
       bytes[0] = bytes[0] == 'X' ? 'Y' : 'X';
       WriteFileBytes(f + "\\config\\nx_versions.txt", bytes);
     },
     {"config\\nx_versions.txt (changed)"}},
    {"an empty folder added",
     [](const std::string& f) { MakeDirs(f + "\\english\\dfa\\mine"); },
     {"english\\dfa\\mine\\ (added folder)"}},
    {"a file beside the markers",
     [](const std::string& f) {
       WriteFileBytes(f + "\\english\\application\\system.ndr.bak", "b");
     },
     {"english\\application\\system.ndr.bak (added)"}},
};

class RestoreAfterChangeTest : public StockFolderTest,
                               public ::testing::WithParamInterface<AfterCase> {};

TEST_P(RestoreAfterChangeTest, PutsBackOrRefusesWithTheList) {
  const FileTree original = SnapshotTree(folder_);
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  GetParam().change(folder_);
  const FileTree changed = SnapshotTree(folder_);
  const RestoreResult result = RestoreConfiguration(folder_);
  if (GetParam().refused.empty()) {
    EXPECT_EQ(result.outcome, RestoreOutcome::kRestored) << result.reason;
    EXPECT_EQ(SnapshotTree(folder_), original);
  } else {
    EXPECT_EQ(result.outcome, RestoreOutcome::kRefused) << result.reason;
    EXPECT_EQ(result.changes, GetParam().refused);
    EXPECT_EQ(SnapshotTree(folder_), changed);
  }
  EXPECT_FALSE(PathExists(JournalPath(folder_)));
}

INSTANTIATE_TEST_SUITE_P(Changes, RestoreAfterChangeTest, ::testing::ValuesIn(kAfterCases),
                         [](const ::testing::TestParamInfo<AfterCase>& p) {
                           std::string name;
                           for (const char* c = p.param.name; *c != '\0'; ++c) {
                             name += (*c >= 'a' && *c <= 'z') ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
