// The backup manifest's own pieces: a checksum that does not depend on how
// a file is read in pieces but sees every byte and the length; a text that
// reads back as written and accepts nothing that names a path outside the
// seven backups.
#include "run/backup/backup_manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

TEST(BackupManifestText, ReadsBackAsWrittenSortedByPath) {
  std::vector<ManifestEntry> entries(3);
  entries[0].path = "\\english\\dfa_bu\\Polyvance_for_NX_Checker.dfa";
  entries[0].size = 12345;
  entries[0].checksum = 0xfedcba9876543210ull;
  entries[1].path = "\\config_bu";
  entries[1].kind = ManifestEntry::Kind::kFolder;
  entries[2].path = "\\japanese\\application_bu\\\x83\x65\x83\x93\\a file.txt";
  const std::string bytes = FormatManifest(entries);
  EXPECT_EQ(bytes.substr(0, bytes.find("\\english")),
            "Tarvik backup manifest 1\r\nfolder: \\config_bu\r\nfile: 12345 fedcba9876543210 ");
  std::vector<ManifestEntry> read;
  std::string why;
  ASSERT_TRUE(ParseManifest(bytes, &read, &why)) << why;
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].path, "\\config_bu");
  EXPECT_EQ(read[1].path, entries[0].path);
  EXPECT_EQ(read[1].size, 12345u);
  EXPECT_EQ(read[1].checksum, 0xfedcba9876543210ull);
  EXPECT_EQ(read[2].path, entries[2].path);
  EXPECT_TRUE(ManifestDifferences(entries, read).empty());
}

TEST(BackupManifestText, RefusesWhatItDoesNotWrite) {
  const std::string header = "Tarvik backup manifest 1\r\n";
  const std::string line = "file: 3 0123456789abcdef \\config_bu\\a.txt\r\n";
  for (const std::string& bytes : {
           std::string(),
           header,                                                          // no end
           header + line.substr(0, 20),                                     // cut short
           header + "end\r\n" + line,                                       // goes on after the end
           header + "file: 3 0123456789abcdef \\config\\a.txt\r\nend\r\n",  // not a backup
           header + "file: 3 0123456789abcdef \\..\\a.txt\r\nend\r\n",
           header + "folder: \\config_bux\r\nend\r\n",
           header + "file: 3 0123456789ABCDEF \\config_bu\\a.txt\r\nend\r\n",  // upper case
           header + "file: -3 0123456789abcdef \\config_bu\\a.txt\r\nend\r\n",
           std::string("Tarvik backup manifest 2\r\nend\r\n"),
       }) {
    std::vector<ManifestEntry> read;
    std::string why;
    EXPECT_FALSE(ParseManifest(bytes, &read, &why)) << bytes;
    EXPECT_FALSE(why.empty());
  }
  std::vector<ManifestEntry> read;
  std::string why;
  EXPECT_TRUE(ParseManifest(header + line + "end\r\n", &read, &why)) << why;
}

TEST(BackupManifestText, TemporaryNamesAreOnlyTheManifestsOwn) {
  EXPECT_TRUE(IsManifestTemporaryName("tarvik-backup.manifest.4242.new"));
  EXPECT_FALSE(IsManifestTemporaryName("tarvik-backup.manifest..new"));
  EXPECT_FALSE(IsManifestTemporaryName("tarvik-backup.manifest.42a.new"));
  EXPECT_FALSE(IsManifestTemporaryName("tarvik-backup.manifest"));
  EXPECT_FALSE(IsManifestTemporaryName("tarvik-run.journal.4242.new"));
}

}  // namespace
