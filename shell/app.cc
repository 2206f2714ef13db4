#include "shell/app.h"

#include <commctrl.h>

#include "run/steps/config_manager.h"
#include "shell/main_dialog.h"
#include "shell/progress_run.h"
#include "support/diagnostic_log.h"
#include "support/outcome_box.h"
#include "support/program_arguments.h"

// The one application object, constructed before WinMain runs.
CTarvikExeDialogApp theApp;

CTarvikExeDialogApp::CTarvikExeDialogApp() = default;

CTarvikExeDialogApp::~CTarvikExeDialogApp() = default;

BOOL CTarvikExeDialogApp::InitInstance() {
  // The classic structure: size and class set only (8 bytes).
  INITCOMMONCONTROLSEX controls{};
  static_assert(sizeof controls == 8, "INITCOMMONCONTROLSEX is 8 bytes");
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);

  CWinApp::InitInstance();

  // The key the application wizard gives every generated program; the
  // tool stores and reads nothing under it.
  SetRegistryKey("アプリケーション ウィザードで生成されたローカル アプリケーション");

  CTarvikExeDialogDlg dialog;
  m_pMainWnd = &dialog;
  INT_PTR response = dialog.DoModal();
  if (response == IDOK && !dialog.m_bPathFitsCodePage) {
    // Refused before anything is touched: the run's file calls would take
    // the name for another folder.
    WriteLogF("%s\n", NameOutsideCodePage("the install folder", dialog.m_strPath).c_str());
    ShowOutcomeBox(OutcomeMessage(Outcome::kFailed));
  } else if (response == IDOK) {
    // The dialog's window is gone, its members are still there.
    RunConfiguration(dialog.m_strPath.c_str(), PerformRunShowingProgress);
  }
  // Anything else (Cancel, or a dialog that could not be created) ends the
  // program without touching anything.
  m_pMainWnd = nullptr;
  return FALSE;
}
