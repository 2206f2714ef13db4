// A private scratch folder for one fuzzing process, and whole-file helpers
// that go straight to the real platform (the fuzz targets link no test
// library).
#pragma once

#include <string>

#include "support/platform.h"

namespace fuzz {

// "<tmp>/tarvik-fuzz-<pid>", created on first use. The tool's path form
// takes a backslash before each name below it.
const std::string& ScratchFolder();

bool WriteWhole(const std::string& path, const std::string& bytes);
// False when the file cannot be opened or read.
bool ReadWhole(const std::string& path, std::string* bytes);
bool Exists(const std::string& path);
void Remove(const std::string& path);

}  // namespace fuzz
