#include "shell/main_dialog.h"

#include <shlobj.h>

#include "res/resource.h"
#include "shell/about_dialog.h"
#include "shell/win_app.h"

CTarvikExeDialogDlg::CTarvikExeDialogDlg()
    : CDialog(IDD_TARVIKEXEDIALOG_DIALOG),
      m_hIcon(LoadIconA(ResourceInstance(), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

CTarvikExeDialogDlg::~CTarvikExeDialogDlg() = default;

void CTarvikExeDialogDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_EDIT_PATH, m_strPath, &m_bPathFitsCodePage);
}

bool CTarvikExeDialogDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  switch (message) {
    case WM_SYSCOMMAND:
      if (OnSysCommand(static_cast<UINT>(wParam), lParam)) {
        *result = TRUE;
        return true;
      }
      return false;
    case WM_PAINT:
      if (OnPaint()) {
        *result = TRUE;
        return true;
      }
      return false;
    case WM_QUERYDRAGICON:
      // One of the messages whose answer is the dialog procedure's value.
      *result = reinterpret_cast<INT_PTR>(OnQueryDragIcon());
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_BUTTON_REFER && HIWORD(wParam) == BN_CLICKED) {
        OnBnClickedRefer();
        *result = TRUE;
        return true;
      }
      break;
    default:
      break;
  }
  return CDialog::OnMessage(message, wParam, lParam, result);
}

BOOL CTarvikExeDialogDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  HMENU systemMenu = GetSystemMenu(m_hWnd, FALSE);
  if (systemMenu != nullptr) {
    char text[256] = {};
    if (LoadStringA(ResourceInstance(), IDS_ABOUTBOX, text, sizeof text) > 0 && text[0] != '\0') {
      AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
      AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, text);
    }
  }

  SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  // The dialog manager puts the focus on the first tab stop, "Apply".
  return TRUE;
}

bool CTarvikExeDialogDlg::OnSysCommand(UINT id, LPARAM) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
    return true;
  }
  return false;  // move, close and the rest: the system's own handling
}

bool CTarvikExeDialogDlg::OnPaint() {
  if (!IsIconic(m_hWnd)) return false;

  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  int iconWidth = GetSystemMetrics(SM_CXICON);
  int iconHeight = GetSystemMetrics(SM_CYICON);
  RECT client;
  GetClientRect(m_hWnd, &client);
  int x = (client.right - client.left - iconWidth + 1) / 2;
  int y = (client.bottom - client.top - iconHeight + 1) / 2;
  DrawIcon(dc, x, y, m_hIcon);
  EndPaint(m_hWnd, &paint);
  return true;
}

HICON CTarvikExeDialogDlg::OnQueryDragIcon() { return m_hIcon; }

BOOL CTarvikExeDialogDlg::PreTranslateMessage(MSG* pMsg) {
  // Enter must never press the default button "Apply": the key-down goes
  // to the focused control as an ordinary message instead of to the dialog
  // manager. The run starts only from a deliberate click or Space.
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) return FALSE;
  return CDialog::PreTranslateMessage(pMsg);
}

void CTarvikExeDialogDlg::OnBnClickedRefer() {
  // The wide browser: the ANSI one hands a folder the code page cannot
  // name back as its look-alike (café as cafe).
  wchar_t path[MAX_PATH] = {};
  static_assert(sizeof path / sizeof path[0] == 260, "the browser's buffers are 260 characters");

  CWinApp* app = TheApp();
  BROWSEINFOW browse{};
  browse.hwndOwner =
      app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->GetSafeHwnd() : m_hWnd;
  browse.pidlRoot = nullptr;
  browse.pszDisplayName = path;
  browse.lpszTitle = L"Select Polyvance for NX Install Directory";
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  browse.lpfn = nullptr;
  browse.lParam = 0;

  LPITEMIDLIST chosen = SHBrowseForFolderW(&browse);
  // Cancelled (no item) or a choice without a file-system path: the edit
  // box keeps its text. The choice goes into the edit box as it is; "Apply"
  // reads it from there.
  if (chosen != nullptr && SHGetPathFromIDListW(chosen, path)) {
    SetDlgItemTextW(m_hWnd, IDC_EDIT_PATH, path);
  }
  CoTaskMemFree(chosen);
}
