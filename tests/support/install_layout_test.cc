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

TEST(InstallLayout, TheLongestComposedPathIsAClassFileInTheJapaneseBackup) {
  EXPECT_EQ(std::strlen("\\japanese\\dfa_bu\\Polyvance_for_NX_Profile_Partial.dfa"),
            LongestComposedSuffixLength());
}

}  // namespace
