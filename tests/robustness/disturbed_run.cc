/*
 * Runs PerformRun once behind a FaultyPlatform, and classifies single calls by matching text in
 * the recorded trace lines. Call numbers are 1-based, so call n is trace[n - 1]; a number outside
 * the trace names no call and gives false.
 */
#include "tests/robustness/disturbed_run.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

DisturbedRun RunDisturbed(const std::string& folder, FaultyPlatform::Mode mode, long target) {
  DisturbedRun run;
  FaultyPlatform platform;
  platform.Arm(mode, target);
  // Only a counting run records; sweeps pass its trace to the functions below to describe calls of
  // later, disturbed runs.
  platform.set_recording(mode == FaultyPlatform::Mode::kCount);
  run.outcome = PerformRun(folder.c_str());
  run.calls = platform.calls();
  run.fired = platform.fired();
  run.trace = platform.trace();
  return run;
}

std::string NameCall(const std::vector<std::string>& trace, long n) {
  std::string text = "call " + std::to_string(n) + " of " + std::to_string(trace.size());
  if (n >= 1 && static_cast<std::size_t>(n) <= trace.size()) text += ": " + trace[n - 1];
  return text;
}

bool IsVersionRead(const std::vector<std::string>& trace, long n) {
  // Call n itself is included: if the first CreateNewFile is call 5, calls 5 and up give false,
  // while call 4 is still judged by its own line.
  for (long i = 1; i <= n && static_cast<std::size_t>(i) <= trace.size(); ++i) {
    if (StartsWith(trace[i - 1], "CreateNewFile")) return false;
  }
  if (n < 1 || static_cast<std::size_t>(n) > trace.size()) return false;
  const std::string& call = trace[n - 1];
  const bool contents = StartsWith(call, "OpenForRead") || StartsWith(call, "ReadSome") ||
                        StartsWith(call, "CloseFile");
  return contents && Contains(call, "english\\dfa\\Polyvance_for_NX_Checker.dfa");
}

bool IsProbeRemoval(const std::vector<std::string>& trace, long n) {
  if (n < 1 || static_cast<std::size_t>(n) > trace.size()) return false;
  const std::string& call = trace[n - 1];
  return StartsWith(call, "RemoveOwnFile") && Contains(call, "\\try") && Contains(call, ".txt");
}
