#include "rules/line_diff.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "support/failure_guard.h"
#include "support/platform.h"

// --- hunks ------------------------------------------------------------------

void HunkPlanner::Step(DiffStep step) {
  if (step == DiffStep::kCommon) {
    ++commonRun_;
    // More unchanged lines than two contexts: the next change starts a hunk
    // of its own.
    if (open_ && commonRun_ == 2 * kDiffContext + 1) Close(kDiffContext);
  } else {
    if (!open_) {
      const unsigned long long before = std::min(commonRun_, kDiffContext);
      hunk_ = Hunk{};
      hunk_.firstStep = steps_ - before;
      hunk_.oldStart = oldLines_ - before;
      hunk_.newStart = newLines_ - before;
      open_ = true;
    }
    commonRun_ = 0;
  }
  ++steps_;
  if (step != DiffStep::kAdded) ++oldLines_;
  if (step != DiffStep::kRemoved) ++newLines_;
  if (step != DiffStep::kCommon) {
    changeEndStep_ = steps_;
    changeEndOld_ = oldLines_;
    changeEndNew_ = newLines_;
  }
}

void HunkPlanner::Finish() {
  if (open_) Close(std::min(commonRun_, kDiffContext));
}

void HunkPlanner::Close(unsigned long long trailing) {
  hunk_.endStep = changeEndStep_ + trailing;
  hunk_.oldCount = changeEndOld_ + trailing - hunk_.oldStart;
  hunk_.newCount = changeEndNew_ + trailing - hunk_.newStart;
  if (count_ >= firstKept_ && count_ - firstKept_ < kHunksPerBatch) kept_.push_back(hunk_);
  ++count_;
  open_ = false;
}

namespace {

std::string HunkRange(unsigned long long start, unsigned long long count) {
  // An empty side is named by the line before it; one line by its number.
  if (count == 0) return std::to_string(start) + ",0";
  if (count == 1) return std::to_string(start + 1);
  return std::to_string(start + 1) + "," + std::to_string(count);
}

}  // namespace

std::string HunkHeader(const Hunk& hunk) {
  return "@@ -" + HunkRange(hunk.oldStart, hunk.oldCount) + " +" +
         HunkRange(hunk.newStart, hunk.newCount) + " @@\n";
}

namespace {

// --- the pairing of lines read and written ----------------------------------

// A line of the old file by its offsets.
struct OldLine {
  unsigned long long begin = 0;
  unsigned long long end = 0;
  int endLength = 0;
};

// A line of the new file: the written bytes held (one of the rules' short
// lines, line end included), or a copy of the old file's bytes
// [copyBegin, copyBegin + copyLength) followed by CR LF.
struct NewLine {
  const std::string* bytes = nullptr;
  unsigned long long copyBegin = 0;
  unsigned long long copyLength = 0;
};

class StepSink {
 public:
  virtual ~StepSink() = default;
  virtual void Common(const OldLine& line) = 0;
  virtual void Removed(const OldLine& line) = 0;
  virtual void Added(const NewLine& line) = 0;
};

// The longest written line held: the longest line a reader hands out whole,
// and its line end. Every line a rule writes of its own is shorter.
constexpr std::size_t kLongestHeldOutput = kLongestHeldLine + 4;

class RewritePairing : public LineWatch {
 public:
  explicit RewritePairing(StepSink& sink) : sink_(sink) {}

  void Consumed(const ConsumedLine& line) override {
    if (pending_) sink_.Removed(last_);
    pending_ = true;
    writtenSince_ = 0;
    restCopied_ = false;
    last_ = OldLine{line.begin, line.end, line.endLength};
    lastWhole_ = line.text != nullptr;
    if (lastWhole_) lastText_ = *line.text;
  }

  void RestCopied() override { restCopied_ = true; }

  void Written(const char* data, std::size_t size) override {
    while (size > 0) {
      const char* lf = static_cast<const char*>(std::memchr(data, '\n', size));
      const std::size_t piece = lf != nullptr ? static_cast<std::size_t>(lf - data) + 1 : size;
      if (written_.size() + piece <= kLongestHeldOutput) {
        written_.append(data, piece);
      } else {
        writtenLong_ = true;
      }
      data += piece;
      size -= piece;
      if (lf != nullptr) LineWritten();
    }
  }

  // The end of the rewrite. False when a line was left unfinished or could
  // not be shown.
  bool Finish() {
    if (pending_) sink_.Removed(last_);
    pending_ = false;
    return ok_ && written_.empty() && !writtenLong_;
  }

  unsigned long long LinesWritten() const { return linesWritten_; }

 private:
  void LineWritten() {
    const bool firstSinceRead = pending_ && writtenSince_ == 0;
    const bool copy = firstSinceRead && restCopied_;
    // The same bytes: the same text and a CR LF on both sides.
    const bool same =
        firstSinceRead && last_.endLength == 2 &&
        (copy || (lastWhole_ && !writtenLong_ && written_.size() == lastText_.size() + 2 &&
                  written_.compare(0, lastText_.size(), lastText_) == 0));
    if (same) {
      sink_.Common(last_);
      pending_ = false;
    } else {
      if (pending_) sink_.Removed(last_);
      pending_ = false;
      NewLine line;
      if (copy) {
        line.copyBegin = last_.begin;
        line.copyLength = last_.end - last_.begin - static_cast<unsigned>(last_.endLength);
      } else if (!writtenLong_) {
        line.bytes = &written_;
      } else {
        // A long line that is no copy of a line read: no rule writes one.
        ok_ = false;
      }
      if (ok_) sink_.Added(line);
    }
    ++writtenSince_;
    ++linesWritten_;
    restCopied_ = false;
    written_.clear();
    writtenLong_ = false;
  }

  StepSink& sink_;
  bool pending_ = false;
  OldLine last_;
  bool lastWhole_ = false;
  std::string lastText_;
  bool restCopied_ = false;
  unsigned long long writtenSince_ = 0;
  std::string written_;
  bool writtenLong_ = false;
  unsigned long long linesWritten_ = 0;
  bool ok_ = true;
};

// --- the bytes of the old file, again ---------------------------------------

// Reads the old file forward from its start, handing out byte ranges in
// ascending order: the diff prints each line of it from here.
class OldBytes {
 public:
  ~OldBytes() {
    if (file_ != kNoFile) CurrentPlatform().CloseFile(file_);
  }
  bool Open(const std::string& path) {
    file_ = CurrentPlatform().OpenForRead(path);
    return file_ != kNoFile;
  }
  // Puts the bytes [begin, end) into `out`; false when they cannot be read
  // (the range lies before what was read already, or past the end).
  bool Put(unsigned long long begin, unsigned long long end, ByteSink& out) {
    if (begin < position_) return false;
    while (position_ < end) {
      if (used_ == size_ && !Fill()) return false;
      const unsigned long long available = size_ - used_;
      if (position_ < begin) {
        const unsigned long long skip = std::min(available, begin - position_);
        used_ += static_cast<std::size_t>(skip);
        position_ += skip;
        continue;
      }
      const std::size_t piece = static_cast<std::size_t>(std::min(available, end - position_));
      out.Put(buffer_ + used_, piece);
      used_ += piece;
      position_ += piece;
    }
    return true;
  }

 private:
  bool Fill() {
    if (file_ == kNoFile) return false;
    const long long got = CurrentPlatform().ReadSome(file_, buffer_, sizeof buffer_);
    if (got <= 0 || static_cast<unsigned long long>(got) > sizeof buffer_) return false;
    used_ = 0;
    size_ = static_cast<std::size_t>(got);
    return true;
  }

  FileHandle file_ = kNoFile;
  char buffer_[64 * 1024];
  std::size_t used_ = 0;
  std::size_t size_ = 0;
  unsigned long long position_ = 0;
};

// --- the two passes ---------------------------------------------------------

class PlanningSink : public StepSink {
 public:
  explicit PlanningSink(HunkPlanner& planner) : planner_(planner) {}
  void Common(const OldLine&) override { planner_.Step(DiffStep::kCommon); }
  void Removed(const OldLine&) override { planner_.Step(DiffStep::kRemoved); }
  void Added(const NewLine&) override { planner_.Step(DiffStep::kAdded); }

 private:
  HunkPlanner& planner_;
};

// Prints the steps inside the planned hunks, each hunk's header first.
class PrintingSink : public StepSink {
 public:
  PrintingSink(const std::vector<Hunk>& hunks, ByteSink& out) : hunks_(hunks), out_(out) {}
  bool Open(const DiffFile& file) {
    if (!file.exists) return true;
    return oldLines_.Open(file.path) && copies_.Open(file.path);
  }

  void Common(const OldLine& line) override {
    if (Enter()) PutOld(' ', line);
    ++step_;
  }
  void Removed(const OldLine& line) override {
    if (Enter()) PutOld('-', line);
    ++step_;
  }
  void Added(const NewLine& line) override {
    if (Enter()) {
      out_.Put("+", 1);
      if (line.bytes != nullptr) {
        out_.Put(line.bytes->data(), line.bytes->size());
      } else {
        ok_ = copies_.Put(line.copyBegin, line.copyBegin + line.copyLength, out_) && ok_;
        out_.Put("\r\n", 2);
      }
    }
    ++step_;
  }

  // Whether every hunk was printed whole, with what the plan expected.
  bool Done(unsigned long long steps) const {
    return ok_ && step_ == steps && next_ == hunks_.size();
  }

 private:
  // Whether this step is inside a hunk; prints the header at its first.
  bool Enter() {
    if (next_ < hunks_.size() && step_ == hunks_[next_].firstStep) {
      const std::string header = HunkHeader(hunks_[next_]);
      out_.Put(header.data(), header.size());
      inside_ = true;
    }
    if (!inside_) return false;
    if (step_ + 1 == hunks_[next_].endStep) {
      inside_ = false;
      ++next_;
    }
    return true;
  }

  void PutOld(char mark, const OldLine& line) {
    out_.Put(&mark, 1);
    ok_ = oldLines_.Put(line.begin, line.end, out_) && ok_;
    if (line.endLength == 0) {
      static const char kNoNewline[] = "\n\\ No newline at end of file\n";
      out_.Put(kNoNewline, sizeof kNoNewline - 1);
    }
  }

  const std::vector<Hunk>& hunks_;
  ByteSink& out_;
  OldBytes oldLines_;
  OldBytes copies_;
  std::size_t next_ = 0;
  bool inside_ = false;
  unsigned long long step_ = 0;
  bool ok_ = true;
};

// One pass of the rewrite with its steps going to `sink`.
DiffResult RunPass(const DiffFile& file, const LineRewrite& rewrite, StepSink& sink) {
  RewritePairing pairing(sink);
  LineReader input;
  if (file.exists) {
    if (!input.Open(file.path)) return DiffResult::kUnreadable;
    input.Watch(&pairing);
  }
  LineWriter output;
  if (!output.Open(pairing)) return DiffResult::kRuleFailed;
  const bool bRewritten = GuardBoolStep("preview", [&] { return rewrite(input, output); });
  const bool bReadFailed = input.Failed();
  input.Close();
  const bool bWritten = output.Close();
  const bool bPaired = pairing.Finish();
  if (bReadFailed) return DiffResult::kUnreadable;
  if (!bRewritten || !bWritten || !bPaired) return DiffResult::kRuleFailed;
  return DiffResult::kDone;
}

void PutText(ByteSink& out, const std::string& text) { out.Put(text.data(), text.size()); }

}  // namespace

DiffResult CheckRewrite(const DiffFile& file, const LineRewrite& rewrite) {
  HunkPlanner planner;
  PlanningSink sink(planner);
  return RunPass(file, rewrite, sink);
}

DiffResult WriteFileDiff(const DiffFile& file, const LineRewrite& rewrite, ByteSink& out) {
  unsigned long long firstKept = 0;
  for (;;) {
    HunkPlanner planner(firstKept);
    PlanningSink planning(planner);
    const DiffResult planned = RunPass(file, rewrite, planning);
    if (planned != DiffResult::kDone) return planned;
    planner.Finish();
    if (planner.HunkCount() == 0) return DiffResult::kDone;
    if (firstKept == 0) {
      PutText(out, (file.exists ? "--- a/" + file.name : std::string("--- /dev/null")) + "\n");
      PutText(out, "+++ b/" + file.name + "\n");
    }
    PrintingSink printing(planner.Kept(), out);
    if (!printing.Open(file)) return DiffResult::kUnreadable;
    const DiffResult printed = RunPass(file, rewrite, printing);
    if (printed != DiffResult::kDone) return printed;
    if (!printing.Done(planner.StepCount())) return DiffResult::kChanged;
    firstKept += planner.Kept().size();
    if (firstKept >= planner.HunkCount()) return DiffResult::kDone;
  }
}
