#include "support/run_id.h"

#include "support/platform.h"

namespace {
constexpr std::size_t kIdBytes = 8;
}  // namespace

std::string NewRunId() {
  unsigned char bytes[kIdBytes];
  if (!TheRealPlatform().RandomBytes(bytes, sizeof bytes)) return std::string();
  static const char kDigits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char byte : bytes) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0xF];
  }
  return id;
}

const std::string& StartId() {
  static const std::string id = NewRunId();
  return id;
}

bool IsRunId(const std::string& text) {
  if (text.size() != 2 * kIdBytes) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}
