#include "support/windows_names.h"

// The names Windows gives to devices, whatever the extension and the case:
// a path through "C:\PV\CON" opens the console, not a folder.
bool IsDeviceName(const std::string& name) {
  // A dot and a blank are never the second byte of a double-byte character,
  // so the base name ends at the first dot byte; Windows also passes over
  // blanks before the extension ("NUL .txt").
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::string upper;
  for (const char c : base) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (upper == device) return true;
  }
  return upper.size() == 4 &&
         (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// Windows drops a trailing dot or blank from a name, so "C:\PV." names
// "C:\PV": the run would check one folder and change another. "." and ".."
// are no names but steps of the path.
bool EndsInDotOrSpace(const std::string& name) {
  if (name == "." || name == "..") return false;
  return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

bool IsNameNotKept(const std::string& name) { return IsDeviceName(name) || EndsInDotOrSpace(name); }
