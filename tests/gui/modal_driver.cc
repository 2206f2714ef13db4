/*
 * Feeds queued steps to a dialog through a thread timer, whose callback DoModal's own message loop
 * dispatches. RunModalWithSteps publishes its stack-held Run through g_run for Tick to read, so
 * runs must not overlap. FindOwnWindow lets a step look up another window of the same thread.
 */
#include "tests/gui/modal_driver.h"

#include <utility>

namespace {

struct Run {
  CDialog* dialog = nullptr;
  std::vector<DialogStep> steps;
  std::size_t next = 0;
  int idleTicks = 0;
};
Run* g_run = nullptr;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_run == nullptr) return;
  HWND hwnd = g_run->dialog->GetSafeHwnd();
  // A tick before the window exists uses up no step.
  if (hwnd == nullptr) return;
  if (g_run->next < g_run->steps.size()) {
    // Steps may open nested modal loops; take the step before running it.
    DialogStep step = std::move(g_run->steps[g_run->next++]);
    step(hwnd);
    return;
  }
  // Counted only once the steps are used up: 100 ticks of 30 ms, about 3 s. Testing for equality
  // posts the cancel once.
  if (++g_run->idleTicks == 100) {
    // Whatever the dialog opened on top of itself goes first.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND other, LPARAM self) -> BOOL {
          if (other != reinterpret_cast<HWND>(self) && IsWindowVisible(other)) {
            PostMessageA(other, WM_CLOSE, 0, 0);
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(hwnd));
    PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
  }
}

}  // namespace

INT_PTR RunModalWithSteps(CDialog& dialog, std::vector<DialogStep> steps) {
  Run run;
  run.dialog = &dialog;
  run.steps = std::move(steps);
  g_run = &run;
  // Without a window, SetTimer picks the id itself, so KillTimer needs the returned value.
  UINT_PTR timer = SetTimer(nullptr, 0, 30, &Tick);
  INT_PTR result = dialog.DoModal();
  KillTimer(nullptr, timer);
  g_run = nullptr;
  return result;
}

HWND FindOwnWindow(const char* caption) {
  struct Search {
    const char* caption;
    HWND found;
  } search{caption, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM data) -> BOOL {
        Search* s = reinterpret_cast<Search*>(data);
        char text[256] = {};
        GetWindowTextA(hwnd, text, sizeof text);
        // Hidden windows are passed over; the first exact match ends the search.
        if (IsWindowVisible(hwnd) && lstrcmpA(text, s->caption) == 0) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}
