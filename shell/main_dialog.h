// The main dialog: the install folder, typed or chosen with the folder
// browser, and "Apply".
#pragma once

#include <string>

#include "shell/dialog.h"

class CTarvikExeDialogDlg : public CDialog {
 public:
  CTarvikExeDialogDlg();
  ~CTarvikExeDialogDlg() override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  bool OnSysCommand(UINT id, LPARAM lParam);
  bool OnPaint();
  HICON OnQueryDragIcon();
  void OnBnClickedRefer();

  HICON m_hIcon;

 public:
  // The install-folder text, exchanged with the edit box.
  std::string m_strPath;
  // False when the edit box held a character the ANSI code page cannot
  // hold: m_strPath then names no folder the run could reach.
  bool m_bPathFitsCodePage = true;
};
