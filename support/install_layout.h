// The plug-in's install folder as the tool sees it, described once.
//
// Every path the run composes is the install-folder text followed directly
// by one of these suffixes (each begins with a backslash); the folder text
// itself is never normalised. The lists the steps of a run work through
// (the folders to probe, back up and restore; the files to rewrite; the
// files the validation requires; the longest path) are all derived from the
// tables below, so a file or a language is added here and nowhere else.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Which of the rules' own texts a language pass writes (labels, the
// checker's description block). Each rule that writes language-specific
// lines picks its text with a switch over these, so the compiler names every
// rule that lacks the text of a new value.
enum class LanguageTexts { kJapanese, kEnglish };

// One localisation of the plug-in: a folder of the install folder with the
// same layout as the others, and everything the run does differently for it.
struct Language {
  const char* folder;      // "\japanese", "\english"
  const char* name;        // "japanese", "english": the name the log uses
                           // ("Failed to apply <name>", "RewriteNdr <name> failed")
  LanguageTexts texts;     // the texts the rules write in its pass
  int pass;                // its place in the apply's order of passes (0 first)
  int ndrFailureCode;      // the apply's result when its system.ndr fails
  const char* skipSwitch;  // the environment variable that skips its pass
                           // (a positive number), or nullptr: never skipped
  bool holdsVersionLine;   // its checker class file carries the plug-in's
                           // version line (exactly one language's does)
};

// The plug-in's localisations, in the order the validation examines them
// and the folders are probed, backed up and restored: japanese, then
// english. The apply rewrites them in the order of their `pass`: english,
// then japanese. A language is one row here; every list below, every step
// of a run and the stock test fixture derive from it.
inline constexpr Language kProductLanguages[] = {
    {"\\japanese", "japanese", LanguageTexts::kJapanese, 1, 60, "TARVIKEXE_SKIP_JPN", false},
    {"\\english", "english", LanguageTexts::kEnglish, 0, 50, nullptr, true},
};

// A table of languages: the product's or, in a test, any other.
class LanguageTable {
 public:
  template <std::size_t N>
  constexpr LanguageTable(const Language (&rows)[N]) : rows_(rows), count_(N) {}  // NOLINT
  constexpr const Language* begin() const { return rows_; }
  constexpr const Language* end() const { return rows_ + count_; }
  constexpr std::size_t size() const { return count_; }
  constexpr const Language& operator[](std::size_t index) const { return rows_[index]; }

 private:
  const Language* rows_;
  std::size_t count_;
};

// The languages every step of a run works through: kProductLanguages,
// defined on its own in product_languages.cc so that a test program can
// link a table of its own in its place (a third language through whole
// runs: tests/third_language/).
extern const LanguageTable kLanguages;

// The rows of `languages` in the apply's order (by `pass`).
std::vector<const Language*> InPassOrder(LanguageTable languages);

// The language whose checker class file carries the version line.
const Language& VersionLanguage();

// The folders of a language folder, below it: the settings file, the
// class files, and the application folder that receives the marker
// system.ndr. The run probes, backs up and restores all three.
extern const char kSettingsFolder[];                 // "\settings"
extern const char kDfaFolder[];                      // "\dfa"
extern const char kApplicationFolder[];              // "\application"
extern const char* const kLanguageConfigFolders[3];  // the three, in that order
// The install folder's own configuration folder.
extern const char kConfigFolder[];  // "\config"
// The backup sibling of a folder is the folder followed by this.
extern const char kBackupSuffix[];  // "_bu"
// The copy a file is renamed to while it is rewritten: its path followed by
// this.
extern const char kRewriteCopySuffix[];  // "_cp"

// One of the six configuration files of a language pass.
struct PassFile {
  const char* folder;   // below the language folder: "\settings" or "\dfa"
  const char* name;     // the bare name, which is also the rules' file key
  int code;             // the validation's code when it is missing, and the
                        // pass's result when its rewrite fails
  const char* failure;  // the pass's log line when its rewrite fails
};

// In the order they are validated and rewritten.
extern const PassFile kPassFiles[6];

// The same six by name, in the table's order. The english checker class
// file also carries the plug-in's version line.
enum class PluginFile { kSettings, kChecker, kHealer, kHealerPartial, kProfile, kProfilePartial };
const PassFile& PassFileOf(PluginFile file);

// The marker files the apply writes.
extern const char kStdVerFile[];   // "\config\StdVer" below the install folder
extern const char kNdrFileName[];  // "system.ndr" in each language's application folder

// --- derived -------------------------------------------------------------

// Below the language folder: "\settings\orv_plugin.ini" and so on.
std::string PassFileSuffix(const PassFile& file);
// Below the install folder: "\english\dfa\Polyvance_for_NX_Checker.dfa".
std::string PassFileSuffix(const Language& language, const PassFile& file);
// Below the install folder: "\english\application\system.ndr".
std::string NdrFileSuffix(const Language& language);
// Below the install folder: the checker class file with the version line,
// "\english\dfa\Polyvance_for_NX_Checker.dfa".
std::string VersionFileSuffix();

// The configuration folders in the order of every step (probe, backup,
// deletion, renaming): "\config", then settings, dfa and application of
// each language in the table's order (japanese, then english): seven.
const std::vector<std::string>& ConfigFolderSuffixes();

// Every file the run writes over in place: the configuration files of each
// language in the apply's order (english first) and the marker files:
// config\StdVer and each language's system.ndr.
const std::vector<std::string>& RewrittenFileSuffixes();

// The length of the longest suffix the run composes: a configuration file in
// the backup of its folder, or its rewrite copy, whichever is longer.
std::size_t LongestComposedSuffixLength();
