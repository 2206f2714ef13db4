// The About box, opened from the main dialog's system menu.
#pragma once

#include "shell/dialog.h"

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
  ~CAboutDlg() override;
};
