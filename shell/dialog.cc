/*
 * Runs template-based dialogs on plain Win32 calls. Creation passes the object along as the init
 * parameter; DialogProc ties it to the window at WM_INITDIALOG, routes later messages to the
 * virtual OnMessage, and unties it at WM_NCDESTROY. A modal dialog is pumped until EndDialog sets
 * the end flag, and DoModal then destroys the window; a modeless one depends on its creator's
 * message loop. OnOK fills the members while the controls still exist, so a caller can read them
 * after DoModal returns.
 */
#include "shell/dialog.h"

#include "shell/win_app.h"
#include "support/code_page_names_win32.h"

void DDX_Text(CDataExchange* pDX, int id, std::string& value, bool* fitsCodePage) {
  HWND control = GetDlgItem(pDX->m_pDlgWnd->GetSafeHwnd(), id);
  if (control == nullptr) return;
  if (pDX->m_bSaveAndValidate) {
    const int length = GetWindowTextLengthW(control);
    // The extra element holds the terminator GetWindowTextW writes: for "C:\NX" the length is 5,
    // the buffer 6 and the copied count 5, so the resize drops the terminator again.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(control, &text[0], length + 1);
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    const bool fits = WideToCodePageExactly(text, &value);
    if (fitsCodePage != nullptr) *fitsCodePage = fits;
  } else {
    SetWindowTextA(control, value.c_str());
  }
}

CDialog::CDialog(UINT templateId, CDialog* parent)
    : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
  // Derived parts are already destroyed here, so messages sent during the destruction reach only
  // this class's OnMessage.
  if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
}

HINSTANCE CDialog::ResourceInstance() const {
  CWinApp* app = TheApp();
  return app != nullptr && app->m_hInstance != nullptr ? app->m_hInstance
                                                       : GetModuleHandleA(nullptr);
}

HWND CDialog::OwnerWindow() const {
  if (m_pParentWnd != nullptr) return m_pParentWnd->GetSafeHwnd();
  CWinApp* app = TheApp();
  // The main dialog is itself m_pMainWnd while it runs, and must not become its own owner.
  if (app != nullptr && app->m_pMainWnd != nullptr && app->m_pMainWnd != this) {
    return app->m_pMainWnd->GetSafeHwnd();
  }
  return nullptr;
}

INT_PTR CDialog::DoModal() {
  HWND owner = OwnerWindow();
  // The owner takes no input while this dialog is open.
  bool reenableOwner = false;
  // An owner that was already disabled is left so afterwards; only what was disabled here is
  // enabled again.
  if (owner != nullptr && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    reenableOwner = true;
  }

  // Reset before creation, since OnInitDialog runs inside CreateDialogParamA and may already call
  // EndDialog; the loop is then skipped and its result kept.
  m_bModalEnded = false;
  m_nModalResult = -1;
  HWND hwnd = CreateDialogParamA(ResourceInstance(), MAKEINTRESOURCEA(m_nIDTemplate), owner,
                                 &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  if (hwnd != nullptr && !m_bModalEnded) {
    if ((GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE) == 0) ShowWindow(hwnd, SW_SHOWNORMAL);
    RunModalLoop();
  }

  // Hide first, so that giving the owner its input back does not flash
  // this dialog, then hand the activation back before destroying it.
  if (m_hWnd != nullptr) {
    SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
  }
  if (reenableOwner) EnableWindow(owner, TRUE);
  if (owner != nullptr && m_hWnd != nullptr && GetActiveWindow() == m_hWnd) {
    SetActiveWindow(owner);
  }
  if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
  return m_nModalResult;
}

bool CDialog::CreateModeless() {
  if (m_hWnd != nullptr) return false;
  CreateDialogParamA(ResourceInstance(), MAKEINTRESOURCEA(m_nIDTemplate), nullptr,
                     &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  // DialogProc sets m_hWnd during creation, so the member tells whether the window exists.
  return m_hWnd != nullptr;
}

void CDialog::RunModalLoop() {
  MSG msg;
  while (!m_bModalEnded) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      // A quit request ends the dialog without a result; it stays queued
      // for whoever runs the next loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      m_nModalResult = -1;
      return;
    }
    if (got == -1) {
      m_nModalResult = -1;
      return;
    }
    if (!PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

void CDialog::EndDialog(int result) {
  // The window stays alive here; DoModal destroys it once the loop has seen the flag.
  m_nModalResult = result;
  m_bModalEnded = true;
  // Wakes the modal loop should it be waiting for a message.
  if (m_hWnd != nullptr) PostMessageA(m_hWnd, WM_NULL, 0, 0);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange exchange{this, bSaveAndValidate != FALSE};
  DoDataExchange(&exchange);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  bool keyboard = pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST;
  bool mouse = pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST;
  // Other messages, such as WM_PAINT or WM_TIMER, skip the dialog manager and are dispatched
  // normally.
  if ((keyboard || mouse) && m_hWnd != nullptr) return IsDialogMessageA(m_hWnd, pMsg);
  return FALSE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR* result) {
  // Escape arrives here too: the dialog manager turns it into a WM_COMMAND with IDCANCEL and the
  // code BN_CLICKED.
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDOK:
        OnOK();
        *result = TRUE;
        return true;
      case IDCANCEL:
        OnCancel();
        *result = TRUE;
        return true;
      default:
        break;
    }
  }
  return false;
}

void CDialog::CenterOverOwnerOrScreen() {
  // A child window is positioned in its parent's coordinates, not the screen's, so the sums below
  // would not fit it.
  if ((GetWindowLongA(m_hWnd, GWL_STYLE) & WS_CHILD) != 0) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoA(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT area = monitor.rcWork;

  RECT around = area;
  HWND owner = GetWindow(m_hWnd, GW_OWNER);
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
    GetWindowRect(owner, &around);
  }
  RECT self;
  GetWindowRect(m_hWnd, &self);
  const int width = self.right - self.left;
  const int height = self.bottom - self.top;
  // Centre minus half the size: around 0 to 1920, a dialog 400 wide starts at 960 - 200 = 760.
  int x = (around.left + around.right) / 2 - width / 2;
  int y = (around.top + around.bottom) / 2 - height / 2;
  // Keep the whole dialog on the work area.
  if (x + width > area.right) x = area.right - width;
  // The left edge is checked last so that it wins when the dialog is too wide: 1000 on an area
  // from 0 to 800 gives -200, then 0.
  if (x < area.left) x = area.left;
  if (y + height > area.bottom) y = area.bottom - height;
  if (y < area.top) y = area.top;
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    CDialog* self = reinterpret_cast<CDialog*>(lParam);
    // Stored before OnInitDialog, because calls made there send messages that come back through
    // this procedure and need the object.
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    self->m_hWnd = hwnd;
    BOOL setFocus = self->OnInitDialog();
    // The templates place the dialogs at (0, 0): show them centred.
    self->CenterOverOwnerOrScreen();
    return setFocus;
  }

  CDialog* self = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  if (self == nullptr) return FALSE;  // before WM_INITDIALOG or after the end
  INT_PTR result = FALSE;
  // Runs before the WM_NCDESTROY cleanup, so a handler of that message still finds m_hWnd set.
  bool handled = self->OnMessage(message, wParam, lParam, &result);

  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, DWLP_USER, 0);
    self->m_hWnd = nullptr;
    // The main window gone, the application is asked to quit. (The run
    // that may follow removes the request from the queue before it shows
    // its message box.)
    CWinApp* app = TheApp();
    if (app != nullptr && app->m_pMainWnd == self) PostQuitMessage(0);
  }
  return handled ? result : FALSE;
}
