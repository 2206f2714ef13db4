// Which of a sweep's calls this process sweeps. A sweep under Wine takes
// many minutes in one process; the test list runs it as several parts side
// by side, each given TARVIK_SWEEP_PART="k/n" (part k of n, 1-based): part
// k takes calls k, k+n, k+2n, ..., so that every part gets early and late
// calls alike, and the n parts together take every call exactly once.
// Without the variable a process sweeps every call.
#pragma once

class SweepPart {
 public:
  // The part named by TARVIK_SWEEP_PART; the whole sweep when it is not
  // set or empty. A value that names no part fails the test calling
  // Valid().
  SweepPart();
  // The part `value` names ("k/n"); the whole sweep for null or "".
  explicit SweepPart(const char* value);
  // Whether the variable, when set, named a part ("k/n", 1 <= k <= n).
  bool Valid() const { return count_ > 0; }
  // Whether call `n` (1-based) is this part's.
  bool Takes(long n) const { return count_ > 0 && (n - 1) % count_ == index_ - 1; }

 private:
  long index_ = 1;
  long count_ = 1;
};
