// The backup manifest's own pieces: a checksum that does not depend on how
// a file is read in pieces but sees every byte and the length; a text that
// reads back as written and accepts nothing that names a path outside the
// seven backups.
#include "run/backup/backup_manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/faulty_platform.h"
#include "tests/common/test_util.h"

namespace {

TEST(BackupManifestChecksum, IsTheSameInAnyPiecesAndSeesEveryByteAndTheLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7 + 3);
  const std::uint64_t whole = ChecksumOf(bytes);
  for (const std::size_t first : {0u, 1u, 5u, 7u, 8u, 9u, 15u, 64u, 299u}) {
    for (const std::size_t second : {1u, 3u, 8u, 13u}) {
      Checksum pieces;
      std::size_t at = 0;
      pieces.Add(bytes.data(), first);
      at = first;
      while (at < bytes.size()) {
        const std::size_t size = std::min(second, bytes.size() - at);
        pieces.Add(bytes.data() + at, size);
        at += size;
      }
      EXPECT_EQ(pieces.Value(), whole) << first << " then " << second;
    }
  }
  std::string changed = bytes;
  changed[150] = static_cast<char>(changed[150] ^ 1);
  EXPECT_NE(ChecksumOf(changed), whole);
  // Trailing zero bytes, in a word or after it, are not nothing.
  EXPECT_NE(ChecksumOf("a"), ChecksumOf(std::string("a\0", 2)));
  EXPECT_NE(ChecksumOf(std::string(8, '\0')), ChecksumOf(std::string(16, '\0')));
  EXPECT_EQ(ChecksumText(0x0123456789abcdefull), "0123456789abcdef");
}

// A manifest written by one version of the tool is proven by the next:
// the checksum's values never change (worked out by hand from its
// definition: FNV-style over little-endian 64-bit words, the bytes of a
// last short word one by one, then the length).
TEST(BackupManifestChecksum, KeepsItsValuesAcrossVersions) {
  std::string bytes;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  }
  bytes += "tail";
  const struct {
    std::string bytes;
    const char* checksum;
  } cases[] = {
      {"", "af63bd4c8601b7df"},
      {"a", "089be307b544f397"},
      {"StdVer\r\n", "ecb900cbbbbdb17e"},
      {bytes, "39381081788b5f45"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChecksumText(ChecksumOf(c.bytes)), c.checksum) << c.bytes.size() << " bytes";
  }
}

// A completed manifest of a run: two backups' entries and two records.
Manifest CompletedManifest() {
  Manifest manifest;
  manifest.runId = "0123456789abcdef";
  manifest.folderIdentity = "d803-i1234";
  manifest.entries.resize(3);
  manifest.entries[0].path = "\\english\\dfa_bu\\Polyvance_for_NX_Checker.dfa";
  manifest.entries[0].size = 12345;
  manifest.entries[0].checksum = 0xfedcba9876543210ull;
  manifest.entries[1].path = "\\config_bu";
  manifest.entries[1].kind = ManifestEntry::Kind::kFolder;
  manifest.entries[2].path = "\\japanese\\application_bu\\\x83\x65\x83\x93\\a file.txt";
  manifest.completed = true;
  manifest.written.resize(2);
  manifest.written[0].path = "\\english\\application\\system.ndr";
  manifest.written[0].size = 7;
  manifest.written[0].checksum = 0x1111222233334444ull;
  manifest.written[1].path = "\\config\\StdVer";
  manifest.written[1].size = 6;
  manifest.written[1].checksum = 0xecb900cbbbbdb17eull;
  return manifest;
}

TEST(BackupManifestText, ReadsBackAsWrittenSortedByPath) {
  const Manifest manifest = CompletedManifest();
  const std::string bytes = FormatManifest(manifest);
  const std::string body =
      "Tarvik backup manifest 2\r\nrun: 0123456789abcdef\r\ninstall: d803-i1234\r\n"
      "folder: \\config_bu\r\nfile: 12345 fedcba9876543210 "
      "\\english\\dfa_bu\\Polyvance_for_NX_Checker.dfa\r\nfile: 0 0000000000000000 "
      "\\japanese\\application_bu\\\x83\x65\x83\x93\\a file.txt\r\n"
      "written: 6 ecb900cbbbbdb17e \\config\\StdVer\r\n"
      "written: 7 1111222233334444 \\english\\application\\system.ndr\r\n";
  EXPECT_EQ(bytes, body + "lines: 8 " + ChecksumText(ChecksumOf(body)) + "\r\nend\r\n");
  Manifest read;
  std::string why;
  ASSERT_TRUE(ParseManifest(bytes, &read, &why)) << why;
  EXPECT_EQ(read.runId, manifest.runId);
  EXPECT_EQ(read.folderIdentity, manifest.folderIdentity);
  EXPECT_TRUE(read.completed);
  ASSERT_EQ(read.entries.size(), 3u);
  EXPECT_EQ(read.entries[0].path, "\\config_bu");
  EXPECT_EQ(read.entries[1].path, manifest.entries[0].path);
  EXPECT_EQ(read.entries[1].size, 12345u);
  EXPECT_EQ(read.entries[1].checksum, 0xfedcba9876543210ull);
  EXPECT_EQ(read.entries[2].path, manifest.entries[2].path);
  EXPECT_TRUE(ManifestDifferences(manifest.entries, read.entries).empty());
  ASSERT_EQ(read.written.size(), 2u);
  EXPECT_EQ(read.written[0].path, "\\config\\StdVer");
  EXPECT_EQ(read.written[0].checksum, 0xecb900cbbbbdb17eull);
  EXPECT_EQ(read.written[1].path, "\\english\\application\\system.ndr");
  EXPECT_EQ(read.written[1].size, 7u);
  EXPECT_EQ(FormatManifest(read), bytes);

  // Before the run has ended: no records, not completed.
  Manifest open = manifest;
  open.completed = false;
  ASSERT_TRUE(ParseManifest(FormatManifest(open), &read, &why)) << why;
  EXPECT_FALSE(read.completed);
  EXPECT_TRUE(read.written.empty());
  EXPECT_EQ(read.entries.size(), 3u);
}

// Backups made by an earlier version keep their proof: bound to no start
// and no folder, recording nothing the run wrote.
TEST(BackupManifestText, ReadsTheEarlierVersion) {
  const std::string bytes =
      "Tarvik backup manifest 1\r\nfolder: \\config_bu\r\n"
      "file: 3 0123456789abcdef \\config_bu\\a.txt\r\nend\r\n";
  Manifest read;
  read.runId = "left over";
  std::string why;
  ASSERT_TRUE(ParseManifest(bytes, &read, &why)) << why;
  EXPECT_EQ(read.runId, "");
  EXPECT_EQ(read.folderIdentity, "");
  EXPECT_FALSE(read.completed);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[1].path, "\\config_bu\\a.txt");
  EXPECT_EQ(read.entries[1].size, 3u);
}

TEST(BackupManifestText, RefusesWhatItDoesNotWrite) {
  const std::string first = "Tarvik backup manifest 1\r\n";
  const std::string line = "file: 3 0123456789abcdef \\config_bu\\a.txt\r\n";
  const std::string second = "Tarvik backup manifest 2\r\nrun: 0123456789abcdef\r\ninstall: d1\r\n";
  // A second-version body closed with its true count and checksum, so that
  // each case is refused for what it holds, not for its count.
  const auto closed = [](const std::string& body) {
    std::size_t lines = 0;
    for (std::size_t at = body.find("\r\n"); at != std::string::npos;
         at = body.find("\r\n", at + 2)) {
      ++lines;
    }
    return body + "lines: " + std::to_string(lines) + " " + ChecksumText(ChecksumOf(body)) +
           "\r\nend\r\n";
  };
  const std::string written = "written: 6 ecb900cbbbbdb17e \\config\\StdVer\r\n";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", std::string()},
      {"no end", first},
      {"cut short", first + line.substr(0, 20)},
      {"goes on after the end", first + "end\r\n" + line},
      {"not a backup", first + "file: 3 0123456789abcdef \\config\\a.txt\r\nend\r\n"},
      {"outside", first + "file: 3 0123456789abcdef \\..\\a.txt\r\nend\r\n"},
      {"not one of the seven", first + "folder: \\config_bux\r\nend\r\n"},
      {"upper case", first + "file: 3 0123456789ABCDEF \\config_bu\\a.txt\r\nend\r\n"},
      {"negative size", first + "file: -3 0123456789abcdef \\config_bu\\a.txt\r\nend\r\n"},
      {"a later version", closed("Tarvik backup manifest 3\r\n")},
      {"second version without its count", second + line + "end\r\n"},
      {"no run", closed("Tarvik backup manifest 2\r\ninstall: d1\r\n" + line)},
      {"a run id that is not one",
       closed("Tarvik backup manifest 2\r\nrun: 0123\r\ninstall: d1\r\n")},
      {"no install folder", closed("Tarvik backup manifest 2\r\nrun: 0123456789abcdef\r\n" + line)},
      {"a line count one short",
       second + line + "lines: 3 " + ChecksumText(ChecksumOf(second + line)) + "\r\nend\r\n"},
      {"a checksum of other bytes",
       second + line + "lines: 4 " + ChecksumText(ChecksumOf(second)) + "\r\nend\r\n"},
      {"no end after the count", closed(second + line).substr(0, closed(second + line).size() - 5)},
      {"goes on after the count's end", closed(second + line) + line},
      {"a record of a file the run does not write",
       closed(second + line + "written: 3 0123456789abcdef \\config\\nx_versions.txt\r\n")},
      {"a record named as in the backup",
       closed(second + line + "written: 3 0123456789abcdef \\config_bu\\StdVer\r\n")},
      {"a backup's line after the records", closed(second + written + line)},
      {"a record twice", closed(second + written + written)},
      {"a backup's entry twice", closed(second + line + line)},
      {"backups out of order", closed(second + line + "folder: \\config_bu\r\n")},
  };
  for (const auto& c : cases) {
    Manifest read;
    std::string why;
    EXPECT_FALSE(ParseManifest(c.bytes, &read, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  Manifest read;
  std::string why;
  EXPECT_TRUE(ParseManifest(first + line + "end\r\n", &read, &why)) << why;
  EXPECT_TRUE(ParseManifest(closed(second + line + written), &read, &why)) << why;
}

// The count and checksum prove the manifest whole: no line of it can be
// taken away and no byte of it changed without the manifest being refused.
TEST(BackupManifestText, AnyLineTakenAwayOrByteChangedIsRefused) {
  const std::string bytes = FormatManifest(CompletedManifest());
  std::vector<std::size_t> starts = {0};
  for (std::size_t at = bytes.find("\r\n"); at + 2 < bytes.size();
       at = bytes.find("\r\n", at + 2)) {
    starts.push_back(at + 2);
  }
  starts.push_back(bytes.size());
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    const std::string without = bytes.substr(0, starts[i]) + bytes.substr(starts[i + 1]);
    Manifest read;
    std::string why;
    EXPECT_FALSE(ParseManifest(without, &read, &why)) << "without line " << i + 1;
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    Manifest read;
    std::string why;
    EXPECT_FALSE(ParseManifest(changed, &read, &why)) << "byte " << at << " changed";
  }
}

// The names in the install folder's root that are the manifest's.
std::vector<std::string> ManifestFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : SnapshotTree(folder)) {
    if (entry.first.compare(0, 22, "tarvik-backup.manifest") == 0) files.push_back(entry.first);
  }
  return files;
}

TEST(BackupManifestFile, IsWrittenOnceAndReplacedWhole) {
  TempDir folder;
  Manifest first = CompletedManifest();
  first.completed = false;
  std::string written;
  ASSERT_TRUE(WriteManifest(folder.path(), first, &written));
  Manifest read;
  std::string checksum;
  std::string why;
  ASSERT_EQ(ReadManifest(folder.path(), &read, &checksum, &why), ManifestRead::kRead) << why;
  EXPECT_EQ(checksum, written);
  EXPECT_EQ(checksum, ChecksumText(ChecksumOf(FormatManifest(first))));
  EXPECT_EQ(ReadFileBytes(ManifestPath(folder.path())), FormatManifest(first));
  EXPECT_FALSE(read.completed);
  // The first manifest never takes the place of one already there.
  std::string again;
  EXPECT_FALSE(WriteManifest(folder.path(), CompletedManifest(), &again));
  EXPECT_EQ(ReadFileBytes(ManifestPath(folder.path())), FormatManifest(first));

  std::string replaced;
  ASSERT_TRUE(ReplaceManifest(folder.path(), CompletedManifest(), &replaced));
  ASSERT_EQ(ReadManifest(folder.path(), &read, &checksum, &why), ManifestRead::kRead) << why;
  EXPECT_EQ(checksum, replaced);
  EXPECT_NE(replaced, written);
  EXPECT_TRUE(read.completed);
  EXPECT_EQ(read.written.size(), 2u);
  EXPECT_EQ(ReadFileBytes(ManifestPath(folder.path())), FormatManifest(CompletedManifest()));
  EXPECT_EQ(ManifestFiles(folder.path()), std::vector<std::string>{"tarvik-backup.manifest"});
}

TEST(BackupManifestFile, IsReplacedOnlyWhereOneStandsAsAFile) {
  TempDir folder;
  std::string checksum;
  EXPECT_FALSE(ReplaceManifest(folder.path(), CompletedManifest(), &checksum));
  EXPECT_TRUE(ManifestFiles(folder.path()).empty());

  // A link at the manifest's name is never followed: the file it reaches
  // keeps its bytes.
  TempDir outside;
  WriteFileBytes(outside / "precious.txt", "precious");
  if (!MakeSymbolicLink(outside / "precious.txt", ManifestPath(folder.path()))) {
    GTEST_SKIP() << "no symbolic links here";
  }
  EXPECT_FALSE(ReplaceManifest(folder.path(), CompletedManifest(), &checksum));
  EXPECT_EQ(ReadFileBytes(outside / "precious.txt"), "precious");
}

// The manifest a run writes before it applies: the completed one's backups,
// not completed.
Manifest FirstManifest(Manifest manifest) {
  manifest.completed = false;
  return manifest;
}

// CompletedManifest with `extra` more files in a backup, its text longer
// than the piece a manifest is written and read in.
Manifest LargerCompletedManifest(int extra) {
  Manifest manifest = CompletedManifest();
  for (int n = 0; n < extra; ++n) {
    ManifestEntry entry;
    entry.path = "\\english\\application_bu\\parts" + std::to_string(n % 7) + "\\part_" +
                 std::to_string(n) + ".dat";
    entry.size = static_cast<unsigned long long>(n) * 3;
    entry.checksum = 0x9e3779b97f4a7c15ull * static_cast<std::uint64_t>(n + 1);
    manifest.entries.push_back(entry);
  }
  return manifest;
}

// The two ways the manifest there takes a new form: replaced whole, and
// completed by the run that wrote it (read and written in pieces).
struct Replacement {
  const char* what;
  bool (*replace)(const std::string& folder, const Manifest& completed, const std::string& first);
};
const Replacement kReplacements[] = {
    {"replaced",
     [](const std::string& folder, const Manifest& completed, const std::string&) {
       std::string checksum;
       return ReplaceManifest(folder, completed, &checksum);
     }},
    {"completed",
     [](const std::string& folder, const Manifest& completed, const std::string& first) {
       std::string checksum;
       std::string why;
       return CompleteManifest(folder, first, completed.runId, completed.written, &checksum, &why);
     }},
};

// Wherever the replacement fails, the name holds one whole manifest: the
// old one unless the replacement reported success.
TEST(BackupManifestFile, AFailedReplacementLeavesTheOldManifest) {
  for (const Replacement& way : kReplacements) {
    SCOPED_TRACE(way.what);
    TempDir folder;
    const Manifest first = FirstManifest(CompletedManifest());
    const std::string oldBytes = FormatManifest(first);
    const std::string newBytes = FormatManifest(CompletedManifest());
    const std::string firstChecksum = ChecksumText(ChecksumOf(oldBytes));
    long calls = 0;
    {
      std::string checksum;
      ASSERT_TRUE(WriteManifest(folder.path(), first, &checksum));
      FaultyPlatform counting;
      ASSERT_TRUE(way.replace(folder.path(), CompletedManifest(), firstChecksum));
      calls = counting.calls();
    }
    ASSERT_GT(calls, 3);
    for (long n = 1; n <= calls; ++n) {
      RemoveTree(ManifestPath(folder.path()));
      std::string checksum;
      ASSERT_TRUE(WriteManifest(folder.path(), first, &checksum));
      bool replaced = false;
      {
        FaultyPlatform faulty;
        faulty.Arm(FaultyPlatform::Mode::kFail, n);
        replaced = way.replace(folder.path(), CompletedManifest(), firstChecksum);
      }
      const std::string now = ReadFileBytes(ManifestPath(folder.path()));
      EXPECT_EQ(now, replaced ? newBytes : oldBytes) << "call " << n << " failed";
      EXPECT_EQ(ManifestFiles(folder.path()), std::vector<std::string>{"tarvik-backup.manifest"})
          << "call " << n << " failed";
    }
  }
}

// A run completes the manifest it wrote in pieces, never holding its text
// whole: the bytes are those of the completed manifest formatted whole,
// and only the manifest the journal names (by the checksum of its bytes and
// its start) is completed; any other stays as it is, with no temporary left.
TEST(BackupManifestFile, IsCompletedOnlyWhereItIsTheRunsOwn) {
  const Manifest completed = LargerCompletedManifest(3000);
  const std::string first = FormatManifest(FirstManifest(completed));
  ASSERT_GT(first.size(), 3u * 64 * 1024) << "not past the piece";
  const std::string firstChecksum = ChecksumText(ChecksumOf(first));
  const std::string withoutEnd = first.substr(0, first.size() - 5);
  const struct {
    const char* what;
    std::string bytes;     // the manifest there
    std::string checksum;  // the one the journal names
    std::string runId;
    bool completes;
  } cases[] = {
      {"the run's own", first, firstChecksum, completed.runId, true},
      {"another manifest's checksum", first, ChecksumText(ChecksumOf("other")), completed.runId,
       false},
      {"another start", first, firstChecksum, "fedcba9876543210", false},
      {"a byte changed", first.substr(0, 200) + "X" + first.substr(201), firstChecksum,
       completed.runId, false},
      {"more after its end", first + "end\r\n", ChecksumText(ChecksumOf(first + "end\r\n")),
       completed.runId, false},
      {"no end", withoutEnd, ChecksumText(ChecksumOf(withoutEnd)), completed.runId, false},
      {"no last line end", first.substr(0, first.size() - 2),
       ChecksumText(ChecksumOf(first.substr(0, first.size() - 2))), completed.runId, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    WriteFileBytes(ManifestPath(folder.path()), c.bytes);
    std::string checksum;
    std::string why;
    EXPECT_EQ(
        CompleteManifest(folder.path(), c.checksum, c.runId, completed.written, &checksum, &why),
        c.completes)
        << why;
    const std::string now = ReadFileBytes(ManifestPath(folder.path()));
    if (c.completes) {
      EXPECT_EQ(now, FormatManifest(completed));
      EXPECT_EQ(checksum, ChecksumText(ChecksumOf(now)));
    } else {
      EXPECT_EQ(now, c.bytes);
      EXPECT_NE(why.find(ManifestPath(folder.path())), std::string::npos) << why;
    }
    EXPECT_EQ(ManifestFiles(folder.path()), std::vector<std::string>{"tarvik-backup.manifest"});
  }
}

// The manifest of a backup whose entries come one at a time, in the order
// of their paths, is written as it is formatted: the bytes FormatManifest
// gives, also past the piece it is written in.
TEST(BackupManifestFile, WrittenFromEntriesGivenOneAtATimeIsTheFormattedText) {
  const Manifest manifest = FirstManifest(LargerCompletedManifest(3000));
  std::vector<ManifestEntry> sorted = manifest.entries;
  std::sort(sorted.begin(), sorted.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.path < b.path; });
  TempDir folder;
  std::size_t next = 0;
  std::string checksum;
  ASSERT_TRUE(WriteManifest(
      folder.path(), manifest.runId, manifest.folderIdentity,
      [&](ManifestEntry* entry) {
        if (next == sorted.size()) return false;
        *entry = sorted[next++];
        return true;
      },
      &checksum));
  const std::string bytes = ReadFileBytes(ManifestPath(folder.path()));
  EXPECT_EQ(bytes, FormatManifest(manifest));
  EXPECT_EQ(checksum, ChecksumText(ChecksumOf(bytes)));
  // Never over one already there.
  next = 0;
  EXPECT_FALSE(WriteManifest(
      folder.path(), manifest.runId, manifest.folderIdentity, [&](ManifestEntry*) { return false; },
      &checksum));
  EXPECT_EQ(ReadFileBytes(ManifestPath(folder.path())), bytes);
  EXPECT_EQ(ManifestFiles(folder.path()), std::vector<std::string>{"tarvik-backup.manifest"});
}

TEST(BackupManifestText, TemporaryNamesAreOnlyTheManifestsOwn) {
  EXPECT_TRUE(IsManifestTemporaryName("tarvik-backup.manifest.4242.new"));
  EXPECT_FALSE(IsManifestTemporaryName("tarvik-backup.manifest..new"));
  EXPECT_FALSE(IsManifestTemporaryName("tarvik-backup.manifest.42a.new"));
  EXPECT_FALSE(IsManifestTemporaryName("tarvik-backup.manifest"));
  EXPECT_FALSE(IsManifestTemporaryName("tarvik-run.journal.4242.new"));
}

}  // namespace
