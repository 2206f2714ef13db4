// The table of languages this test program runs every run test with: the
// product's two and a third (kTestThirdLanguage, "french", written with the
// english texts). Its row comes last and its pass last, its system.ndr fails
// with a code of its own and a switch of its own skips it, so that every step of a run that
// loops over the rows (validation, probe, backup, apply, markers, rollback,
// recovery, restore) meets a language the product does not have. Linked in
// place of support/product_languages.cc.
#include "support/install_layout.h"
#include "tests/common/stock_install.h"

namespace {

constexpr Language kThreeLanguages[] = {kProductLanguages[0], kProductLanguages[1],
                                        kTestThirdLanguage};

}  // namespace

constexpr LanguageTable kLanguages{kThreeLanguages};
