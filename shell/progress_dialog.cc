#include "shell/progress_dialog.h"

#include <commctrl.h>

#include <climits>
#include <string>

#include "res/resource.h"
#include "run/base/progress_figures.h"

namespace {

int ToInt(long long value) {
  if (value < 0) return 0;
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int TextWidth(HDC dc, const std::string& text) {
  SIZE size = {};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// The step and the figures after it, as the label can show them whole: a
// step too long for the room the figures leave is shortened as the
// label's path ellipsis shortens a path (in its middle, then at its end),
// so that the figures are never the part cut off.
std::string FittedText(HWND label, const std::string& step, const std::string& figures) {
  const std::string whole = StepWithFigures(step, figures);
  if (figures.empty() || label == nullptr) return whole;
  RECT box = {};
  GetClientRect(label, &box);
  HDC dc = GetDC(label);
  if (dc == nullptr) return whole;
  const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(label, WM_GETFONT, 0, 0));
  const HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
  std::string text = whole;
  if (TextWidth(dc, whole) > box.right) {
    // DT_MODIFYSTRING writes the shortened step over the buffer, with up
    // to four characters more than it held.
    std::string buffer = step + std::string(5, '\0');
    const int room = box.right - (TextWidth(dc, whole) - TextWidth(dc, step));
    RECT stepBox = {0, 0, room > 0 ? room : 0, box.bottom};
    DrawTextExA(dc, &buffer[0], -1, &stepBox,
                DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT | DT_PATH_ELLIPSIS | DT_END_ELLIPSIS |
                    DT_MODIFYSTRING,
                nullptr);
    text = StepWithFigures(buffer.c_str(), figures);
  }
  if (previous != nullptr) SelectObject(dc, previous);
  ReleaseDC(label, dc);
  return text;
}

}  // namespace

CProgressDlg::CProgressDlg() : CDialog(IDD_PROGRESS) {}

CProgressDlg::~CProgressDlg() = default;

BOOL CProgressDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The close box and Close in the system menu are shown greyed: the
  // window tells that it cannot be closed before it is tried.
  HMENU systemMenu = GetSystemMenu(m_hWnd, FALSE);
  if (systemMenu != nullptr) EnableMenuItem(systemMenu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  return FALSE;  // no control takes the focus
}

void CProgressDlg::Show(const RunProgress& progress, const std::string& figures) {
  if (m_hWnd == nullptr) return;
  const std::string text =
      FittedText(GetDlgItem(m_hWnd, IDC_PROGRESS_STEP), RunStepText(progress), figures);
  if (text != m_strShownText) {
    SetDlgItemTextA(m_hWnd, IDC_PROGRESS_STEP, text.c_str());
    m_strShownText = text;
  }
  HWND bar = GetDlgItem(m_hWnd, IDC_PROGRESS_BAR);
  // Before the files are counted the bar stays empty.
  const int range = ToInt(progress.filesTotal);
  const int position = range > 0
                           ? ToInt(progress.filesDone < progress.filesTotal ? progress.filesDone
                                                                            : progress.filesTotal)
                           : 0;
  if (range != m_nShownRange) {
    SendMessageA(bar, PBM_SETRANGE32, 0, range > 0 ? range : 1);
    m_nShownRange = range;
  }
  if (position != m_nShownPosition) {
    SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    m_nShownPosition = position;
  }
}

// No button, and Enter must not end the window either.
void CProgressDlg::OnOK() {}

// Escape, and the close request of Alt+F4 or the close box, which the
// dialog manager turns into Cancel: ignored while the run works.
void CProgressDlg::OnCancel() {}

bool CProgressDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  const bool closeCommand = message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE;
  if (closeCommand || message == WM_CLOSE) {
    *result = TRUE;
    return true;
  }
  return CDialog::OnMessage(message, wParam, lParam, result);
}
