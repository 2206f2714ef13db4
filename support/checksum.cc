#include "support/checksum.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t kPrime = 1099511628211ull;

}  // namespace

void Checksum::Add(const char* data, std::size_t size) {
  length_ += size;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t at = 0;
  // Words are taken from the whole sequence, whatever the pieces it came in.
  if (pendingSize_ != 0) {
    const std::size_t take = std::min<std::size_t>(8 - pendingSize_, size);
    std::memcpy(pending_ + pendingSize_, bytes, take);
    pendingSize_ += take;
    at = take;
    if (pendingSize_ < 8) return;
    Mix(pending_);
    pendingSize_ = 0;
  }
  for (; size - at >= 8; at += 8) Mix(bytes + at);
  // Fewer than eight bytes are left.
  pendingSize_ = (size - at) & 7;
  std::memcpy(pending_, bytes + at, pendingSize_);
}

void Checksum::Mix(const unsigned char* word) {
  // The word as a little-endian number, whatever the host: written as one
  // expression so that the compiler makes it a single load (the checksum
  // reads every backup copy once; a byte loop here cost a run as much as
  // a third of its copy).
  const std::uint64_t value =
      static_cast<std::uint64_t>(word[0]) | static_cast<std::uint64_t>(word[1]) << 8 |
      static_cast<std::uint64_t>(word[2]) << 16 | static_cast<std::uint64_t>(word[3]) << 24 |
      static_cast<std::uint64_t>(word[4]) << 32 | static_cast<std::uint64_t>(word[5]) << 40 |
      static_cast<std::uint64_t>(word[6]) << 48 | static_cast<std::uint64_t>(word[7]) << 56;
  state_ = (state_ ^ value) * kPrime;
}

std::uint64_t Checksum::Value() const {
  std::uint64_t state = state_;
  for (std::size_t i = 0; i < pendingSize_; ++i) state = (state ^ pending_[i]) * kPrime;
  return (state ^ length_) * kPrime;
}

std::uint64_t ChecksumOf(const std::string& bytes) {
  Checksum sum;
  sum.Add(bytes.data(), bytes.size());
  return sum.Value();
}

std::string ChecksumText(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
    value >>= 4;
  }
  return text;
}
