#include "shell/win_app.h"

namespace {
// Constant-initialised, so it is null before any constructor runs,
// whatever the order of static initialisation across files.
CWinApp* g_app = nullptr;
}  // namespace

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

void CWinApp::SetRegistryKey(const char* key) { m_strRegistryKey = key; }

CWinApp* TheApp() { return g_app; }

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  CWinApp* app = TheApp();
  if (app == nullptr) return 1;
  app->m_hInstance = instance;
  // The tool's whole life is inside InitInstance: it shows its dialog
  // modally and returns FALSE, so no message loop of the program's own
  // ever runs here.
  app->InitInstance();
  return 0;
}
