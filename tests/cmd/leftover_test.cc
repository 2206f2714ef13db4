// What earlier runs (or hands) left in a folder, each leftover state made
// by the test itself, asked with --check and then run through TarvikCmd as
// a child process: the run deals with what it proves its own and redundant
// (takes it away, or puts a copy back), sets aside what it cannot prove,
// and refuses the rest with nothing changed; --check says beforehand what
// the run will do.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "run/backup/backup_manifest.h"
#include "support/install_layout.h"
#include "tests/common/run_fixture.h"

namespace {

const char kHealer[] = "english\\dfa\\Polyvance_for_NX_Healer.dfa";
const char kSetAside[] = ".set-aside-";

// The configured bytes of a rewritten file, as a run on the stock folder
// writes it.
std::string ConfiguredBytes(const std::string& relative) {
  return ExpectedConfiguredFiles(false).at(relative);
}

// A configured folder that a repair of the plug-in has put back: every
// stock file written anew over it (the markers a run writes stay).
void RepairedAfterConfiguration(const std::string& f) {
  Configure(f);
  WriteStockInstall(f);
}

enum class After {
  kConfigured,  // configured as a run on the stock folder configures it
  kUnchanged,   // nothing changed
};

struct LeftoverCase {
  const char* name;
  std::function<void(const std::string& folder)> prepare;  // after the stock folder is written
  int checkCode;
  const char* foreseen;  // in --check's stdout ("" for no "Leftover:" line); "%F" the folder
  int runCode;
  const char* done;  // in the run's stdout ("" for no "Leftover:" line)
  After after;
  // The leftover, relative, that ends set aside beside itself with what it
  // held ("" for none).
  const char* setAside;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }

const LeftoverCase kCases[] = {
    // The backups of this folder's configuration, where a repair put its
    // files back: redundant, taken away, and the run configures afresh.
    {"repaired over a configured folder", RepairedAfterConfiguration, 10,
     "Leftover: the next run takes away the _bu backups and %F\\tarvik-backup.manifest: the "
     "backups are this folder's",
     0, "Leftover: took away the _bu backups and ", After::kConfigured, ""},
    {"repaired, the markers gone too",
     [](const std::string& f) {
       RepairedAfterConfiguration(f);
       RemovePath(f + kStdVerFile);
       for (const Language& language : kLanguages) RemovePath(f + NdrFileSuffix(language));
     },
     10, "Leftover: the next run takes away the _bu backups", 0,
     "Leftover: took away the _bu backups", After::kConfigured, ""},
    // A file added since: the folders are no longer what the backups hold,
    // so taking them away could lose nothing, but does not prove it either.
    {"repaired, a file added since",
     [](const std::string& f) {
       RepairedAfterConfiguration(f);
       WriteFileBytes(f + "\\english\\application\\notes.txt", "mine\r\n");
     },
     13, "", 13, "", After::kUnchanged, ""},
    // Backups under another folder's manifest are not this folder's.
    {"repaired, the manifest of another folder",
     [](const std::string& f) {
       RepairedAfterConfiguration(f);
       Manifest manifest;
       std::string checksum;
       std::string why;
       ASSERT_EQ(ReadManifest(f, &manifest, &checksum, &why), ManifestRead::kRead) << why;
       manifest.folderIdentity = "d1-i1";
       WriteFileBytes(ManifestPath(f), FormatManifest(manifest));
     },
     13, "", 13, "", After::kUnchanged, ""},
    {"repaired, a backup changed since",
     [](const std::string& f) {
       RepairedAfterConfiguration(f);
       WriteFileBytes(f + "\\english\\settings_bu\\orv_plugin.ini", "[OTHER]\r\n");
       WriteFileBytes(f + "\\english\\settings\\orv_plugin.ini", "[OTHER]\r\n");
     },
     13, "", 13, "", After::kUnchanged, ""},
    // A partial copy no journal names: kept under a name that says so.
    {"partial config~bu",
     [](const std::string& f) {
       MakeDirs(f + "\\config~bu");
       WriteFileBytes(f + "\\config~bu\\half.txt", "half\r\n");
     },
     10,
     "Leftover: the next run sets aside %F\\config~bu (as %F\\config~bu.set-aside-<its run id>)", 0,
     "Leftover: set aside %F\\config~bu as %F\\config~bu.set-aside-", After::kConfigured,
     "config~bu"},
    {"partial japanese dfa~bu", [](const std::string& f) { MakeDirs(f + "\\japanese\\dfa~bu"); },
     10, "Leftover: the next run sets aside %F\\japanese\\dfa~bu", 0,
     "Leftover: set aside %F\\japanese\\dfa~bu as %F\\japanese\\dfa~bu.set-aside-",
     After::kConfigured, "japanese\\dfa~bu"},
    // Beside a configuration: set aside by the run, which then finds the
    // folder configured; beside one that is not whole, left as the rest.
    {"configured, a partial config~bu",
     [](const std::string& f) {
       Configure(f);
       MakeDirs(f + "\\config~bu");
     },
     0, "Leftover: the next run sets aside %F\\config~bu", 0,
     "Leftover: set aside %F\\config~bu as", After::kConfigured, "config~bu"},
    {"changed since the configuration, a partial config~bu",
     [](const std::string& f) {
       Configure(f);
       WriteFileBytes(f + "\\" + kHealer, "mine\r\n");
       MakeDirs(f + "\\config~bu");
     },
     13, "", 13, "", After::kUnchanged, ""},
    // The copies a rewrite leaves.
    {"_cp copy holding the file's bytes",
     [](const std::string& f) {
       WriteFileBytes(f + "\\" + kHealer + "_cp", ReadFileBytes(f + "\\" + kHealer));
     },
     10, "Leftover: the next run removes %F\\english\\dfa\\Polyvance_for_NX_Healer.dfa_cp", 0,
     "Leftover: removed %F\\english\\dfa\\Polyvance_for_NX_Healer.dfa_cp", After::kConfigured, ""},
    {"_cp copy beside a rewrite cut short",
     [](const std::string& f) {
       const std::string file = f + "\\" + kHealer;
       WriteFileBytes(file + "_cp", ReadFileBytes(file));
       const std::string configured = ConfiguredBytes(kHealer);
       WriteFileBytes(file, configured.substr(0, configured.size() / 2));
     },
     12, "Leftover: the next run puts %F\\english\\dfa\\Polyvance_for_NX_Healer.dfa_cp back", 0,
     "Leftover: put %F\\english\\dfa\\Polyvance_for_NX_Healer.dfa_cp back as", After::kConfigured,
     ""},
    {"_cp copy beside its whole rewrite",
     [](const std::string& f) {
       const std::string file = f + "\\" + kHealer;
       WriteFileBytes(file + "_cp", ReadFileBytes(file));
       WriteFileBytes(file, ConfiguredBytes(kHealer));
     },
     12, "Leftover: the next run puts", 0, "Leftover: put ", After::kConfigured, ""},
    {"_cp copy beside an empty rewrite",
     [](const std::string& f) {
       const std::string file = f + "\\" + kHealer;
       WriteFileBytes(file + "_cp", ReadFileBytes(file));
       WriteFileBytes(file, "");
     },
     12, "Leftover: the next run puts", 0, "Leftover: put ", After::kConfigured, ""},
    {"_cp copy, its file gone",
     [](const std::string& f) {
       const std::string file = f + "\\" + kHealer;
       WriteFileBytes(file + "_cp", ReadFileBytes(file));
       RemovePath(file);
     },
     12, "Leftover: the next run puts", 0, "Leftover: put ", After::kConfigured, ""},
    // Not the tool's: an edited copy, and a file that is no rewrite of it.
    {"_cp copy edited",
     [](const std::string& f) { WriteFileBytes(f + "\\" + kHealer + "_cp", "earlier\r\n"); }, 11,
     "", 1, "", After::kUnchanged, ""},
    {"_cp copy beside a rewrite edited afterwards",
     [](const std::string& f) {
       const std::string file = f + "\\" + kHealer;
       WriteFileBytes(file + "_cp", ReadFileBytes(file));
       WriteFileBytes(file, ConfiguredBytes(kHealer) + "# mine\r\n");
     },
     11, "", 1, "", After::kUnchanged, ""},
    // A link at the copy's name is never followed, moved nor removed.
    {"_cp copy that is a link",
     [](const std::string& f) {
       WriteFileBytes(f + "_outside\\copy.dfa", ReadFileBytes(f + "\\" + kHealer));
       ASSERT_TRUE(MakeSymbolicLink(f + "_outside\\copy.dfa", f + "\\" + kHealer + "_cp"));
     },
     11, "", 1, "", After::kUnchanged, ""},
    // A manifest alone may be the only record of an earlier configuration.
    {"manifest alone",
     [](const std::string& f) { WriteFileBytes(ManifestPath(f), "Tarvik backup manifest 1\r\n"); },
     10,
     "Leftover: the next run sets aside %F\\tarvik-backup.manifest (as "
     "%F\\tarvik-backup.manifest.set-aside-<its run id>)",
     0, "Leftover: set aside %F\\tarvik-backup.manifest as", After::kConfigured,
     "tarvik-backup.manifest"},
};

class LeftoverTest : public StockFolderTest, public ::testing::WithParamInterface<LeftoverCase> {
 protected:
  ProcessEnv skip_{"TARVIKEXE_SKIP_JPN", nullptr};
  ProcessEnv log_{"TARVIKEXE_WRITE_LOG", nullptr};
};

// The tree without what was set aside, and what was set aside of
// `relative` under its own name again.
FileTree WithoutSetAside(const FileTree& tree, const std::string& relative, FileTree* setAside) {
  FileTree rest;
  for (const auto& [path, bytes] : tree) {
    const std::size_t at = path.find(kSetAside);
    if (at == std::string::npos) {
      rest[path] = bytes;
      continue;
    }
    const std::size_t end = path.find('\\', at);
    if (path.compare(0, at, relative) == 0) {
      (*setAside)[relative + (end == std::string::npos ? "" : path.substr(end))] = bytes;
    }
  }
  return rest;
}

TEST_P(LeftoverTest, CheckForeseesWhatTheRunDoes) {
  const LeftoverCase& c = GetParam();
  c.prepare(folder_);
  ASSERT_FALSE(HasFailure());
  const FileTree before = SnapshotTree(folder_);

  const CmdResult check = RunTarvikCmd({"--check", folder_});
  EXPECT_EQ(check.exitCode, c.checkCode) << check.out << check.err;
  if (*c.foreseen != '\0') {
    EXPECT_NE(check.out.find(WithFolder(c.foreseen, folder_)), std::string::npos) << check.out;
  } else {
    EXPECT_EQ(check.out.find("Leftover:"), std::string::npos) << check.out;
  }
  // --check changes nothing.
  ASSERT_EQ(SnapshotTree(folder_), before);

  const CmdResult run = RunTarvikCmd({folder_});
  EXPECT_EQ(run.exitCode, c.runCode) << run.out << run.err;
  if (*c.done != '\0') {
    EXPECT_NE(run.out.find(WithFolder(c.done, folder_)), std::string::npos) << run.out;
  } else {
    EXPECT_EQ(run.out.find("Leftover:"), std::string::npos) << run.out;
  }
  // No "delete it by hand" anywhere.
  EXPECT_EQ((check.out + check.err + run.out + run.err).find("delete"), std::string::npos)
      << check.out << check.err << run.out << run.err;

  const FileTree after = SnapshotTree(folder_);
  FileTree setAside;
  const FileTree rest = WithoutSetAside(after, c.setAside, &setAside);
  if (*c.setAside != '\0') {
    EXPECT_FALSE(setAside.empty()) << c.setAside << " was not set aside";
    EXPECT_EQ(setAside, Below(before, c.setAside));
  } else {
    EXPECT_TRUE(setAside.empty());
  }
  switch (c.after) {
    case After::kUnchanged:
      EXPECT_EQ(after, before);
      // Nothing outside the folder either (a link's target).
      if (PathExists(folder_ + "_outside\\copy.dfa")) {
        EXPECT_EQ(ReadFileBytes(folder_ + "_outside\\copy.dfa"),
                  ReadFileBytes(folder_ + "\\" + kHealer));
      }
      break;
    case After::kConfigured: {
      const std::string reference = temp_ / "reference";
      WriteStockInstall(reference);
      Configure(reference);
      EXPECT_EQ(rest, SnapshotTree(reference));
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(States, LeftoverTest, ::testing::ValuesIn(kCases), ByCaseName());

}  // namespace
