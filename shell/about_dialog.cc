#include "shell/about_dialog.h"

#include "res/resource.h"

// Everything it does (OK, Escape, the close box) is the base dialog's.
CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

CAboutDlg::~CAboutDlg() = default;
