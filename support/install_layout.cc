/*
 * Composes the path suffixes of a run from the language and file tables, each list in the order
 * its steps need. A file's suffix is built from the inside out: folder and name first, then the
 * language folder in front. The folder list follows the rows of the language table, while the list
 * of rewritten files goes through InPassOrder. Both lists are built once, on first use, and handed
 * out by reference.
 */
#include "support/install_layout.h"

#include <algorithm>

std::vector<const Language*> InPassOrder(LanguageTable languages) {
  std::vector<const Language*> order;
  // The result points into the caller's rows, so the array behind `languages` must outlive it.
  for (const Language& language : languages) order.push_back(&language);
  // Rows with an equal `pass` keep their table order. With kLanguages, english (0) comes before
  // japanese (1), the reverse of the table.
  std::stable_sort(order.begin(), order.end(),
                   [](const Language* a, const Language* b) { return a->pass < b->pass; });
  return order;
}

const Language& VersionLanguage() {
  for (const Language& language : kLanguages) {
    if (language.holdsVersionLine) return language;
  }
  return kLanguages[0];  // not reached: the table has its version language
}

const char kSettingsFolder[] = "\\settings";
const char kDfaFolder[] = "\\dfa";
const char kApplicationFolder[] = "\\application";
const char* const kLanguageConfigFolders[3] = {kSettingsFolder, kDfaFolder, kApplicationFolder};
const char kConfigFolder[] = "\\config";
const char kBackupSuffix[] = "_bu";
const char kRewriteCopySuffix[] = "_cp";

// There is no 15: the codes are the plug-in's own numbering of its files.
const PassFile kPassFiles[6] = {
    {kSettingsFolder, "orv_plugin.ini", 5, "Failed to apply settings\\orv_plugin.ini\n"},
    {kDfaFolder, "Polyvance_for_NX_Checker.dfa", 10,
     "Failed to apply Polyvance_for_NX_Checker.dfa\n"},
    {kDfaFolder, "Polyvance_for_NX_Healer.dfa", 20,
     "Failed to apply Polyvance_for_NX_Healer.dfa\n"},
    {kDfaFolder, "Polyvance_for_NX_Healer_Partial.dfa", 25,
     "Failed to apply Polyvance_for_NX_Healer_Partial.dfa\n"},
    {kDfaFolder, "Polyvance_for_NX_Profile.dfa", 30,
     "Failed to apply Polyvance_for_NX_Profile.dfa\n"},
    {kDfaFolder, "Polyvance_for_NX_Profile_Partial.dfa", 35,
     "Failed to apply Polyvance_for_NX_Profile_Partial.dfa\n"},
};

// The enumerator's value is the row index, so PluginFile and kPassFiles must be reordered
// together: kHealer is 2 and picks the row with code 20.
const PassFile& PassFileOf(PluginFile file) { return kPassFiles[static_cast<int>(file)]; }

const char kStdVerFile[] = "\\config\\StdVer";
const char kNdrFileName[] = "system.ndr";

std::string PassFileSuffix(const PassFile& file) {
  return std::string(file.folder) + "\\" + file.name;
}

std::string PassFileSuffix(const Language& language, const PassFile& file) {
  return language.folder + PassFileSuffix(file);
}

std::string NdrFileSuffix(const Language& language) {
  return std::string(language.folder) + kApplicationFolder + "\\" + kNdrFileName;
}

std::string VersionFileSuffix() {
  return PassFileSuffix(VersionLanguage(), PassFileOf(PluginFile::kChecker));
}

const std::vector<std::string>& ConfigFolderSuffixes() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> list{kConfigFolder};
    for (const Language& language : kLanguages) {
      for (const char* folder : kLanguageConfigFolders)
        list.push_back(language.folder + std::string(folder));
    }
    return list;
  }();
  return folders;
}

const std::vector<std::string>& RewrittenFileSuffixes() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> list;
    const std::vector<const Language*> passes = InPassOrder(kLanguages);
    for (const Language* language : passes) {
      for (const PassFile& file : kPassFiles) list.push_back(PassFileSuffix(*language, file));
    }
    // StdVer stands after the files of both passes and before every system.ndr: 12 files, then 1,
    // then 2, so 15 entries.
    list.push_back(kStdVerFile);
    for (const Language* language : passes) list.push_back(NdrFileSuffix(*language));
    return list;
  }();
  return files;
}

std::size_t LongestComposedSuffixLength() {
  std::size_t longest = 0;
  for (const Language& language : kLanguages) {
    for (const PassFile& file : kPassFiles) {
      // The backup suffix goes on the folder, the copy suffix on the file name. Both add three
      // characters, so they tie: for japanese and Polyvance_for_NX_Profile_Partial.dfa, 9 + 4 + 3
      // + 1 + 36 = 53. The marker files are not measured, so a longer marker name would have to be
      // added here.
      const std::string inBackup =
          std::string(language.folder) + file.folder + kBackupSuffix + "\\" + file.name;
      const std::string copy = PassFileSuffix(language, file) + kRewriteCopySuffix;
      longest = std::max({longest, inBackup.size(), copy.size()});
    }
  }
  return longest;
}
