// The dialog shell's classes driven from inside their own modal loops,
// with posted messages: what the screen-level GUI test cannot reach (typed
// Japanese, the system menu's items, the quit request).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "res/resource.h"
#include "shell/main_dialog.h"
#include "shell/win_app.h"
#include "tests/gui/modal_driver.h"

namespace {

// The program's application object stands in for the real one, which
// would start a run.
class TestApp : public CWinApp {};
TestApp g_testApp;

void Click(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void DrainQueue(bool* sawQuit) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT && sawQuit != nullptr) *sawQuit = true;
  }
}

// Makes the dialog the application's main window, as start-up does, and
// afterwards removes the quit request its end leaves behind (it would end
// the next test's dialog at once).
class AsMainWindow {
 public:
  explicit AsMainWindow(CDialog* dialog) { TheApp()->m_pMainWnd = dialog; }
  ~AsMainWindow() {
    TheApp()->m_pMainWnd = nullptr;
    DrainQueue(nullptr);
  }
  AsMainWindow(const AsMainWindow&) = delete;
  AsMainWindow& operator=(const AsMainWindow&) = delete;
};

struct ExchangeCase {
  const char* name;
  std::string text;
};

class ApplyExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(ApplyExchange, HandsOverTheEditTextByteForByte) {
  const std::string text = GetParam().text;
  CTarvikExeDialogDlg dialog;
  INT_PTR result = RunModalWithSteps(
      dialog, {[&](HWND hwnd) { SetDlgItemTextA(hwnd, IDC_EDIT_PATH, text.c_str()); },
               [](HWND hwnd) { Click(hwnd, IDOK); }});
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_strPath, text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ApplyExchange,
    ::testing::Values(
        ExchangeCase{"Empty", ""}, ExchangeCase{"Plain", "Z:\\tmp\\inst"},
        // Not trimmed, not normalised.
        ExchangeCase{"SpacesAndTrailingBackslash", "  C:\\Program Files\\Polyvance\\  "},
        // 表, ソ and 構: second bytes 0x5C, which must not become separators.
        ExchangeCase{"Cp932WithBackslashTrailBytes", "D:\\\x95\x5C\\\x83\x5C\x8D\x5C\\\x83\x71"},
        ExchangeCase{"LongerThanAPath", std::string(300, 'x')}),
    [](const ::testing::TestParamInfo<ExchangeCase>& param) { return param.param.name; });

// Text pasted into the edit box with a character the ANSI code page lacks
// (café, straße, ā under CP932) is handed over with '?' in its place and
// marked, never as its look-alike (cafe), which names another folder.
TEST(ApplyExchangeOutsideTheCodePage, MarksTheTextInsteadOfMappingIt) {
  struct Case {
    const wchar_t* typed;
    const char* handed;
    bool fits;
  };
  const Case cases[] = {
      {L"Z:\\caf\u00e9\\PV", "Z:\\caf?\\PV", false},
      {L"Z:\\stra\u00dfe", "Z:\\stra?e", false},
      {L"Z:\\pv\u0101", "Z:\\pv?", false},
      {L"Z:\\\u8868\\PV", "Z:\\\x95\x5C\\PV", true},  // 表: in the code page
  };
  for (const Case& c : cases) {
    CTarvikExeDialogDlg dialog;
    INT_PTR result = RunModalWithSteps(
        dialog, {[&](HWND hwnd) { SetDlgItemTextW(hwnd, IDC_EDIT_PATH, c.typed); },
                 [](HWND hwnd) { Click(hwnd, IDOK); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.m_strPath, c.handed);
    EXPECT_EQ(dialog.m_bPathFitsCodePage, c.fits) << c.handed;
  }
}

struct KeyCase {
  const char* name;
  int focus;         // control with the focus
  WPARAM key;        // virtual key pressed and released there
  INT_PTR expected;  // the dialog's result; 0: it must stay open
};

class DialogKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DialogKeys, EndTheDialogOnlyAsAPersonExpects) {
  const KeyCase c = GetParam();
  CTarvikExeDialogDlg dialog;
  bool openAfterKey = false;
  INT_PTR result = RunModalWithSteps(dialog, {[&](HWND hwnd) {
                                                SetDlgItemTextA(hwnd, IDC_EDIT_PATH, "Z:\\inst");
                                                SetFocus(GetDlgItem(hwnd, c.focus));
                                              },
                                              [&](HWND hwnd) {
                                                HWND control = GetDlgItem(hwnd, c.focus);
                                                PostMessageA(control, WM_KEYDOWN, c.key, 1);
                                                PostMessageA(control, WM_KEYUP, c.key, 0xC0000001);
                                              },
                                              [&](HWND hwnd) {
                                                openAfterKey = IsWindowVisible(hwnd) != FALSE;
                                                Click(hwnd, IDCANCEL);
                                              }});
  if (c.expected == 0) {
    EXPECT_TRUE(openAfterKey);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog.m_strPath, "") << "Cancel must not copy the edit text";
  } else {
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(dialog.m_strPath, c.expected == IDOK ? "Z:\\inst" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeys,
    ::testing::Values(KeyCase{"EnterOnApply", IDOK, VK_RETURN, 0},
                      KeyCase{"EnterOnRefer", IDC_BUTTON_REFER, VK_RETURN, 0},
                      KeyCase{"EnterInEdit", IDC_EDIT_PATH, VK_RETURN, 0},
                      KeyCase{"SpaceOnApply", IDOK, VK_SPACE, IDOK},
                      KeyCase{"EscapeInEdit", IDC_EDIT_PATH, VK_ESCAPE, IDCANCEL}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return param.param.name; });

TEST(MainDialogInit, SystemMenuEndsWithSeparatorAndAboutItemAndIconsAreSet) {
  CTarvikExeDialogDlg dialog;
  std::string lastText;
  UINT lastId = 0;
  bool separatorBefore = false;
  HICON big = nullptr, small = nullptr, drag = nullptr;
  int focus = 0;
  RunModalWithSteps(
      dialog, {[&](HWND hwnd) {
        focus = GetDlgCtrlID(GetFocus());
        HMENU menu = GetSystemMenu(hwnd, FALSE);
        ASSERT_NE(menu, nullptr);
        int count = GetMenuItemCount(menu);
        ASSERT_GE(count, 2);
        char text[256] = {};
        GetMenuStringA(menu, count - 1, text, sizeof text, MF_BYPOSITION);
        lastText = text;
        lastId = GetMenuItemID(menu, count - 1);
        separatorBefore = (GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR) != 0;
        big = reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_BIG, 0));
        small = reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_SMALL, 0));
        drag = reinterpret_cast<HICON>(SendMessageA(hwnd, WM_QUERYDRAGICON, 0, 0));
        Click(hwnd, IDCANCEL);
      }});
  EXPECT_EQ(lastId, 16u);
  // "バージョン情報 TarvikExeDialog(&A)..." in CP932.
  EXPECT_EQ(lastText,
            "\x83\x6F\x81\x5B\x83\x57\x83\x87\x83\x93\x8F\xEE\x95\xF1 TarvikExeDialog(&A)...");
  EXPECT_TRUE(separatorBefore);
  EXPECT_NE(big, nullptr);
  EXPECT_EQ(big, small);
  EXPECT_EQ(big, drag);
  EXPECT_EQ(focus, IDOK) << "the focus starts on \"Apply\"";
}

struct SysCommandCase {
  const char* name;
  WPARAM command;
  bool opensAbout;
};

class AboutCommand : public ::testing::TestWithParam<SysCommandCase> {};

TEST_P(AboutCommand, OpensTheAboutBoxOverADisabledMainDialog) {
  const SysCommandCase c = GetParam();
  CTarvikExeDialogDlg dialog;
  // The About box is owned by the main window.
  AsMainWindow scope(&dialog);
  HWND about = nullptr;
  bool mainEnabledUnderAbout = true, mainEnabledAfter = false, aboutGone = false;
  INT_PTR result = RunModalWithSteps(
      dialog, {[&](HWND hwnd) { PostMessageA(hwnd, WM_SYSCOMMAND, c.command, 0); },
               [&](HWND hwnd) {
                 about = FindOwnWindow("バージョン情報 TarvikExeDialog");
                 mainEnabledUnderAbout = IsWindowEnabled(hwnd) != FALSE;
                 if (about != nullptr) Click(about, IDOK);
               },
               [&](HWND hwnd) {
                 aboutGone = FindOwnWindow("バージョン情報 TarvikExeDialog") == nullptr;
                 mainEnabledAfter = IsWindowEnabled(hwnd) != FALSE;
                 Click(hwnd, IDCANCEL);
               }});
  EXPECT_EQ(about != nullptr, c.opensAbout);
  if (c.opensAbout) {
    EXPECT_FALSE(mainEnabledUnderAbout);
  }
  EXPECT_TRUE(aboutGone);
  EXPECT_TRUE(mainEnabledAfter);
  EXPECT_EQ(result, IDCANCEL) << "the About box must not end the main dialog";
}

INSTANTIATE_TEST_SUITE_P(Commands, AboutCommand,
                         ::testing::Values(SysCommandCase{"Item16", 16, true},
                                           // The system keeps the low four bits for itself.
                                           SysCommandCase{"Item16WithLowBits", 31, true},
                                           SysCommandCase{"NextRange", 32, false}),
                         [](const ::testing::TestParamInfo<SysCommandCase>& param) {
                           return param.param.name;
                         });

TEST(MainDialogLifetime, OnlyTheMainWindowLeavesAQuitRequest) {
  DrainQueue(nullptr);
  {
    CTarvikExeDialogDlg dialog;
    RunModalWithSteps(dialog, {[](HWND hwnd) { Click(hwnd, IDCANCEL); }});
    bool quit = false;
    DrainQueue(&quit);
    EXPECT_FALSE(quit) << "a dialog that is not the main window";
  }
  {
    CTarvikExeDialogDlg dialog;
    TheApp()->m_pMainWnd = &dialog;
    RunModalWithSteps(dialog, {[](HWND hwnd) { Click(hwnd, IDCANCEL); }});
    TheApp()->m_pMainWnd = nullptr;
    bool quit = false;
    DrainQueue(&quit);
    EXPECT_TRUE(quit) << "the main window's end posts the quit request";
  }
}

}  // namespace
