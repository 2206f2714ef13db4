/*
 * Holds the process-wide choice of platform, a plain pointer without ownership or locking.
 */
#include "support/platform.h"

#include "support/characters.h"

namespace {
Platform* g_current = nullptr;
}  // namespace

RealPlatform& TheRealPlatform() {
  static RealPlatform real;
  return real;
}

Platform& CurrentPlatform() { return g_current != nullptr ? *g_current : TheRealPlatform(); }

Platform* SetCurrentPlatform(Platform* platform) {
  Platform* previous = &CurrentPlatform();
  g_current = platform;
  return previous;
}

bool FitsPathLimit(const std::string& path) {
  // Asks the real platform even while another is current; 259 characters fit, 260 do not.
  return CharacterCount(TheRealPlatform(), path) < kMaxPath;
}
