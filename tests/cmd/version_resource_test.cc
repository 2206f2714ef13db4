// TarvikCmd.exe's own version resource: the build's version (the one
// --version prints), its own description and product name. Tarvik.exe's
// resources are checked apart, by the GUI tests.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/tarvik_version.h"
#include "tests/common/test_util.h"

namespace {

// Reads the version resource of the TarvikCmd.exe beside the test program and compares its strings
// and its binary numbers with the build's version text. The test loads the whole block into a
// buffer, and Value then looks up one string at a time under a fixed language and code page key. A
// failed lookup gives "(missing)", which shows up in the failed comparison and spares building a
// string from null.
std::string Value(const std::vector<char>& info, const char* key) {
  const std::string query = std::string("\\StringFileInfo\\041103A4\\") + key;
  char* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) ||
      value == nullptr) {
    return "(missing)";
  }
  return value;
}

TEST(VersionResourceTest, TarvikCmdCarriesItsOwnVersionBlock) {
  const std::string exe = ExecutableDir() + "\\TarvikCmd.exe";
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &ignored);
  ASSERT_NE(size, 0u) << "no version resource in " << exe;
  // The queries below return pointers into this buffer, so it must outlive them.
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, info.data()));

  EXPECT_EQ(Value(info, "FileVersion"), TARVIK_VERSION_TEXT ".0");
  EXPECT_EQ(Value(info, "ProductVersion"), TARVIK_VERSION_TEXT ".0");
  EXPECT_EQ(Value(info, "FileDescription"),
            "Tarvik configuration for software deployment (command line)");
  EXPECT_EQ(Value(info, "ProductName"), "Tarvik Command Line");
  EXPECT_EQ(Value(info, "InternalName"), "TarvikCmd.exe");
  EXPECT_EQ(Value(info, "OriginalFilename"), "TarvikCmd.exe");
  // Presence is enough here; the text itself is left open.
  EXPECT_NE(Value(info, "CompanyName"), "(missing)");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_NE(fixed, nullptr);
  char numbers[64] = {};
  std::snprintf(numbers, sizeof numbers, "%u.%u.%u.%u",
                static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
                static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)),
                static_cast<unsigned>(HIWORD(fixed->dwFileVersionLS)),
                static_cast<unsigned>(LOWORD(fixed->dwFileVersionLS)));
  EXPECT_EQ(std::string(numbers), TARVIK_VERSION_TEXT ".0");
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
}

}  // namespace

#endif
