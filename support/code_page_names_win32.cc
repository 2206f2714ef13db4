#include "support/code_page_names_win32.h"

#include <windows.h>

namespace {

// The code page the ANSI file calls convert names with.
UINT FileNameCodePage() { return AreFileApisANSI() ? GetACP() : GetOEMCP(); }

}  // namespace

bool CodePageToWide(const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  const UINT codePage = FileNameCodePage();
  const int size = static_cast<int>(text.size());
  const int length =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, &(*wide)[0],
                             length) == length;
}

bool WideToCodePageExactly(const std::wstring& wide, std::string* text) {
  text->clear();
  if (wide.empty()) return true;
  const UINT codePage = FileNameCodePage();
  // UTF-8 as the system's code page holds every name and takes neither the
  // flag nor the question.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* askDefault = utf8 ? nullptr : &usedDefault;
  const int size = static_cast<int>(wide.size());
  // A string: a double-byte code page reads the default character's second
  // byte from it too.
  static const char kQuestion[] = "?";
  const char* defaultChar = utf8 ? nullptr : kQuestion;
  const int length =
      WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, defaultChar, askDefault);
  if (length <= 0) return false;
  text->resize(static_cast<std::size_t>(length));
  if (WideCharToMultiByte(codePage, flags, wide.data(), size, &(*text)[0], length, defaultChar,
                          askDefault) != length) {
    return false;
  }
  // Converting back must give the same name again.
  std::wstring back;
  return !usedDefault && CodePageToWide(*text, &back) && back == wide;
}
