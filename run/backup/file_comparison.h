// Whether a copy still holds what its original holds: the one chunked
// comparison of the run's files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "support/platform.h"

enum class Comparison { kSame, kDifferent, kUnreadable };

// Reads like Platform::ReadSome: how many bytes it put at `into` (at most
// `size`), 0 at the end, below 0 on a failure.
using ReadSomeBytes = std::function<long long(char* into, std::size_t size)>;

// The bytes of the open file `original`, from where it stands to its end,
// against those `readCopy` yields: kDifferent when the copy's differ, end
// sooner or later, or cannot be read; kUnreadable when the original cannot
// be read to its end. Read in pieces, so a copy of another length is
// refused as soon as the difference shows, whatever the files' sizes.
Comparison CompareBytes(Platform& platform, FileHandle original, const ReadSomeBytes& readCopy);

// The bytes of the file `original` against those of the file `copy`, and
// nothing else: kUnreadable when either cannot be opened or read to its end
// (a file that cannot be read proves nothing about a change either).
Comparison CompareFileBytes(Platform& platform, const std::string& original,
                            const std::string& copy);

// Bytes and read-only attribute of `original` against `copy`: kDifferent
// when the copy is missing, not a file, or differs in either; kUnreadable
// when the original cannot be read to its end.
Comparison CompareFiles(Platform& platform, const std::string& original, const std::string& copy);
