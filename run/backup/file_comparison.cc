/*
 * Compares an original with its copy in 64 KiB pieces, stopping at the first difference.
 * CompareFileBytes and CompareFiles open both files and pass CompareBytes the original's handle
 * and a reader for the copy. They differ in what a copy that cannot be opened or read means:
 * unreadable in the first, different in the second.
 */
#include "run/backup/file_comparison.h"

#include <algorithm>
#include <memory>

Comparison CompareBytes(Platform& platform, FileHandle original, const ReadSomeBytes& readCopy) {
  // Not zeroed: each is only ever read where a read has filled it (a
  // file a comparison, 100,000 of them in a large folder).
  constexpr std::size_t kPiece = 64 * 1024;
  const std::unique_ptr<char[]> leftBuffer(new char[kPiece]);
  const std::unique_ptr<char[]> rightBuffer(new char[kPiece]);
  char* const left = leftBuffer.get();
  char* const right = rightBuffer.get();
  for (;;) {
    const long long got = platform.ReadSome(original, left, kPiece);
    if (got < 0) return Comparison::kUnreadable;
    // The copy is read to the same length, in as many pieces as it takes.
    long long have = 0;
    // A short read is not a difference: if the original gave 65536 bytes and the copy gives 40000,
    // the next call asks for the remaining 25536.
    while (have < got) {
      const long long more = readCopy(right + have, static_cast<std::size_t>(got - have));
      if (more <= 0) return Comparison::kDifferent;
      have += more;
    }
    if (!std::equal(left, left + got, right)) {
      return Comparison::kDifferent;
    }
    // The original has ended, so the copy must have too; one more byte, or a failed read, makes it
    // different.
    if (got == 0) {
      char extra = 0;
      return readCopy(&extra, 1) == 0 ? Comparison::kSame : Comparison::kDifferent;
    }
  }
}

Comparison CompareFileBytes(Platform& platform, const std::string& original,
                            const std::string& copy) {
  const FileHandle a = platform.OpenForRead(original);
  if (a == kNoFile) return Comparison::kUnreadable;
  const FileHandle b = platform.OpenForRead(copy);
  if (b == kNoFile) {
    platform.CloseFile(a);
    return Comparison::kUnreadable;
  }
  // CompareBytes reports a failed read of the copy as kDifferent, so the failure is remembered
  // here to override that answer.
  bool copyFailed = false;
  const Comparison comparison = CompareBytes(platform, a, [&](char* into, std::size_t size) {
    const long long got = platform.ReadSome(b, into, size);
    if (got < 0) copyFailed = true;
    return got;
  });
  platform.CloseFile(a);
  platform.CloseFile(b);
  return copyFailed ? Comparison::kUnreadable : comparison;
}

Comparison CompareFiles(Platform& platform, const std::string& original, const std::string& copy) {
  const int originalMode = platform.StatMode(original);
  const int copyMode = platform.StatMode(copy);
  if (originalMode == -1) return Comparison::kUnreadable;
  // Of the permissions only the writable bit is compared, before either file is opened.
  if (copyMode == -1 || (copyMode & kModeRegular) == 0 ||
      (originalMode & kModeWritable) != (copyMode & kModeWritable)) {
    return Comparison::kDifferent;
  }
  struct Open {
    Platform& platform;
    FileHandle file;
    ~Open() {
      if (file != kNoFile) platform.CloseFile(file);
    }
  } a{platform, platform.OpenForRead(original)}, b{platform, platform.OpenForRead(copy)};
  if (a.file == kNoFile) return Comparison::kUnreadable;
  if (b.file == kNoFile) return Comparison::kDifferent;
  return CompareBytes(platform, a.file, [&](char* into, std::size_t size) {
    return platform.ReadSome(b.file, into, size);
  });
}
