// A complete, never-processed install folder of the plug-in, written from
// scratch for the tests, and the bytes a correct run must leave in it.
//
// Paths are relative to the install folder, backslash-separated, in the
// form SnapshotTree() uses (folders have the value "<dir>").
#pragma once

#include <string>
#include <vector>

#include "support/install_layout.h"
#include "tests/common/test_util.h"

// The stock folder is written from the layout's tables: a language of
// kLanguages gets every file of kPassFiles, with the english or japanese
// texts as its row's `texts` says, and a test program that links a table of
// languages of its own (tests/third_language/) gets a stock folder of those.

// The configuration folders, relative, in the run's order: config, then
// each language's settings, dfa and application.
const std::vector<std::string>& StockConfigFolders();

// Every file of the stock install folder with its bytes (CR LF line ends,
// CP932 text in the japanese files), and every folder as "<dir>".
// `languages`: the folders of those languages (a test's own table) in place
// of kLanguages'.
FileTree StockInstallTree(LanguageTable languages = kLanguages);

// Writes the stock install folder below `folder` (created if missing).
void WriteStockInstall(const std::string& folder);
// Writes any tree of that form below `folder`; a backup manifest as
// SnapshotTree shows it is written bound to `folder` (ManifestBoundTo), so
// that a configured tree written anew is that folder's configuration.
void WriteTree(const std::string& folder, const FileTree& tree);
// The stock folder without the sub-folders of the application folders, for
// install folders whose path leaves little room below it.
FileTree ShallowStockInstallTree();

// The bytes of every file a successful run on the stock folder writes or
// rewrites, except config\StdVer (a build setting): the configuration files
// of each language of kLanguages (those of a language whose switch is
// kJapaneseSkipSwitch left as they are when that pass is skipped) and each
// language's application\system.ndr.
FileTree ExpectedConfiguredFiles(bool japaneseSkipped, LanguageTable languages = kLanguages);

// The whole tree a successful run must leave, given the tree before it:
// the rewritten files, the markers (config\StdVer with `stdVerBytes`), and
// a "_bu" copy of each configuration folder equal to the folder before, and
// the completed backup manifest describing them and the files written.
FileTree ExpectedTreeAfterSuccess(const FileTree& before, bool japaneseSkipped,
                                  const std::string& stdVerBytes);

// The backup manifest a run writes for the _bu folders of `tree` (the
// tree after the run): every folder and file below them, as SnapshotTree
// shows it (the start and the folder as its placeholders); `completed`:
// as a successful run leaves it, with the record of every file it wrote
// as `tree` holds it.
std::string ExpectedManifest(const FileTree& tree, bool completed = false);

// The client's blocks as the checker file must hold them after the run.
const std::vector<std::string>& ClientDescriptionLines(bool english);
const std::vector<std::string>& ClientCheckRuleLines();
// The bytes of application\system.ndr.
std::string ExpectedNdrBytes();

// --- variants of a written stock folder ----------------------------------
// Replaces the whole line `oldLine` (each occurrence, line ends kept) in the
// file `relative` below `folder`; fails the current test when the line is
// not there.
void ReplaceStockLine(const std::string& folder, const std::string& relative,
                      const std::string& oldLine, const std::string& newLine);
// The english checker's version line with another version text.
void SetCheckerVersion(const std::string& folder, const std::string& version);
// Makes a trigger line miss by one trailing blank.
void BreakTriggerLine(const std::string& folder, const std::string& relative,
                      const std::string& line);
// Makes the japanese pass fail on its own, after its first five files are
// rewritten: the category trigger line of its profile partial file misses.
void BreakJapanesePass(const std::string& folder);
// The stock folder written anew at `folder` (whatever was there removed),
// its japanese pass broken when `failingJapanese`: a sweep's fresh start.
void WriteFreshStockInstall(const std::string& folder, bool failingJapanese);
// The product's switch that skips the japanese pass.
extern const char kJapaneseSkipSwitch[];
// A language the product does not have, for the tests that prove a language
// is one row: a french folder written with the english texts, its pass after
// the product's two, its own system.ndr code and its own switch.
inline constexpr Language kTestThirdLanguage = {
    "\\french", "french", LanguageTexts::kEnglish, 2, 65, "TARVIK_TEST_SKIP_FRENCH", false};
// Lines of the stock files the variants refer to.
extern const char kStockCheckerVersionLine[];
extern const char kStockProfileCategoryLine[];
