// "Configured" is what the folder proves, not what its markers suggest: one
// table of configured folders changed afterwards in the ways a repair, a
// person or a cleanup changes them, each asked with --check and then run
// through TarvikCmd as a child process. Neither changes anything; the run
// says "already applied" only where --check says configured. Then
// --restore on the same folder: it undoes the configuration wherever
// --check and the run named it as the way on, and nowhere they said it
// would not; where they said only what was proven (backups a manifest
// proves, the folders' files not read again), either may come.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "run/backup/backup_manifest.h"
#include "run/state/restore.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "tests/common/run_fixture.h"

namespace {

const char kEnglishSettings[] = "\\english\\settings\\orv_plugin.ini";
const char kEnglishHealer[] = "\\english\\dfa\\Polyvance_for_NX_Healer.dfa";

// The file `suffix` holds its _bu copy's bytes again.
void PutBack(const std::string& folder, const std::string& suffix) {
  const std::size_t slash = suffix.rfind('\\');
  WriteFileBytes(folder + suffix,
                 ReadFileBytes(folder + suffix.substr(0, slash) + "_bu" + suffix.substr(slash)));
}

void PutBackJapanesePass(const std::string& folder) {
  for (const PassFile& file : kPassFiles) PutBack(folder, "\\japanese" + PassFileSuffix(file));
}

// A file of the plug-in's own (no configuration writes it), as its backup
// holds it, and a file a user adds to an application folder.
const char kUserFile[] = "\\config\\nx_versions.txt";
const char kUserFileCopy[] = "\\config_bu\\nx_versions.txt";
const char kAddedFile[] = "\\english\\application\\notes.txt";

void EditBackupOfUserFile(const std::string& folder) {
  WriteFileBytes(folder + kUserFileCopy, ReadFileBytes(folder + kUserFile) + "NX2406\r\n");
}

void AddFile(const std::string& folder) { WriteFileBytes(folder + kAddedFile, "mine\r\n"); }

void RemoveBackups(const std::string& folder) {
  for (const std::string& suffix : ConfigFolderSuffixes()) RemoveTree(folder + suffix + "_bu");
}

// The manifest rewritten whole (its lines' count and checksum made anew),
// as a run elsewhere or another build would have written it.
void RewriteManifest(const std::string& folder, const std::function<void(Manifest*)>& change) {
  Manifest manifest;
  std::string checksum;
  std::string why;
  ASSERT_EQ(ReadManifest(folder, &manifest, &checksum, &why), ManifestRead::kRead) << why;
  change(&manifest);
  WriteFileBytes(ManifestPath(folder), FormatManifest(manifest));
}

const char kOtherStdVer[] = "QW5vdGhlclN0YW5kYXJkT2ZBbm90aGVyQ29tcGFueTAx=\r\n";

// config\StdVer of another standard, as a build made for it writes it.
void OtherStandard(const std::string& folder) {
  WriteFileBytes(folder + kStdVerFile, kOtherStdVer);
}

// The same, with the record of the run saying that is what it wrote, as a
// build made for that standard records it.
void OtherStandardRecorded(const std::string& folder) {
  OtherStandard(folder);
  RewriteManifest(folder, [](Manifest* m) {
    for (ManifestEntry& entry : m->written) {
      if (entry.path == kStdVerFile) {
        entry.size = sizeof kOtherStdVer - 1;
        entry.checksum = ChecksumOf(kOtherStdVer);
      }
    }
  });
}

// A configured folder whose manifest proves its backups: --check reads
// none of the folders' files again, so it says only what it proved.
const char kConfiguredProven[] =
    "Configured: the Tarvik configuration is applied; its _bu backups are there, proven by their "
    "manifest, and --restore compares the folders with them before it undoes it.\n";
// Without that manifest --check compares every file, as --restore does.
const char kConfiguredCompared[] =
    "Configured: the Tarvik configuration is applied; its _bu backups are there.\n";

const char kChanged[] =
    "Changed since the configuration: these files no longer hold what the Tarvik configuration "
    "wrote:\n";
const char kRestoreThenRun[] = "Next: TarvikCmd --restore, then run TarvikCmd again.\n";
const char kRefusedThenRun[] =
    "Next: --restore refuses while an edited or emptied file differs from what the configuration "
    "wrote: keep a copy of its edits, copy its _bu copy over it, then TarvikCmd --restore, then "
    "run TarvikCmd again.\n";

const std::string kPutBackSettings =
    std::string(kChanged) + "  english\\settings\\orv_plugin.ini (put back to its stock copy)\n" +
    kRestoreThenRun;
const char kEditedHealerLine[] = "  english\\dfa\\Polyvance_for_NX_Healer.dfa (edited)\n";
const std::string kEditedHealer = std::string(kChanged) + kEditedHealerLine + kRefusedThenRun;
// Without the record an edited file and a changed backup of it look alike:
// neither is proven, so --restore cannot undo it.
const char kBackupsUnproven[] =
    "Next: the _bu backups are not all there or not the configuration's, so --restore cannot "
    "undo it, and no run takes away backups it cannot prove (they may hold the only copy of a "
    "file): repair the plug-in, then TarvikCmd --check says what a run would do with them.\n";
// --restore compares the folders with their backups before it changes
// anything and refuses over what only the folders hold: what --check and
// the run say of it comes from the same comparison.
const char kRefusesOverAdded[] =
    "Configured: the Tarvik configuration is applied; its _bu backups are there, but --restore "
    "refuses to undo it: files were added or changed since the configuration (";
std::string RefusedOver(const std::string& listed) {
  return std::string(kRefusesOverAdded) + listed + ").\n";
}
std::string NextAfterRefusal(const std::string& listed) {
  return "Next: --restore refuses while files were added or changed since the configuration (" +
         listed +
         "): move what was added out of the folder and copy its _bu copy over what changed (keep "
         "a copy of each), then TarvikCmd --restore, then run TarvikCmd again.\n";
}
const std::string kOtherStandardOut =
    "Configured for another standard: config\\StdVer is not this build's (" TARVIK_STD_VER
    "); run TarvikCmd --restore first, then run TarvikCmd.\n";

std::string JapanesePassPutBack() {
  // Listed sorted by path.
  std::set<std::string> files;
  for (const PassFile& file : kPassFiles) files.insert("japanese" + PassFileSuffix(file));
  std::string text = kChanged;
  for (const std::string& file : files) text += "  " + file + " (put back to its stock copy)\n";
  return text + kRestoreThenRun;
}

// What --restore then does with the folder.
enum class Restore { kRestores, kRefuses, kNothingToRestore, kStops };

struct ConfiguredCase {
  const char* name;
  std::function<void(const std::string& folder)> prepare;
  int code;         // of --check and of the run
  std::string out;  // --check's whole stdout; "%F" the folder
  bool runApplied;  // the run says "already applied" (else it prints what --check does)
  Restore restore;
};

// What --check's answer (and the run's, which prints it) says of --restore:
// that it undoes the configuration, with nothing to do first; only what was
// proven (the backups, by their manifest) and that it compares the folders
// first; or that it does not undo it as the folder stands.
enum class Said { kUndoes, kComparesFirst, kDoesNot };

Said WhatIsSaid(const std::string& out) {
  if (out.find("--restore compares the folders with them before it undoes it.") !=
      std::string::npos) {
    return Said::kComparesFirst;
  }
  for (const char* offer :
       {"its _bu backups are there.\n", kRestoreThenRun, "run TarvikCmd --restore first"}) {
    if (out.find(offer) != std::string::npos) return Said::kUndoes;
  }
  return Said::kDoesNot;
}

int RestoreCode(Restore restore) {
  switch (restore) {
    case Restore::kRestores:
      return 0;
    case Restore::kRefuses:
      return 20;
    case Restore::kNothingToRestore:
      return 21;
    case Restore::kStops:
      break;
  }
  return 1;
}

void PrintTo(const ConfiguredCase& c, std::ostream* out) { *out << c.name; }

const ConfiguredCase kCases[] = {
    {"configured", Configure, 0, kConfiguredProven, true, Restore::kRestores},
    {"a rewritten file put back to its stock copy",
     [](const std::string& f) {
       Configure(f);
       PutBack(f, kEnglishSettings);
     },
     13, kPutBackSettings, false, Restore::kRestores},
    {"a whole pass put back",
     [](const std::string& f) {
       Configure(f);
       PutBackJapanesePass(f);
     },
     13, JapanesePassPutBack(), false, Restore::kRestores},
    {"a rewritten file emptied",
     [](const std::string& f) {
       Configure(f);
       WriteFileBytes(f + kEnglishHealer, "");
     },
     13,
     std::string(kChanged) + "  english\\dfa\\Polyvance_for_NX_Healer.dfa (emptied)\n" +
         kRefusedThenRun,
     false, Restore::kRefuses},
    {"a rewritten file edited",
     [](const std::string& f) {
       Configure(f);
       WriteFileBytes(f + kEnglishHealer, ReadFileBytes(f + kEnglishHealer) + "# mine\r\n");
     },
     13, kEditedHealer, false, Restore::kRefuses},
    {"a marker deleted",
     [](const std::string& f) {
       Configure(f);
       RemovePath(f + "\\japanese\\application\\system.ndr");
     },
     13,
     std::string(kChanged) + "  japanese\\application\\system.ndr (missing)\n" + kRestoreThenRun,
     false, Restore::kRestores},
    {"_bu deleted, the record kept",
     [](const std::string& f) {
       Configure(f);
       RemoveBackups(f);
     },
     0,
     "Configured: the Tarvik configuration is applied; its _bu backups are gone, so --restore "
     "cannot undo it.\n",
     true, Restore::kNothingToRestore},
    {"_bu deleted, the record kept, a file put back by hand afterwards",
     [](const std::string& f) {
       Configure(f);
       PutBack(f, kEnglishSettings);
       RemoveBackups(f);
     },
     13,
     std::string(kChanged) + "  english\\settings\\orv_plugin.ini (edited)\n" + kBackupsUnproven,
     false, Restore::kNothingToRestore},
    {"_bu and the manifest deleted",
     [](const std::string& f) {
       Configure(f);
       RemoveBackups(f);
       RemovePath(ManifestPath(f));
     },
     14,
     "Unproven: the markers say configured, but it cannot be proven: there is no _bu copy "
     "%F\\japanese\\settings_bu\\orv_plugin.ini to apply the rules to.\nNext: without the record "
     "of the run and without the _bu copies nothing can show what the configuration wrote: "
     "reinstall the plug-in, then run TarvikCmd again.\n",
     false, Restore::kNothingToRestore},
    // Without the record the rules applied to the _bu copies prove it.
    {"manifest deleted",
     [](const std::string& f) {
       Configure(f);
       RemovePath(ManifestPath(f));
     },
     0, kConfiguredCompared, true, Restore::kRestores},
    {"manifest deleted, a file put back",
     [](const std::string& f) {
       Configure(f);
       RemovePath(ManifestPath(f));
       PutBack(f, kEnglishSettings);
     },
     13, kPutBackSettings, false, Restore::kRestores},
    {"manifest deleted, a file edited",
     [](const std::string& f) {
       Configure(f);
       RemovePath(ManifestPath(f));
       WriteFileBytes(f + kEnglishHealer, ReadFileBytes(f + kEnglishHealer) + "# mine\r\n");
     },
     13, std::string(kChanged) + kEditedHealerLine + kBackupsUnproven, false, Restore::kRefuses},
    // A record of another folder is not this one's: its claims are not
    // believed either way, the rules decide.
    {"manifest of another folder whose record says a file changed",
     [](const std::string& f) {
       Configure(f);
       RewriteManifest(f, [](Manifest* m) {
         m->folderIdentity = "d1-i1";
         m->written.front().checksum ^= 1;
       });
     },
     0, kConfiguredCompared, true, Restore::kRestores},
    {"manifest of another folder, a file put back",
     [](const std::string& f) {
       Configure(f);
       PutBack(f, kEnglishSettings);
       RewriteManifest(f, [&f](Manifest* m) {
         m->folderIdentity = "d1-i1";
         for (ManifestEntry& entry : m->written) {
           if (entry.path == kEnglishSettings) {
             const std::string bytes = ReadFileBytes(f + kEnglishSettings);
             entry.size = bytes.size();
             entry.checksum = ChecksumOf(bytes);
           }
         }
       });
     },
     13, kPutBackSettings, false, Restore::kRestores},
    {"configured for another standard",
     [](const std::string& f) {
       Configure(f);
       OtherStandardRecorded(f);
     },
     15, kOtherStandardOut, false, Restore::kRestores},
    {"configured for another standard by an earlier version",
     [](const std::string& f) {
       Configure(f);
       OtherStandard(f);
       RemovePath(ManifestPath(f));
     },
     15, kOtherStandardOut, false, Restore::kRestores},
    // --restore compares the folders with their backups and refuses over
    // what only the folders hold: a file or folder added, or (where no
    // manifest of this folder proves the backups) a backup edited, which
    // nothing but that comparison shows.
    {"a file added to an application folder",
     [](const std::string& f) {
       Configure(f);
       AddFile(f);
     },
     0, RefusedOver("english\\application\\notes.txt (added)"), true, Restore::kRefuses},
    {"a folder added to a configuration folder",
     [](const std::string& f) {
       Configure(f);
       MakeDirs(f + "\\japanese\\dfa\\mine");
     },
     0, RefusedOver("japanese\\dfa\\mine\\ (added folder)"), true, Restore::kRefuses},
    // A file changed in place is --restore's own comparison to find: a
    // folder whose manifest proves its backups is not read again by
    // --check, which then says only what it proved.
    {"a file of the plug-in's own edited",
     [](const std::string& f) {
       Configure(f);
       WriteFileBytes(f + kUserFile, ReadFileBytes(f + kUserFile) + "NX2406\r\n");
     },
     0, kConfiguredProven, true, Restore::kRefuses},
    {"two files added",
     [](const std::string& f) {
       Configure(f);
       AddFile(f);
       WriteFileBytes(f + "\\config\\mine.txt", "mine\r\n");
     },
     0, RefusedOver("config\\mine.txt (added) and 1 more"), true, Restore::kRefuses},
    {"manifest deleted, a backup edited",
     [](const std::string& f) {
       Configure(f);
       RemovePath(ManifestPath(f));
       EditBackupOfUserFile(f);
     },
     0, RefusedOver("config\\nx_versions.txt (changed)"), true, Restore::kRefuses},
    {"manifest of another folder, a backup edited",
     [](const std::string& f) {
       Configure(f);
       EditBackupOfUserFile(f);
       RewriteManifest(f, [](Manifest* m) { m->folderIdentity = "d1-i1"; });
     },
     0, RefusedOver("config\\nx_versions.txt (changed)"), true, Restore::kRefuses},
    {"a rewritten file put back, a file added",
     [](const std::string& f) {
       Configure(f);
       PutBack(f, kEnglishSettings);
       AddFile(f);
     },
     13,
     std::string(kChanged) + "  english\\settings\\orv_plugin.ini (put back to its stock copy)\n" +
         NextAfterRefusal("english\\application\\notes.txt (added)"),
     false, Restore::kRefuses},
    {"a rewritten file edited, a folder added",
     [](const std::string& f) {
       Configure(f);
       WriteFileBytes(f + kEnglishHealer, ReadFileBytes(f + kEnglishHealer) + "# mine\r\n");
       MakeDirs(f + "\\japanese\\dfa\\mine");
     },
     13,
     std::string(kChanged) + kEditedHealerLine +
         NextAfterRefusal("english\\dfa\\Polyvance_for_NX_Healer.dfa (changed) and 1 more"),
     false, Restore::kRefuses},
    {"manifest deleted, a file put back, a backup edited",
     [](const std::string& f) {
       Configure(f);
       RemovePath(ManifestPath(f));
       PutBack(f, kEnglishSettings);
       EditBackupOfUserFile(f);
     },
     13,
     std::string(kChanged) + "  english\\settings\\orv_plugin.ini (put back to its stock copy)\n" +
         NextAfterRefusal("config\\nx_versions.txt (changed)"),
     false, Restore::kRefuses},
    {"configured for another standard, a file added",
     [](const std::string& f) {
       Configure(f);
       OtherStandard(f);
       RemovePath(ManifestPath(f));
       AddFile(f);
     },
     15,
     "Configured for another standard: config\\StdVer is not this build's (" TARVIK_STD_VER ").\n" +
         NextAfterRefusal("english\\application\\notes.txt (added)"),
     false, Restore::kRefuses},
    {"a configuration folder deleted",
     [](const std::string& f) {
       Configure(f);
       RemoveTree(f + "\\english\\settings");
     },
     13,
     std::string(kChanged) +
         "  english\\settings\\orv_plugin.ini (missing)\nNext: --restore cannot undo it now (no "
         "folder %F\\english\\settings beside its backup): once that is dealt with, TarvikCmd "
         "--check says what --restore would do.\n",
     false, Restore::kStops},
    {"configured for another standard, _bu deleted",
     [](const std::string& f) {
       Configure(f);
       OtherStandardRecorded(f);
       RemoveBackups(f);
     },
     15,
     "Configured for another standard: config\\StdVer is not this build's (" TARVIK_STD_VER ").\n" +
         std::string(kBackupsUnproven),
     false, Restore::kNothingToRestore},
};

class ConfiguredStateTest : public StockFolderTest,
                            public ::testing::WithParamInterface<ConfiguredCase> {
 protected:
  ProcessEnv skip_{"TARVIKEXE_SKIP_JPN", nullptr};
  ProcessEnv log_{"TARVIKEXE_WRITE_LOG", nullptr};
};

TEST_P(ConfiguredStateTest, CheckAndRunTellWhatTheFolderProves) {
  const ConfiguredCase& c = GetParam();
  c.prepare(folder_);
  ASSERT_FALSE(HasFailure());
  const FileTree before = SnapshotTree(folder_);
  const CmdResult check = RunTarvikCmd({"--check", folder_});
  EXPECT_EQ(check.exitCode, c.code) << check.out << check.err;
  EXPECT_EQ(check.out, WithFolder(c.out, folder_));
  EXPECT_EQ(check.err, "");
  const CmdResult run = RunTarvikCmd({folder_});
  EXPECT_EQ(run.exitCode, c.code) << run.out << run.err;
  EXPECT_EQ(run.out, c.runApplied ? "Tarvik configuration is already applied.\n" : check.out);
  EXPECT_EQ(SnapshotTree(folder_), before);
  // What they said of --restore is what it does.
  const CmdResult restore = RunTarvikCmd({"--restore", folder_});
  EXPECT_EQ(restore.exitCode, RestoreCode(c.restore)) << restore.out << restore.err;
  const Said said = WhatIsSaid(check.out);
  if (said != Said::kComparesFirst) {
    EXPECT_EQ(said == Said::kUndoes, c.restore == Restore::kRestores) << check.out;
  }
  if (c.restore != Restore::kRestores) {
    EXPECT_EQ(SnapshotTree(folder_), before);
  }
}

INSTANTIATE_TEST_SUITE_P(States, ConfiguredStateTest, ::testing::ValuesIn(kCases), ByCaseName());

// The run's own status for a folder configured for another standard (what
// the dialog and a run after a recovery end with) names --restore as the
// way on only where --restore then undoes it.
TEST_F(ConfiguredStateTest, TheRunsStatusNamesRestoreOnlyWhereItUndoesIt) {
  const struct {
    const char* name;
    bool addFile;
    const char* next;
    RestoreOutcome restore;
  } cases[] = {
      {"configured for another standard", false,
       "run TarvikCmd --restore first, then run TarvikCmd", RestoreOutcome::kRestored},
      {"a file added since", true,
       "TarvikCmd --check says what stands in the way of --restore, which undoes it",
       RestoreOutcome::kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string folder = temp / "Polyvance for NX";
    WriteStockInstall(folder);
    Configure(folder);
    OtherStandardRecorded(folder);
    if (c.addFile) AddFile(folder);
    const RunEnd end = PerformRunWithStatus(folder.c_str());
    EXPECT_EQ(end.status.code(), StatusCode::kRefused) << end.status.Text();
    EXPECT_EQ(end.status.next(), c.next);
    EXPECT_EQ(RestoreConfiguration(folder).outcome, c.restore);
  }
}

// A pass the skip switch skipped is configured as the run left it: the
// record says so, and without it the rules accept its unchanged files
// while the switch is still set (a run now would skip it too).
TEST_F(ConfiguredStateTest, ASkippedPassIsConfiguredAsTheRunLeftIt) {
  {
    ProcessEnv skip("TARVIKEXE_SKIP_JPN", "1");
    Configure(folder_);
    EXPECT_EQ(RunTarvikCmd({"--check", folder_}).out, kConfiguredProven);
  }
  // By the record, whatever the switch says now.
  EXPECT_EQ(RunTarvikCmd({"--check", folder_}).out, kConfiguredProven);
  RemovePath(ManifestPath(folder_));
  {
    ProcessEnv skip("TARVIKEXE_SKIP_JPN", "1");
    EXPECT_EQ(RunTarvikCmd({"--check", folder_}).out, kConfiguredCompared);
  }
  // Without the record and the switch, a run now would rewrite them.
  const CmdResult unskipped = RunTarvikCmd({"--check", folder_});
  EXPECT_EQ(unskipped.exitCode, 13);
  EXPECT_EQ(unskipped.out, JapanesePassPutBack());
}

}  // namespace
