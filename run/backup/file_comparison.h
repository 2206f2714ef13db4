// Whether a copy still holds what its original holds.
#pragma once

#include <string>

#include "support/platform.h"

enum class Comparison { kSame, kDifferent, kUnreadable };

// Bytes and read-only attribute of `original` against `copy`: kDifferent
// when the copy is missing, not a file, or differs in either; kUnreadable
// when the original cannot be read to its end.
Comparison CompareFiles(Platform& platform, const std::string& original, const std::string& copy);
