// The Tarvik application object: its start-up shows the main dialog once
// and, when the user confirms it with "Apply", runs the configuration.
#pragma once

#include "shell/win_app.h"

class CTarvikExeDialogApp : public CWinApp {
 public:
  CTarvikExeDialogApp();
  ~CTarvikExeDialogApp() override;

  // Always FALSE: the program ends when the run (if any) is over.
  BOOL InitInstance() override;
};

extern CTarvikExeDialogApp theApp;
