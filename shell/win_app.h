// The application object of our small dialog framework: one global
// instance per program, constructed during static initialisation; WinMain
// hands it the module and calls its start-up operation.
#pragma once

#include <windows.h>

#include <string>

class CDialog;

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Start-up. The program ends as soon as it returns FALSE.
  virtual BOOL InitInstance();

  // Names the registry key a program's profile settings would live under.
  // Kept only; this framework reads and writes no settings.
  void SetRegistryKey(const char* key);

  HINSTANCE m_hInstance = nullptr;
  // The dialog that is the application's main window, while it exists:
  // owner of the folder browser and of dialogs without a parent, and its
  // destruction posts the quit request.
  CDialog* m_pMainWnd = nullptr;
  std::string m_strRegistryKey;
};

// The program's one application object.
CWinApp* TheApp();
