// The entries a run sets aside in the install folder (a journal that is no
// record of this folder, a link at the journal's name), found by the name
// it gives them, for the tests that plant such journals and links.
#pragma once

#include <string>
#include <vector>

#include "tests/common/test_util.h"

// How the name of a journal set aside begins.
extern const char kSetAsidePrefix[];

// The names set aside in `folder`, sorted; links included, also one to
// nothing.
std::vector<std::string> SetAsideNames(const std::string& folder);
// `tree` without the entries set aside.
FileTree WithoutSetAside(FileTree tree);
