// The names along the install folder's path that the run and --check
// refuse (run/state/preflight.h), and the run's refusal before it creates
// anything: its journal included.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "run/state/preflight.h"
#include "run/steps/config_manager.h"
#include "tests/common/run_fixture.h"

namespace {

struct NameCase {
  const char* text;
  Refusal refusal;
  const char* path;  // the path up to the refused name ("" for none)
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.text; }

const NameCase kNames[] = {
    {"C:\\Program Files\\Polyvance for NX", Refusal::kNone, ""},
    {"C:\\PV\\", Refusal::kNone, ""},
    {"\\\\server\\share\\PV", Refusal::kNone, ""},
    // "." and ".." are steps of the path, not names.
    {"C:\\plug-ins\\.\\PV", Refusal::kNone, ""},
    {"C:\\plug-ins\\..\\PV", Refusal::kNone, ""},
    // Device names, in any case, with any extension, blanks before it.
    {"C:\\CON", Refusal::kReservedName, "C:\\CON"},
    {"C:\\x\\con.txt\\PV", Refusal::kReservedName, "C:\\x\\con.txt"},
    {"C:\\Nul .dat\\PV", Refusal::kReservedName, "C:\\Nul .dat"},
    {"C:\\x\\Prn", Refusal::kReservedName, "C:\\x\\Prn"},
    {"C:\\aux.a.b", Refusal::kReservedName, "C:\\aux.a.b"},
    {"C:\\COM1", Refusal::kReservedName, "C:\\COM1"},
    {"C:\\lpt9\\PV", Refusal::kReservedName, "C:\\lpt9"},
    // Names that only begin like one.
    {"C:\\COM0", Refusal::kNone, ""},
    {"C:\\COM10", Refusal::kNone, ""},
    {"C:\\CONSOLE", Refusal::kNone, ""},
    {"C:\\AUXILIARY\\PV", Refusal::kNone, ""},
    {"C:\\LPT", Refusal::kNone, ""},
    {"C:\\x.CON", Refusal::kNone, ""},
    // A trailing dot or blank, which Windows drops.
    {"C:\\PV.", Refusal::kNameEndsInDotOrSpace, "C:\\PV."},
    {"C:\\plug-ins \\PV", Refusal::kNameEndsInDotOrSpace, "C:\\plug-ins "},
    {"C:\\a...\\PV", Refusal::kNameEndsInDotOrSpace, "C:\\a..."},
    {"C:\\.PV", Refusal::kNone, ""},
    // ソ (83 5C): its second byte is no separator, so "CON" after it is no
    // name of its own, and its name ends in the dot after it.
    {"C:\\x\\\x83\x5C"
     "CON",
     Refusal::kNone, ""},
    {"C:\\\x83\x5C.\\PV", Refusal::kNameEndsInDotOrSpace, "C:\\\x83\x5C."},
};

class FolderNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FolderNameTest, RefusedWhereWindowsWouldNotTakeTheName) {
  const NameCase& c = GetParam();
  const PreflightFinding finding = FindFolderNameRefusal(c.text);
  EXPECT_EQ(finding.refusal, c.refusal);
  EXPECT_EQ(finding.path, c.path);
  // The reason names the path it refuses.
  const std::string text = RefusalText(finding);
  EXPECT_EQ(text.empty(), c.refusal == Refusal::kNone) << text;
  EXPECT_EQ(text.rfind(c.path, 0), 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(Names, FolderNameTest, ::testing::ValuesIn(kNames));

// The run refuses such a folder before it takes its journal, as it refuses
// a path too long for what it composes below the folder: nothing is created
// beside or below it, and the log says why.
class RunRefusalTest : public ::testing::TestWithParam<const char*> {
 protected:
  LogCapture log_;
  TempDir temp_;
};

TEST_P(RunRefusalTest, NothingIsCreated) {
  const std::string folder = temp_ / GetParam();
#ifndef _WIN32
  // Windows makes no folder of such a name; the refusal needs none.
  WriteStockInstall(folder);
#endif
  const FileTree before = SnapshotTree(temp_.path());
  EXPECT_EQ(PerformRun(folder.c_str()), Outcome::kFailed);
  EXPECT_EQ(SnapshotTree(temp_.path()), before);
  EXPECT_EQ(log_.text(), RefusalText(FindFolderNameRefusal(folder)) + "\n");
  EXPECT_NE(log_.text().find(" has the name of a device") == std::string::npos,
            log_.text().find(" ends in a dot or a space") == std::string::npos)
      << log_.text();
}

INSTANTIATE_TEST_SUITE_P(Names, RunRefusalTest,
                         ::testing::Values("CON", "nul.txt\\PV", "PV ", "plug-ins.\\PV"));

// The backup's refusals are found by one walk over the configuration
// folders, in their order (config first); the files' own look for a link (under Wine a
// Unix link shows as the file it points to: only each file's LinkCount
// tells) is made on the file workers. The refusal is still the walk's
// first: a link to a file that comes before a link to a folder (which the
// listing marks) wins over it and the other way round, also behind a
// thousand plain files.
struct OrderCase {
  const char* name;
  const char* fileLink;    // a link to a file outside, or nullptr
  const char* folderLink;  // a link to a folder outside, or nullptr
  int plainFiles;          // plain files put in config first
  const char* refused;     // the path the refusal names
};

const OrderCase kOrders[] = {
    {"FileLinkFirst", "config\\note.txt", "english\\application\\more", 0, "config\\note.txt"},
    {"FolderLinkFirst", "english\\application\\note.txt", "config\\more", 0, "config\\more"},
    {"FileLinkAfterManyFiles", "english\\application\\note.txt", nullptr, 1100,
     "english\\application\\note.txt"},
    {"FileLinkAmongManyFiles", "config\\note.txt", "english\\application\\more", 1100,
     "config\\note.txt"},
};

class BackupRefusalOrderTest : public ::testing::TestWithParam<OrderCase> {
 protected:
  TempDir temp_;
};

TEST_P(BackupRefusalOrderTest, TheFirstLinkOfTheWalkIsTheRefusal) {
  const OrderCase& c = GetParam();
  const std::string folder = temp_ / "PV";
  WriteStockInstall(folder);
  for (int i = 0; i < c.plainFiles; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "\\config\\plain_%04d.ini", i);
    WriteFileBytes(folder + name, "plain\r\n");
  }
  const std::string outside = temp_ / "outside";
  WriteFileBytes(outside + "\\note.txt", "outside\r\n");
  MakeDirs(outside + "\\more");
  if (c.fileLink != nullptr) {
    ASSERT_TRUE(MakeSymbolicLink(outside + "\\note.txt", folder + "\\" + c.fileLink));
  }
  if (c.folderLink != nullptr) {
    ASSERT_TRUE(MakeSymbolicLink(outside + "\\more", folder + "\\" + c.folderLink));
  }
  const PreflightFinding finding = FindBackupRefusal(folder);
  EXPECT_EQ(finding.refusal, Refusal::kLinkInConfigFolder);
  EXPECT_EQ(finding.path, folder + "\\" + c.refused);
}

INSTANTIATE_TEST_SUITE_P(Orders, BackupRefusalOrderTest, ::testing::ValuesIn(kOrders),
                         ByCaseName());

}  // namespace
