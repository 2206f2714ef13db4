// The progress window and the run around it, in-process: what the window
// shows for a report, that no way of closing it works, and that a run gets
// the window only when it lasts (a slowed copy makes it last).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/resource.h"
#include "run/steps/config_manager.h"
#include "shell/progress_dialog.h"
#include "shell/progress_run.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"

namespace {

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    if (!IsDialogMessageA(msg.hwnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

std::string ItemText(HWND dialog, int id) {
  char text[512] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

TEST(ProgressWindow, ShowsTheStepTheFiguresAndTheFilesOnTheBar) {
  CProgressDlg window;
  ASSERT_TRUE(window.CreateModeless());
  HWND hwnd = window.GetSafeHwnd();
  HWND bar = GetDlgItem(hwnd, IDC_PROGRESS_BAR);

  window.Show(RunProgress{RunStep::kBackingUp, "\\english\\application", 3, 40},
              "3 of 40 files, about 2 minutes left");
  EXPECT_EQ(ItemText(hwnd, IDC_PROGRESS_STEP),
            "Backing up english\\application (3 of 40 files, about 2 minutes left)");
  EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 40);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 3);

  // More done than counted (a file added while the run works): a full bar.
  window.Show(RunProgress{RunStep::kWritingMarkers, "", 41, 40}, "");
  EXPECT_EQ(ItemText(hwnd, IDC_PROGRESS_STEP), "Writing markers");
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 40);
}

// The width of `text` in the label's font, against the label's own width.
int WidthInLabel(HWND label, const std::string& text) {
  HDC dc = GetDC(label);
  const HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(label, WM_GETFONT, 0, 0)));
  SIZE size = {};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, previous);
  ReleaseDC(label, dc);
  return size.cx;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A step too long for the label beside its figures gives way: the figures
// are shown whole, and the whole text fits the label.
TEST(ProgressWindow, ALongStepIsShortenedNeverTheFigures) {
  CProgressDlg window;
  ASSERT_TRUE(window.CreateModeless());
  HWND hwnd = window.GetSafeHwnd();
  HWND label = GetDlgItem(hwnd, IDC_PROGRESS_STEP);
  RECT box = {};
  GetClientRect(label, &box);
  const std::string figures = "12,345 of 30,000 files, about 2 minutes left";
  const std::string longName = std::string(60, 'n') + ".dfa";
  const struct {
    const char* item;
    std::string name;
  } cases[] = {
      {"a long path", "\\japanese\\dfa\\" + longName},
      {"a long name alone", "\\" + longName},
  };
  for (const auto& c : cases) {
    window.Show(RunProgress{RunStep::kRewriting, c.name, 12345, 30000}, figures);
    const std::string text = ItemText(hwnd, IDC_PROGRESS_STEP);
    EXPECT_TRUE(EndsWith(text, " (" + figures + ")")) << c.item << ": " << text;
    EXPECT_LE(WidthInLabel(label, text), box.right) << c.item << ": " << text;
  }
  // A step that fits stays whole.
  window.Show(RunProgress{RunStep::kBackingUp, "\\config", 12345, 30000}, figures);
  EXPECT_EQ(ItemText(hwnd, IDC_PROGRESS_STEP), "Backing up config (" + figures + ")");
}

TEST(ProgressWindow, NoWayOfClosingItWorks) {
  CProgressDlg window;
  ASSERT_TRUE(window.CreateModeless());
  HWND hwnd = window.GetSafeHwnd();
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  Pump();

  HMENU menu = GetSystemMenu(hwnd, FALSE);
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED, 0u)
      << "Close in the system menu (and the close box) must be greyed";

  SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);  // the close box, Close
  SendMessageA(hwnd, WM_CLOSE, 0, 0);
  SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  // Escape, Enter and Alt+F4 as the keyboard delivers them.
  PostMessageA(hwnd, WM_KEYDOWN, VK_ESCAPE, 1);
  PostMessageA(hwnd, WM_KEYUP, VK_ESCAPE, 0xC0000001);
  PostMessageA(hwnd, WM_KEYDOWN, VK_RETURN, 1);
  PostMessageA(hwnd, WM_KEYUP, VK_RETURN, 0xC0000001);
  PostMessageA(hwnd, WM_SYSKEYDOWN, VK_F4, 0x20000001);
  PostMessageA(hwnd, WM_SYSKEYUP, VK_F4, 0xE0000001);
  Pump();

  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));
}

// Copies each file slowly, so that a stock run lasts well over half a
// second.
class SlowCopyPlatform final : public ForwardingPlatform {
 public:
  SlowCopyPlatform() : ForwardingPlatform(Scope::kCurrent) {}
  bool CopyFileOver(const std::string& from, const std::string& to) override {
    Sleep(50);
    return ForwardingPlatform::CopyFileOver(from, to);
  }
  bool CopyChildFile(FileHandle from, FileHandle to, const std::string& name, bool flush,
                     CopiedFile* made) override {
    Sleep(50);
    return ForwardingPlatform::CopyChildFile(from, to, name, flush, made);
  }
};

// Windows this thread creates with the caption "Tarvik", and whether each
// still exists.
std::vector<HWND> g_created;
std::vector<ULONGLONG> g_createdAt;  // GetTickCount64 of each
LRESULT CALLBACK NoteCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
    if (!IS_INTRESOURCE(create->lpszName) && create->lpszName != nullptr &&
        lstrcmpA(create->lpszName, "Tarvik") == 0) {
      g_created.push_back(reinterpret_cast<HWND>(wParam));
      g_createdAt.push_back(GetTickCount64());
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

class WindowCreations {
 public:
  WindowCreations() {
    g_created.clear();
    g_createdAt.clear();
    hook_ = SetWindowsHookExA(WH_CBT, &NoteCreation, nullptr, GetCurrentThreadId());
  }
  ~WindowCreations() { UnhookWindowsHookEx(hook_); }
  WindowCreations(const WindowCreations&) = delete;
  WindowCreations& operator=(const WindowCreations&) = delete;
  bool hooked() const { return hook_ != nullptr; }

 private:
  HHOOK hook_;
};

TEST(RunShowingProgress, AShortRunShowsNoWindow) {
  TempDir temp;
  const std::string folder = temp / "inst";
  WriteStockInstall(folder);
  WindowCreations creations;
  ASSERT_TRUE(creations.hooked());
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(PerformRunShowingProgress(folder.c_str()), Outcome::kSucceeded);
  const ULONGLONG lasted = GetTickCount64() - start;
  // A stock run takes a fraction of a second; only on a machine so loaded
  // that it lasts longer may the window come, never within the first half
  // second, and gone again.
  if (lasted < 450) {
    EXPECT_TRUE(g_created.empty()) << "a run of " << lasted << " ms";
  }
  for (ULONGLONG at : g_createdAt) EXPECT_GE(at - start, 450u);
  for (HWND hwnd : g_created) EXPECT_FALSE(IsWindow(hwnd));
}

TEST(RunShowingProgress, ALongRunShowsTheWindowAndTakesItAwayBeforeReturning) {
  TempDir temp;
  const std::string folder = temp / "inst";
  WriteStockInstall(folder);
  const FileTree before = SnapshotTree(folder);
  SlowCopyPlatform slow;
  WindowCreations creations;
  ASSERT_TRUE(creations.hooked());
  EXPECT_EQ(PerformRunShowingProgress(folder.c_str()), Outcome::kSucceeded);
  ASSERT_EQ(g_created.size(), 1u);
  EXPECT_FALSE(IsWindow(g_created[0])) << "the window must be gone when the outcome is shown";
  EXPECT_EQ(SnapshotTree(folder),
            ExpectedTreeAfterSuccess(before, false, std::string(TARVIK_STD_VER) + "\r\n"));
}

}  // namespace
