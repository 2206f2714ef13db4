// The benchmark's own work, timed inside the process so that the Windows
// build measures the same thing under Wine as the native one does:
//
//   tarvik_bench make <folder> <app-files> <app-MB> <checker-MB>
//       a large, realistic install folder: the stock folder, <app-files>
//       files of <app-MB> in all spread over both application folders, and
//       both checker class files padded to <checker-MB> with plausible
//       lines before the "# # # 450" marker
//   tarvik_bench cmd <exit> <folder> [option...]
//       TarvikCmd with those options on the folder (a run without any,
//       --check, --restore), through the same entry its main() calls; fails
//       when its exit code is not <exit>
//   tarvik_bench break <folder>
//       breaks the folder's japanese pass, so that a run backs up, rewrites
//       the english files and part of the japanese ones and then rolls back
//   tarvik_bench kill <folder>
//       starts TarvikCmd on the folder as a process of its own and kills it
//       (TerminateProcess, SIGKILL) once it applies; fails when the run
//       ended first or its journal names another stage
//   tarvik_bench run <folder> [steps]
//       one full run (PerformRun); with "steps", also how long each of its
//       steps took (the run then counts its files for the observer, a
//       listing of the seven trees it does not make otherwise)
//   tarvik_bench fail <folder> [steps]
//       the same for a failing run: the japanese pass broken first; checks
//       that the folder is as it was before
//   tarvik_bench folders
//       the seven configuration folders, for the script's copies
//   tarvik_bench engine <file>
//       the rule engine's rewrite of one (english) checker file
//   tarvik_bench journal <folder>
//       what the run journal adds to a run: taking it, the records a
//       successful run writes (probing, backing up, applying), each made
//       durable, and its removal; the mean of 20 such rounds
//   tarvik_bench longline <folder> <MB>
//       the stock install folder with one line of <MB> MiB in
//       english\settings\orv_plugin.ini, right after the line rule 50
//       adds a line to (so that a preview of the run prints it as context
//       of that change), written in pieces (the benchmark never holds it
//       whole either)
//
// Each prints "<what> <seconds> s" and, where it means something, the bytes
// it handled, for scripts/bench to put side by side.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/cmd_main.h"
#include "rules/rule_engine.h"
#include "run/base/run_progress.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "support/platform.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/child_process.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Lines as a checker class file holds them between its entries.
std::string CheckerPadding(std::size_t bytes, bool english) {
  std::string pad;
  pad.reserve(bytes + 256);
  char line[256];
  for (int n = 0; pad.size() < bytes; ++n) {
    std::snprintf(line, sizeof line,
                  "    ( Number Parameter ) face_check_%06d_tolerance: 0.0%d;\r\n", n, n % 10);
    pad += line;
    if (n % 4 == 0) {
      pad += english ? "# Checks the surface patches of the face set for the criterion above.\r\n"
                     : "# 上記の基準に対して面セットのパッチを検査する。\r\n";
    }
    if (n % 16 == 0) pad += "\r\n";
  }
  return pad;
}

// Text that reads like an application folder's data files.
std::string ApplicationFile(std::size_t bytes, int n) {
  std::string text;
  text.reserve(bytes + 128);
  char line[128];
  for (int i = 0; text.size() < bytes; ++i) {
    std::snprintf(line, sizeof line,
                  "item|check_%04d_%06d|%d|0.%03d|Polyvance application data\r\n", n, i, i % 2,
                  i % 1000);
    text += line;
  }
  return text;
}

int Make(const std::string& folder, int files, double appMb, double checkerMb) {
  WriteStockInstall(folder);
  const std::size_t each = static_cast<std::size_t>(appMb * 1024 * 1024 / files);
  for (int n = 0; n < files; ++n) {
    const char* language = n % 2 == 0 ? "english" : "japanese";
    char relative[128];
    std::snprintf(relative, sizeof relative, "%s\\application\\parts%02d\\part_%04d.dat", language,
                  (n / 2) % 20, n);
    WriteFileBytes(folder + "\\" + relative, ApplicationFile(each, n));
  }
  for (const char* language : {"english", "japanese"}) {
    const std::string path = folder + "\\" + language + "\\dfa\\Polyvance_for_NX_Checker.dfa";
    std::string bytes = ReadFileBytes(path);
    const std::size_t marker = bytes.find("# # # 450\r\n");
    if (marker == std::string::npos) {
      std::fprintf(stderr, "no \"# # # 450\" line in %s\n", path.c_str());
      return 1;
    }
    const std::size_t want = static_cast<std::size_t>(checkerMb * 1024 * 1024);
    if (want > bytes.size()) {
      bytes.insert(marker, CheckerPadding(want - bytes.size(), std::string(language) == "english"));
    }
    WriteFileBytes(path, bytes);
  }
  std::printf("made %s\n", folder.c_str());
  return 0;
}

// TarvikCmd's own entry, as a deployment tool starts it; what it prints goes
// to files of its own, the first line of its output is shown.
int Cmd(int expected, const std::string& folder, const std::vector<std::string>& options) {
  std::vector<ProgramArgument> args;
  for (const std::string& option : options) args.push_back({option, true});
  args.push_back({folder, true});
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) return 1;
  const auto start = std::chrono::steady_clock::now();
  const int code = TarvikCmdMain(args, out, err);
  const double seconds = Seconds(start);
  char line[256] = "";
  std::rewind(out);
  if (std::fgets(line, sizeof line, out) == nullptr) line[0] = '\0';
  line[std::strcspn(line, "\r\n")] = '\0';
  std::printf("cmd %.3f s exit %d: %s\n", seconds, code, line);
  if (code != expected) {
    std::fprintf(stderr, "TarvikCmd exit %d, expected %d:\n", code, expected);
    std::rewind(err);
    while (std::fgets(line, sizeof line, err) != nullptr) std::fputs(line, stderr);
  }
  std::fclose(out);
  std::fclose(err);
  return code == expected ? 0 : 1;
}

// A run killed for real once it applies: its first rewrite's original
// (the _cp file of english\settings\orv_plugin.ini) is the sign, looked
// for as fast as the loop goes, since it lives only while that file is
// rewritten. The journal must then say "applying": a next start finds the
// backups complete and the apply to undo.
int Kill(const std::string& folder) {
  const std::string sign = folder + "\\english\\settings\\orv_plugin.ini_cp";
  TarvikCmdProcess run(folder);
  if (!run.started()) {
    std::fprintf(stderr, "TarvikCmd did not start\n");
    return 1;
  }
  while (!PathExists(sign)) {
    if (run.Ended()) {
      std::fprintf(stderr, "the run ended before it was killed\n");
      return 1;
    }
  }
  run.Kill();
  const JournalInspection found = InspectJournal(folder);
  const std::string stage =
      found.state == JournalState::kInterrupted ? JournalStageName(found.record.stage) : "";
  if (stage != "applying") {
    std::fprintf(stderr, "killed, but the journal names stage \"%s\"\n", stage.c_str());
    return 1;
  }
  std::printf("killed while applying\n");
  return 0;
}

// Notes when the run moves to another step or item, to say where its time
// goes.
class StepClock : public RunProgressObserver {
 public:
  void OnRunProgress(const RunProgress& progress) override {
    const std::string text = RunStepText(progress);
    if (!steps_.empty() && steps_.back().text == text) return;
    steps_.push_back({text, std::chrono::steady_clock::now()});
  }
  void Print(std::chrono::steady_clock::time_point end) const {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      const auto until = i + 1 < steps_.size() ? steps_[i + 1].start : end;
      std::printf("  %7.1f ms  %s\n",
                  std::chrono::duration<double, std::milli>(until - steps_[i].start).count(),
                  steps_[i].text.c_str());
    }
  }

 private:
  struct Step {
    std::string text;
    std::chrono::steady_clock::time_point start;
  };
  std::vector<Step> steps_;
};

int Run(const std::string& folder, bool bSteps) {
  StepClock clock;
  if (bSteps) SetRunProgressObserver(&clock);
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = PerformRun(folder.c_str());
  const auto end = std::chrono::steady_clock::now();
  SetRunProgressObserver(nullptr);
  std::printf("run %.3f s %s\n", std::chrono::duration<double>(end - start).count(),
              OutcomeMessage(outcome));
  if (bSteps) clock.Print(end);
  return outcome == Outcome::kSucceeded ? 0 : 1;
}

int Fail(const std::string& folder, bool bSteps) {
  BreakJapanesePass(folder);
  const FileTree before = SnapshotTree(folder);
  StepClock clock;
  if (bSteps) SetRunProgressObserver(&clock);
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = PerformRun(folder.c_str());
  const auto end = std::chrono::steady_clock::now();
  SetRunProgressObserver(nullptr);
  const bool bSame = SnapshotTree(folder) == before;
  std::printf("fail %.3f s %s%s\n", std::chrono::duration<double>(end - start).count(),
              OutcomeMessage(outcome), bSame ? "" : " (the folder is not as it was before)");
  if (bSteps) clock.Print(end);
  return outcome == Outcome::kFailed && bSame ? 0 : 1;
}

int Engine(const std::string& file) {
  const std::size_t size = ReadFileBytes(file).size();
  CRuleEngine engine;
  if (engine.InitializeRule() != 0) return 1;
  engine.m_eTexts = LanguageTexts::kEnglish;
  const auto start = std::chrono::steady_clock::now();
  const int result =
      static_cast<int>(ApplyRulesToFile(engine, file.c_str(), "Polyvance_for_NX_Checker.dfa"));
  const double seconds = Seconds(start);
  std::printf("engine %.3f s %zu bytes %.1f MB/s result %d\n", seconds, size,
              size / 1048576.0 / (seconds > 0 ? seconds : 1e-9), result);
  return result == 0 ? 0 : 1;
}

int Journal(const std::string& folder) {
  constexpr int kRounds = 20;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    RunJournal journal;
    if (journal.Begin(folder) != RunJournal::Start::kFresh) return 1;
    const bool written = journal.Write({JournalStage::kProbing, {"\\try.txt"}, {}}) &&
                         journal.Write({JournalStage::kBackingUp, {}, ConfigFolderSuffixes()}) &&
                         journal.Write({JournalStage::kApplying, {}, ConfigFolderSuffixes()});
    if (!written || !journal.Finish()) return 1;
  }
  std::printf("journal %.4f s per run\n", Seconds(start) / kRounds);
  return 0;
}

int LongLine(const std::string& folder, long long megabytes) {
  WriteStockInstall(folder);
  const std::string path = folder + "\\english\\settings\\orv_plugin.ini";
  const std::string stock = ReadFileBytes(path);
  Platform& platform = TheRealPlatform();
  const FileHandle file = platform.OpenForWrite(path);
  if (file == kNoFile) return 1;
  const std::string trigger = "[UFUNC2KTX]\r\n";
  const std::size_t at = stock.find(trigger);
  if (at == std::string::npos) return 1;
  const std::size_t split = at + trigger.size();
  const std::string piece(1 << 20, 'x');
  bool written = platform.WriteAll(file, stock.data(), split);
  for (long long n = 0; written && n < megabytes; ++n) {
    written = platform.WriteAll(file, piece.data(), piece.size());
  }
  written = written && platform.WriteAll(file, "\r\n", 2) &&
            platform.WriteAll(file, stock.data() + split, stock.size() - split);
  if (!platform.CloseFile(file) || !written) return 1;
  std::printf("made %s with a line of %lld MiB\n", folder.c_str(), megabytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "make" && argc == 6) {
    return Make(argv[2], std::atoi(argv[3]), std::atof(argv[4]), std::atof(argv[5]));
  }
  if (what == "cmd" && argc >= 4) {
    return Cmd(std::atoi(argv[2]), argv[3], std::vector<std::string>(argv + 4, argv + argc));
  }
  if (what == "break" && argc == 3) {
    BreakJapanesePass(argv[2]);
    return 0;
  }
  if (what == "kill" && argc == 3) return Kill(argv[2]);
  if (what == "run" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "steps"))) {
    return Run(argv[2], argc == 4);
  }
  if (what == "folders" && argc == 2) {
    // The seven configuration folders, one a line, '/'-separated: for the
    // script's plain-copy floor.
    for (std::string suffix : ConfigFolderSuffixes()) {
      for (char& c : suffix) c = c == '\\' ? '/' : c;
      std::printf("%s\n", suffix.c_str() + 1);
    }
    return 0;
  }
  if (what == "fail" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "steps"))) {
    return Fail(argv[2], argc == 4);
  }
  if (what == "engine" && argc == 3) return Engine(argv[2]);
  if (what == "journal" && argc == 3) return Journal(argv[2]);
  if (what == "longline" && argc == 4) return LongLine(argv[2], std::atoll(argv[3]));
  std::fprintf(stderr,
               "usage: tarvik_bench make <folder> <app-files> <app-MB> <checker-MB>\n"
               "       tarvik_bench cmd <exit> <folder> [option...]\n"
               "       tarvik_bench break <folder>\n"
               "       tarvik_bench kill <folder>\n"
               "       tarvik_bench run <folder> [steps]\n"
               "       tarvik_bench fail <folder> [steps]\n"
               "       tarvik_bench folders\n"
               "       tarvik_bench engine <file>\n"
               "       tarvik_bench journal <folder>\n"
               "       tarvik_bench longline <folder> <MB>\n");
  return 2;
}
