// Shows a run's outcome to the user: empties the thread's message queue
// (nothing still pending may answer the box), then a message box with the
// text, the caption "Tarvik Configuration" and an OK button, and waits for
// the user. The native build prints the text instead.
#pragma once

void ShowOutcomeBox(const char* text);
