// The native build has no message box: the outcome goes to standard output,
// where a test or a script can read it.
#include <cstdio>

#include "support/outcome_box.h"

void ShowOutcomeBox(const char* text) {
  std::fputs(text, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}
