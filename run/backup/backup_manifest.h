// The backup manifest: what the configuration's _bu backups held when the
// run that made them had finished copying, so that --restore, --check and
// the recovery of an interrupted run can prove that a _bu folder is that
// backup and nothing else (no file planted in it, none taken away, none
// changed).
//
// It is one file in the install folder's root beside the run journal,
// "tarvik-backup.manifest", and it lives exactly as long as the backups: a
// run writes it once its seven copies are complete (still under their
// partial names, so that no _bu folder ever stands without it), and
// whatever puts the backups back or takes them away (a rollback, --restore,
// the recovery of an interrupted backup) removes it after the last of them.
// It is written like a journal record: under a temporary name of this
// process's own ("tarvik-backup.manifest.<pid>.new"), made durable, then
// moved to its name.
//
// Its text: a header line; the start that made the backups and the install
// folder it held; one line per folder and per file of the seven backups,
// sorted by path; once that run has ended successfully, one line per file it
// wrote (its rewritten files and markers, as it left them, named as in the
// live folder, sorted); then a line with the count of every line above it
// and the checksum of all their bytes, so that a manifest with a line taken
// away, added or changed is told from a whole one; then "end". Every line
// ends in CR LF.
//
//   Tarvik backup manifest 2
//   run: 3f9a0c12de45b678
//   install: d803-i1234
//   folder: \config_bu
//   file: 1042 8c1f0e4a99d2b7f3 \config_bu\nx_versions.txt
//   written: 6 ecb900cbbbbdb17e \config\StdVer
//   lines: 6 0c2d9e8f7a6b5c4d
//   end
//
// A file's line holds its size in bytes and a 64-bit checksum of its bytes
// (FNV-1a over 64-bit little-endian words, the last bytes one by one, then
// the length), 16 lower-case hex digits. The journal names the manifest a
// record relies on by the same checksum of the manifest's own bytes.
//
// The manifests of earlier versions ("Tarvik backup manifest 1": the header,
// the backups' lines and "end", nothing else) are still read: they name no
// start and no folder, and record nothing the run wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/checksum.h"

class Platform;

struct ManifestEntry {
  enum class Kind { kFolder, kFile, kOther };
  // Below the install folder, in the backup's name: "\config_bu\StdVer".
  std::string path;
  Kind kind = Kind::kFile;
  unsigned long long size = 0;  // kFile only
  std::uint64_t checksum = 0;   // kFile only
};

// The manifest's path for an install folder.
std::string ManifestPath(const std::string& instDir);
// True for the manifest's temporary names ("tarvik-backup.manifest.<digits>.new").
bool IsManifestTemporaryName(const std::string& name);

struct Manifest {
  // The start that made the backups (RunJournal::runId()) and the install
  // folder it held (RunJournal::folderIdentity()); both "" in a manifest of
  // an earlier version, which is bound to no start and no folder.
  std::string runId;
  std::string folderIdentity;
  // The backups, named as in the backup ("\config_bu\StdVer").
  std::vector<ManifestEntry> entries;
  // True once the run that made the backups ended successfully; `written`
  // then holds every file it wrote (kFile entries), named as in the live
  // folder ("\config\StdVer"). A run always writes its markers, so a
  // completed manifest records at least those.
  bool completed = false;
  std::vector<ManifestEntry> written;
};

// The manifest's bytes, entries and records sorted by path.
std::string FormatManifest(const Manifest& manifest);
// False, with the reason, for anything FormatManifest does not write (a
// line count or checksum that does not match included).
[[nodiscard]] bool ParseManifest(const std::string& bytes, Manifest* manifest, std::string* why);

// What the trees hold now, as manifest entries: for each configuration
// folder suffix of `folders`, the tree at instDir + suffix + `treeSuffix`
// ("_bu", "~bu", or "" for the folder itself), each entry named as in the
// backup (suffix + "_bu" + the rest). False, with the reason, when a tree
// is not there, a folder cannot be listed or a file cannot be read. The
// trees are listed first, then the files read on a WorkPool
// (support/work_pool.h), one file open a worker, each read once.
[[nodiscard]] bool DescribeTrees(const std::string& instDir,
                                 const std::vector<std::string>& folders,
                                 const std::string& treeSuffix, std::vector<ManifestEntry>* entries,
                                 std::string* why);

// The files `suffixes` of the install folder as they are now (kFile
// entries named by their suffix: "\config\StdVer"). False, with the
// reason, when one is not a file or cannot be read.
[[nodiscard]] bool DescribeFiles(const std::string& instDir,
                                 const std::vector<std::string>& suffixes,
                                 std::vector<ManifestEntry>* entries, std::string* why);

// The size and checksum of the file at `path` (a full path) into `entry`,
// read once in pieces. False when it cannot be opened or read to its end.
[[nodiscard]] bool ChecksumFile(Platform& platform, const std::string& path, ManifestEntry* entry);

// Whether two files' entries name the same bytes (size and checksum).
[[nodiscard]] inline bool SameContent(const ManifestEntry& a, const ManifestEntry& b) {
  return a.size == b.size && a.checksum == b.checksum;
}

// The file `suffix` of the install folder as it is now, when a file is
// there (`*present` false, true returned, when nothing or no file is).
// False, with the reason, when it cannot be read.
[[nodiscard]] bool DescribeFileIfThere(const std::string& instDir, const std::string& suffix,
                                       bool* present, ManifestEntry* entry, std::string* why);

// True when `manifest` is the completed form of the manifest whose bytes
// have the checksum `checksum`: the same start, folder and backups, with
// the record of a run that ended successfully. A journal of that run still
// naming `checksum` was left between the record and its own removal.
[[nodiscard]] bool CompletesManifest(const Manifest& manifest, const std::string& checksum);

// What differs between the manifest's entries and those found, one line per
// path, below the install folder without its leading backslash:
// "english\dfa_bu\Polyvance_for_NX_Checker.dfa (missing from the backup)",
// "... (added to the backup)", "...\ (folder added to the backup)",
// "... (changed in the backup)". Sorted; empty when they are the same.
std::vector<std::string> ManifestDifferences(const std::vector<ManifestEntry>& manifest,
                                             const std::vector<ManifestEntry>& found);

// Writes the run's first manifest durably, where none stands; `*checksum`
// is the checksum of its bytes. False (logged) when it could not; no
// temporary is left then.
[[nodiscard]] bool WriteManifest(const std::string& instDir, const Manifest& manifest,
                                 std::string* checksum);
// The backups' entries of a manifest to write, given one at a time by
// whoever holds them, in the order of their paths (byte by byte, as
// std::string compares): true with `*entry` filled, false once there is
// none left.
using ManifestEntries = std::function<bool(ManifestEntry* entry)>;
// WriteManifest of the manifest of `runId` and `folderIdentity` whose
// backups `next` gives (not completed): its bytes are written as they are
// formatted, never held whole, the same bytes FormatManifest makes.
[[nodiscard]] bool WriteManifest(const std::string& instDir, const std::string& runId,
                                 const std::string& folderIdentity, const ManifestEntries& next,
                                 std::string* checksum);
// Completes the run's manifest with the record of the files it wrote
// (`written`: kFile entries named as in the live folder), as ReplaceManifest
// of the manifest read and given `written` and `completed` would, the same
// bytes, but read and written in pieces, never held whole. Only the
// manifest whose bytes have the checksum `checksum` (the journal's) and
// that names the start `runId` is completed: false, with the reason, for
// any other, for one that cannot be read, and when the new one cannot be
// written or put in its place (the old one then stays as it was, no
// temporary left). `*completed` is the new manifest's checksum.
[[nodiscard]] bool CompleteManifest(const std::string& instDir, const std::string& checksum,
                                    const std::string& runId,
                                    const std::vector<ManifestEntry>& written,
                                    std::string* completed, std::string* why);
// Puts `manifest` durably in the place of the manifest there (written and
// flushed under the temporary name, then renamed over it through the held
// old one, which is never followed through a link): the name never stands
// without a whole manifest, the old one until the move, the new one after.
// False (logged), the old manifest left as it was and no temporary left,
// when it could not or no manifest is there.
[[nodiscard]] bool ReplaceManifest(const std::string& instDir, const Manifest& manifest,
                                   std::string* checksum);

enum class ManifestRead { kMissing, kRead, kDamaged };
// Reads the manifest and the checksum of its bytes; kDamaged with the
// reason when it cannot be read or parsed.
[[nodiscard]] ManifestRead ReadManifest(const std::string& instDir, Manifest* manifest,
                                        std::string* checksum, std::string* why);

// Removes the manifest and any of its temporaries; true when none is left.
[[nodiscard]] bool RemoveManifest(const std::string& instDir);
