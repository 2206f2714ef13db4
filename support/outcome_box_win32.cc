#include <windows.h>

#include "support/outcome_box.h"

void ShowOutcomeBox(const char* text) {
  // The main dialog's closing left a quit request in the queue, and keys
  // typed while the run worked wait there too; any of them could end the
  // box before the user has read it. Throw them all away first, neither
  // translated nor dispatched.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
  }
  MessageBoxA(nullptr, text, "Tarvik Configuration", MB_OK);
}
