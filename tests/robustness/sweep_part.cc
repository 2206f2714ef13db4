/*
 * Turns a "k/n" text into the index and count Takes() works with; null or empty text keeps the
 * defaults, part 1 of 1.
 */
#include "tests/robustness/sweep_part.h"

#include <cstdlib>
#include <string>

SweepPart::SweepPart() : SweepPart(std::getenv("TARVIK_SWEEP_PART")) {}

SweepPart::SweepPart(const char* value) {
  if (value == nullptr || *value == '\0') return;
  const std::string text = value;
  const std::size_t slash = text.find('/');
  const auto number = [](const std::string& digits) {
    // Four digits at most keep std::stol in range; 0 stands for bad text, so "1/3x" becomes 1 of 0
    // and fails the check below.
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return 0L;
    }
    return std::stol(digits);
  };
  const long index = slash == std::string::npos ? 0 : number(text.substr(0, slash));
  const long count = slash == std::string::npos ? 0 : number(text.substr(slash + 1));
  if (index < 1 || index > count) {
    count_ = 0;  // no call at all: Valid() fails the test
    return;
  }
  index_ = index;
  count_ = count;
}
