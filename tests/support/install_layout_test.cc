// The lists every step of a run works through, derived from the one
// description of the install layout, against the plug-in's layout typed out
// here independently.
#include "support/install_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(InstallLayout, TheSevenFoldersInTheOrderOfEveryStep) {
  const std::vector<std::string> expected = {"\\config",
                                             "\\japanese\\settings",
                                             "\\japanese\\dfa",
                                             "\\japanese\\application",
                                             "\\english\\settings",
                                             "\\english\\dfa",
                                             "\\english\\application"};
  EXPECT_EQ(expected, ConfigFolderSuffixes());
}

TEST(InstallLayout, EveryFileTheRunWritesOver) {
  const std::vector<std::string>& files = RewrittenFileSuffixes();
  ASSERT_EQ(15u, files.size());
  EXPECT_EQ("\\english\\settings\\orv_plugin.ini", files.front());
  EXPECT_EQ("\\japanese\\dfa\\Polyvance_for_NX_Profile_Partial.dfa", files[11]);
  EXPECT_EQ("\\config\\StdVer", files[12]);
  EXPECT_EQ("\\english\\application\\system.ndr", files[13]);
  EXPECT_EQ("\\japanese\\application\\system.ndr", files[14]);
}

TEST(InstallLayout, TheLongestComposedPathIsAClassFileInTheJapaneseBackup) {
  EXPECT_EQ(std::strlen("\\japanese\\dfa_bu\\Polyvance_for_NX_Profile_Partial.dfa"),
            LongestComposedSuffixLength());
}

}  // namespace
