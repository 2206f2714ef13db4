// The checksum the backup manifest records for each file and for itself:
// FNV-1a over 64-bit little-endian words, the last bytes one by one, then
// the length. It lives here, below the manifest, so that a file's copy can
// take it while it copies (Platform::CopyChildFile's CopiedFile) and the
// manifest need not read the copy again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The checksum of a byte sequence, fed in pieces of any length.
class Checksum {
 public:
  void Add(const char* data, std::size_t size);
  std::uint64_t Value() const;

 private:
  void Mix(const unsigned char* word);

  std::uint64_t state_ = 14695981039346656037ull;
  unsigned long long length_ = 0;
  unsigned char pending_[8] = {};
  std::size_t pendingSize_ = 0;
};
std::uint64_t ChecksumOf(const std::string& bytes);
// 16 lower-case hex digits.
std::string ChecksumText(std::uint64_t value);
