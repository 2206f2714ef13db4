// A unified diff of a rewrite, computed while the rewrite streams: what a
// run would change in one file, shown without writing it.
//
// The rewrite (the rule engine over one file, or a marker written over its
// old bytes) runs with its LineReader watched and its LineWriter writing no
// file (support/line_io.h, LineWatch). The watch pairs them line by line: a
// line written first after a line was read, with the same bytes as that
// line, line end included, is unchanged; every other line read is removed
// and every other line written is added. That is exact, whatever the rules
// do (a line is common only when its bytes are the same on both sides), and
// it takes nothing but the line last read: a copied line is always written
// right after it is read.
//
// Memory stays flat whatever the length of a file or of a line, because no
// line is held: a line of the old file is printed again from the file by
// its offsets; a line written by the rules is either a copy of a line read
// (printed from the file too) or one of the rules' own short lines, held
// only until it is printed. Only a hunk's header needs what follows it (its
// line counts), so a file takes two passes of its rewrite: the first counts
// the hunks (HunkPlanner: where each begins and ends, in lines and in
// pairing steps); the second runs the same rewrite again, producing the same
// steps, and prints the steps that fall inside a hunk, each hunk's header
// first. The headers of at most kHunksPerBatch hunks are held at once; a
// file with more takes two further passes for each further batch, which
// costs time, not memory.
//
// The output is what `diff -u` and git write: "--- a/<name>", "+++ b/<name>"
// ("--- /dev/null" for a new file), three lines of context, hunks closer than
// seven unchanged lines merged into one. Lines keep their own bytes and line
// ends (CR LF stays), a last line without a line end is followed by "\ No
// newline at end of file", so `patch -p1 --binary` and `git apply` give a
// copy exactly the bytes the rewrite writes. (The removed and added lines of
// a change come in the order the rewrite meets them, so an edited line
// stands right above its new text; both tools take that order.)
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/line_io.h"

// Where the diff's text goes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Put(const char* data, std::size_t size) = 0;
};

// Writes a file's new contents from its old ones: reads `input` (which
// reads nothing when the file does not exist), writes `output`. True when it
// succeeded.
using LineRewrite = std::function<bool(LineReader& input, LineWriter& output)>;

// One file of the diff.
struct DiffFile {
  std::string path;  // where it is on the disk
  bool exists = true;
  std::string name;  // below the install folder, with forward slashes
};

enum class DiffResult {
  kDone,        // the file's diff (nothing when it would not change)
  kRuleFailed,  // the rewrite failed: a run would fail on this file
  kUnreadable,  // the file could not be read
  kChanged,     // the file was not the same in the second pass
};

// The first pass only: whether the rewrite would succeed on the file.
[[nodiscard]] DiffResult CheckRewrite(const DiffFile& file, const LineRewrite& rewrite);
// Prints the file's diff to `out`; nothing when the rewrite changes nothing.
[[nodiscard]] DiffResult WriteFileDiff(const DiffFile& file, const LineRewrite& rewrite,
                                       ByteSink& out);

// --- the parts, for the tests ---------------------------------------------

constexpr unsigned long long kDiffContext = 3;
constexpr std::size_t kHunksPerBatch = 4096;

enum class DiffStep { kCommon, kRemoved, kAdded };

// One hunk: its steps [firstStep, endStep) and its lines in both files;
// oldStart and newStart count the lines before the hunk.
struct Hunk {
  unsigned long long firstStep = 0;
  unsigned long long endStep = 0;
  unsigned long long oldStart = 0;
  unsigned long long oldCount = 0;
  unsigned long long newStart = 0;
  unsigned long long newCount = 0;
};

// "@@ -3,7 +3,8 @@" as diff -u writes it (",1" left out, an empty side
// named by the line before it).
std::string HunkHeader(const Hunk& hunk);

// Cuts the steps of a file into hunks as diff -u does; keeps the hunks
// numbered [firstKept, firstKept + kHunksPerBatch).
class HunkPlanner {
 public:
  explicit HunkPlanner(unsigned long long firstKept = 0) : firstKept_(firstKept) {}
  void Step(DiffStep step);
  void Finish();
  unsigned long long HunkCount() const { return count_; }
  unsigned long long StepCount() const { return steps_; }
  const std::vector<Hunk>& Kept() const { return kept_; }

 private:
  void Close(unsigned long long trailing);

  unsigned long long firstKept_;
  std::vector<Hunk> kept_;
  unsigned long long count_ = 0;
  unsigned long long steps_ = 0;
  unsigned long long oldLines_ = 0;
  unsigned long long newLines_ = 0;
  unsigned long long commonRun_ = 0;
  bool open_ = false;
  Hunk hunk_;
  // After the last change of the open hunk.
  unsigned long long changeEndStep_ = 0;
  unsigned long long changeEndOld_ = 0;
  unsigned long long changeEndNew_ = 0;
};
