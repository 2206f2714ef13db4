#include "shell/progress_run.h"

#include <windows.h>
#include <process.h>

#include <mutex>
#include <string>

#include "run/steps/run_progress.h"
#include "shell/progress_dialog.h"

namespace {

// A run that ends within this time shows no window at all.
constexpr DWORD kQuietMs = 500;
// How often the window takes the run's latest report.
constexpr DWORD kRefreshMs = 100;

// The run's latest report, handed from the run's thread to this one.
class LatestProgress final : public RunProgressObserver {
 public:
  void OnRunProgress(const RunProgress& progress) override {
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = progress;
    ++serial_;
  }

  // The latest report when it is newer than the one `seen` names.
  bool TakeNew(unsigned long* seen, RunProgress* progress) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (serial_ == *seen) return false;
    *seen = serial_;
    *progress = latest_;
    return true;
  }

 private:
  std::mutex mutex_;
  RunProgress latest_;
  unsigned long serial_ = 0;
};

struct RunWork {
  std::string folder;
  Outcome outcome = Outcome::kFailed;
};

unsigned __stdcall RunThread(void* data) {
  RunWork* work = static_cast<RunWork*>(data);
  // An exception would end the whole process without a word; the user
  // sees the run fail instead.
  try {
    work->outcome = PerformRun(work->folder.c_str());
  } catch (...) {
    work->outcome = Outcome::kFailed;
  }
  return 0;
}

// Shows the progress window and serves this thread's messages until the
// run's thread has ended; the window is destroyed on the way out.
void ShowProgressUntilEnded(HANDLE runThread, LatestProgress& latest) {
  CProgressDlg window;
  if (!window.CreateModeless()) return;  // the caller still waits for the run
  unsigned long seen = 0;
  RunProgress progress;
  if (latest.TakeNew(&seen, &progress)) window.Show(progress);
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
    if (latest.TakeNew(&seen, &progress)) window.Show(progress);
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
