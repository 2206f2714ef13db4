// Modal dialogs from dialog templates, for our small dialog framework.
//
// DoModal runs the modal loop itself (rather than DialogBoxParam) so that
// each dialog sees every queued message first, in PreTranslateMessage,
// before the dialog manager's keyboard handling (IsDialogMessage).
#pragma once

#include <windows.h>

#include <string>

class CDialog;

// Direction of one data exchange between controls and members.
struct CDataExchange {
  CDialog* m_pDlgWnd;
  bool m_bSaveAndValidate;  // true: controls -> members
};

// Exchanges the text of control `id` with `value` (text of the ANSI code
// page), without any limit or validation. The control's text is read in
// Windows' wide form and converted exactly: when it holds a character the
// code page lacks (a pasted café under CP932), `value` shows '?' in its
// place and *fitsCodePage (when given) is false, so that it is never taken
// for a look-alike name.
void DDX_Text(CDataExchange* pDX, int id, std::string& value, bool* fitsCodePage = nullptr);

class CDialog {
 public:
  // `parent` null: owned by the application's main window, if that is
  // another dialog.
  explicit CDialog(UINT templateId, CDialog* parent = nullptr);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Creates the dialog, disables its owner, runs the modal loop until
  // EndDialog and destroys the window. Returns the EndDialog result, or -1
  // when the dialog could not be created or the loop met a quit request.
  INT_PTR DoModal();
  // Creates the dialog hidden, owned by no window, without a modal loop:
  // whoever runs the thread's messages serves it, and shows it when it is
  // ready. False when it could not be created. The window goes with the
  // object.
  bool CreateModeless();

  HWND GetSafeHwnd() const { return m_hWnd; }

  // Runs DoDataExchange: controls into members (save) or back.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  // Ends the modal loop with `result`.
  void EndDialog(int result);

 protected:
  // Base: members into controls. TRUE lets the dialog manager set focus.
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* pDX);
  // TRUE when the message was consumed. Base: the dialog manager's
  // keyboard and mouse handling.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // The OK command (ID 1): data exchange, then EndDialog(IDOK).
  virtual void OnOK();
  // The Cancel command (ID 2: Escape, the close box, Close): IDCANCEL.
  virtual void OnCancel();
  // One class's message handling. Returns true when handled, with the
  // dialog procedure's return value in *result; false leaves the message
  // to the dialog manager's default handling. Derived classes handle their
  // own messages and pass the rest to their base.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);

  HINSTANCE ResourceInstance() const;

  HWND m_hWnd = nullptr;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND OwnerWindow() const;
  void RunModalLoop();
  void CenterOverOwnerOrScreen();

  UINT m_nIDTemplate;
  CDialog* m_pParentWnd;
  bool m_bModalEnded = false;
  INT_PTR m_nModalResult = -1;
};
