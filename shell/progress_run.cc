#include "shell/progress_run.h"

#include <windows.h>
#include <process.h>

#include <mutex>
#include <string>

#include "run/base/progress_figures.h"
#include "run/base/run_progress.h"
#include "shell/progress_dialog.h"
#include "support/failure_guard.h"

namespace {

// A run that ends within this time shows no window at all.
constexpr DWORD kQuietMs = 500;
// How often the window takes the run's latest report.
constexpr DWORD kRefreshMs = 100;

// The run's latest report, handed from the run's thread to this one, and
// the figures beside it. Each report is heard at the time it comes, so the
// count's beginning is the run's own, not the window's (which comes half
// a second later).
class LatestProgress final : public RunProgressObserver {
 public:
  void OnRunProgress(const RunProgress& progress) override {
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = progress;
    heard_ = true;
    figures_.Heard(progress, ProgressClock::now());
  }

  // The latest report and its figures now; false before the first report.
  // Taken at every refresh, a new report or not: the time left moves on
  // while a long file is copied.
  bool Take(RunProgress* progress, std::string* figures) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!heard_) return false;
    *progress = latest_;
    *figures = figures_.Text(latest_, ProgressClock::now());
    return true;
  }

 private:
  std::mutex mutex_;
  RunProgress latest_;
  bool heard_ = false;
  ProgressFigures figures_;
};

struct RunWork {
  std::string folder;
  Outcome outcome = Outcome::kFailed;
};

unsigned __stdcall RunThread(void* data) {
  RunWork* work = static_cast<RunWork*>(data);
  // An exception would end the whole process without a word; the user
  // sees the run fail instead (PerformRun guards its own steps; this is the
  // thread's last line of defence).
  work->outcome =
      GuardStep("PerformRun", Outcome::kFailed, [&] { return PerformRun(work->folder.c_str()); });
  return 0;
}

// Shows the progress window and serves this thread's messages until the
// run's thread has ended; the window is destroyed on the way out.
void ShowProgressUntilEnded(HANDLE runThread, LatestProgress& latest) {
  CProgressDlg window;
  if (!window.CreateModeless()) return;  // the caller still waits for the run
  RunProgress progress;
  std::string figures;
  if (latest.Take(&progress, &figures)) window.Show(progress, figures);
  ShowWindow(window.GetSafeHwnd(), SW_SHOW);
  UpdateWindow(window.GetSafeHwnd());

  for (;;) {
    const DWORD wake =
        MsgWaitForMultipleObjectsEx(1, &runThread, kRefreshMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (wake == WAIT_OBJECT_0 || wake == WAIT_FAILED) break;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
      // The quit request the main dialog's end left behind: the outcome
      // box's drain would throw it away; so does this loop, which is not
      // the program's to end.
      if (msg.message == WM_QUIT) continue;
      if (!IsDialogMessageA(window.GetSafeHwnd(), &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    if (latest.Take(&progress, &figures)) window.Show(progress, figures);
  }
}

}  // namespace

Outcome PerformRunShowingProgress(const char* folder) {
  RunWork work;
  work.folder = folder != nullptr ? folder : "";
  LatestProgress latest;
  RunProgressObserver* previous = SetRunProgressObserver(&latest);
  const uintptr_t started = _beginthreadex(nullptr, 0, &RunThread, &work, 0, nullptr);
  if (started == 0) {
    // No thread for it: the run works here, without a window.
    SetRunProgressObserver(previous);
    return PerformRun(work.folder.c_str());
  }
  HANDLE runThread = reinterpret_cast<HANDLE>(started);
  if (WaitForSingleObject(runThread, kQuietMs) == WAIT_TIMEOUT) {
    ShowProgressUntilEnded(runThread, latest);
  }
  WaitForSingleObject(runThread, INFINITE);
  CloseHandle(runThread);
  SetRunProgressObserver(previous);
  return work.outcome;
}
