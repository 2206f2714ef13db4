/*
 * Joins the caller's two strings into a refusal message without a line end.
 */
#include "support/program_arguments.h"

std::string NameOutsideCodePage(const std::string& what, const std::string& text) {
  return what + " " + text +
         " holds a character that the ANSI code page cannot hold (shown as ?); the file calls "
         "would take it for another name";
}
