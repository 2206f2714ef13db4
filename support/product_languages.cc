// The product's table of languages, alone in its file: a test program that
// defines kLanguages itself links its own table, and this file is then never
// taken from the library.
#include "support/install_layout.h"

constexpr LanguageTable kLanguages{kProductLanguages};
