// What --check says a run will do is what the run does: one table of folder
// states, each asked with --check on one copy and run on another, through
// TarvikCmd as a child process; and one table of failures whose stderr
// names the file or folder at fault and what to do.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "support/platform.h"
#include "tests/common/run_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// What a run does for the state --check reported: configured and ready
// end in 0, an interrupted run heals and then applies, a folder --check
// calls unusable fails, and version and busy keep their codes.
int RunCodeForCheckCode(int check) {
  switch (check) {
    case 0:
    case 10:
    case 12:
      return 0;
    case 11:
      return 1;
    default:
      return check;
  }
}

class AgreementTest : public StockFolderTest {
 protected:
  ProcessEnv skip_{"TARVIKEXE_SKIP_JPN", nullptr};
  ProcessEnv log_{"TARVIKEXE_WRITE_LOG", nullptr};
};

// --- --check against the run, one table of folder states -----------------

// The step an administrator takes for a configuration file the rules do
// not fit, and the words every leftover's reason ends in.
const char kNotStock[] =
    "the file is not the plug-in's stock file, for which the rules were written; put the "
    "plug-in's own file back (a repair of the plug-in's installation does), then run again";
const char kNoRunWorks[] = "once no run works on this folder";

// `pattern` with "%F" the install folder, "%R" the temporary folder it is
// in, "%N" kNotStock and "%W" kNoRunWorks.
std::string Expanded(const std::string& pattern, const std::string& folder,
                     const std::string& root) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::string code = pattern.substr(i, 2);
    if (code == "%F" || code == "%R" || code == "%N" || code == "%W") {
      out += code == "%F" ? folder : code == "%R" ? root : code == "%N" ? kNotStock : kNoRunWorks;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Whether `text` is `pattern`, where each "%*" stands for any text.
bool Matches(const std::string& text, const std::string& pattern) {
  std::size_t at = 0;
  std::size_t from = 0;
  for (std::size_t star = pattern.find("%*"); star != std::string::npos;
       star = pattern.find("%*", from)) {
    const std::string piece = pattern.substr(from, star - from);
    const std::size_t found =
        from == 0 ? (text.compare(0, piece.size(), piece) == 0 ? 0 : std::string::npos)
                  : text.find(piece, at);
    if (found == std::string::npos) return false;
    at = found + piece.size();
    from = star + 2;
  }
  const std::string last = pattern.substr(from);
  if (from == 0) return text == last;
  return text.size() >= at + last.size() &&
         text.compare(text.size() - last.size(), last.size(), last) == 0;
}

// `text` with each `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// Where a state's install folder lies below a temporary folder.
struct Place {
  const char* name;    // the folder's path below it, or
  std::size_t length;  // (when name is nullptr) the length of the whole path
};
const Place kUsual = {"Polyvance for NX", 0};

// The shallow stock tree, for folders whose path leaves little room below.
void Shallow(const std::string& f) {
  RemoveTree(f);
  WriteTree(f, ShallowStockInstallTree());
}

// The file with every CR LF replaced by `lineEnd`.
void SetLineEnds(const std::string& path, const std::string& lineEnd) {
  std::string bytes = ReadFileBytes(path);
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    out += bytes.substr(at, end - at);
    if (end == std::string::npos) break;
    out += lineEnd;
    at = end + 2;
  }
  WriteFileBytes(path, out);
}

// The english checker's version line moved to the end, without a line end.
void VersionLineLast(const std::string& f) {
  const std::string path = f + "\\english\\dfa\\Polyvance_for_NX_Checker.dfa";
  std::string bytes = ReadFileBytes(path);
  const std::string line = std::string(kStockCheckerVersionLine) + "\r\n";
  const std::size_t at = bytes.find(line);
  ASSERT_NE(at, std::string::npos);
  bytes.erase(at, line.size());
  WriteFileBytes(path, bytes + kStockCheckerVersionLine);
}

// A link at `relative` to a file or folder beside the install folder.
void LinkOut(const std::string& f, const std::string& relative, bool folder) {
  const std::string outside = f + "_outside";
  if (folder) {
    MakeDirs(outside + "\\more");
    WriteFileBytes(outside + "\\more\\note.txt", "outside\r\n");
  } else {
    WriteFileBytes(outside + "\\note.txt", "outside\r\n");
  }
  ASSERT_TRUE(MakeSymbolicLink(outside + (folder ? "\\more" : "\\note.txt"), f + "\\" + relative));
}

struct StateCase {
  const char* name;
  Place place;
  std::function<void(const std::string& folder)> prepare;  // after the stock folder is written
  const char* skipJapanese;                                // TARVIKEXE_SKIP_JPN, nullptr for none
  bool holdJournal;  // this test process stands for a run at work
  int checkCode;
  int runCode;
  const char* runOut;  // nullptr: what --check prints
  std::string runErr;  // the whole stderr, Expanded (and Matches)
  // How the Windows build meets the state where it differs from the native.
  enum class OnWindows {
    kSame,
    // Windows makes no folder of such a name, so the fixture is not
    // written there: the refusal comes before anything looks for it.
    kCannotMake,
  } onWindows = OnWindows::kSame;
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

const char kLeftBackup[] =
    " is there, but the configuration is not applied: a backup left by an earlier configuration, "
    "which a run takes away itself only where the backup manifest of this folder proves all "
    "seven backups and the folders hold exactly what they hold; that is not so here, so nothing "
    "was changed: TarvikCmd --check tells what the folder holds, and TarvikCmd --restore puts the "
    "folders back from their backups where it can prove them the configuration's\n";

const char kJapaneseMisfit[] =
    "TarvikCmd: no line \"   ( String )    %test_category:       \"Polyvance for NX\";\" where "
    "rule "
    "1350 looks for it in %F\\japanese\\dfa\\Polyvance_for_NX_Profile_Partial.dfa: %N\n";
const char kTooLong[] =
    "TarvikCmd: the path of %F is too long for the paths a run composes below it (up to 53 "
    "characters more, and a path may have 259); install the plug-in in a folder whose path has at "
    "most 206 characters\n";

const StateCase kStates[] = {
    {"ready", kUsual, nullptr, nullptr, false, 10, 0, "Succeeded.\n", ""},
    {"configured", kUsual, Configure, nullptr, false, 0, 0,
     "Tarvik configuration is already applied.\n", ""},
    {"configured, backups deleted", kUsual,
     [](const std::string& f) {
       Configure(f);
       for (const std::string& suffix : ConfigFolderSuffixes()) RemoveTree(f + suffix + "_bu");
     },
     nullptr, false, 0, 0, "Tarvik configuration is already applied.\n", ""},
    {"configured, one backup deleted", kUsual,
     [](const std::string& f) {
       Configure(f);
       RemoveTree(f + "\\english\\dfa_bu");
     },
     nullptr, false, 0, 0, "Tarvik configuration is already applied.\n", ""},
    // The validation of a run takes a dfa_bu folder for "configured before";
    // TarvikCmd does not, where the configured files are the stock ones
    // again: it lists them and says what to do, and changes nothing, where
    // the backups are not proven redundant (a file added since is in none;
    // redundant ones the run takes away, tests/cmd/leftover_test.cc).
    {"plug-in reinstalled over a configured folder, a file added since", kUsual,
     [](const std::string& f) {
       Configure(f);
       WriteStockInstall(f);
       WriteFileBytes(f + "\\english\\application\\notes.txt", "mine\r\n");
     },
     nullptr, false, 13, 13, nullptr, ""},
    {"read-only configuration file", kUsual,
     [](const std::string& f) { SetReadOnlyAttribute(f + "\\japanese\\settings\\orv_plugin.ini"); },
     nullptr, false, 11, 1, "Failed to apply.\n",
     "TarvikCmd: %F\\japanese\\settings\\orv_plugin.ini is read-only; the run writes over it: "
     "clear "
     "its read-only attribute\n"},
    // Copied into the backup with its attribute, never written over.
    {"read-only file the run does not write", kUsual,
     [](const std::string& f) {
       WriteFileBytes(f + "\\english\\settings\\site.ini", "[SITE]\r\n");
       SetReadOnlyAttribute(f + "\\english\\settings\\site.ini");
     },
     nullptr, false, 10, 0, "Succeeded.\n", ""},
    // The run writes a marker file there, and can neither make it nor
    // write over it.
    {"folder where a marker belongs", kUsual,
     [](const std::string& f) {
       RemovePath(f + "\\english\\application\\system.ndr");
       MakeDirs(f + "\\english\\application\\system.ndr");
     },
     nullptr, false, 11, 1, "Failed to apply.\n",
     "TarvikCmd: %F\\english\\application\\system.ndr is not a file; the run writes a marker "
     "file there: move it away\n"},
    // A partial copy or a manifest of its own a run sets aside itself
    // (tests/cmd/leftover_test.cc); a link at either name it neither
    // follows nor moves.
    {"leftover config~bu, a link", kUsual,
     [](const std::string& f) { LinkOut(f, "config~bu", true); }, nullptr, false, 11, 1,
     "Failed to apply.\n",
     "TarvikCmd: partial backup folder %F\\config~bu is there, left by an earlier run that has "
     "no journal, and it is a link (or cannot be renamed as itself): a run sets aside only a "
     "folder of its own, never what a link points to, so nothing was changed; remove the link "
     "itself (never what it points to), then run again\n"},
    {"leftover english settings_bu", kUsual,
     [](const std::string& f) { MakeDirs(f + "\\english\\settings_bu"); }, nullptr, false, 11, 1,
     "Failed to apply.\n",
     std::string("TarvikCmd: backup folder %F\\english\\settings_bu") + kLeftBackup},
    {"leftover japanese dfa_bu", kUsual,
     [](const std::string& f) { MakeDirs(f + "\\japanese\\dfa_bu"); }, nullptr, false, 11, 1,
     "Failed to apply.\n",
     std::string("TarvikCmd: backup folder %F\\japanese\\dfa_bu") + kLeftBackup},
    {"leftover _cp copy", kUsual,
     [](const std::string& f) {
       WriteFileBytes(f + "\\english\\dfa\\Polyvance_for_NX_Healer.dfa_cp", "earlier\r\n");
     },
     nullptr, false, 11, 1, "Failed to apply.\n",
     "TarvikCmd: copy %F\\english\\dfa\\Polyvance_for_NX_Healer.dfa_cp of an earlier rewrite is "
     "there beside %F\\english\\dfa\\Polyvance_for_NX_Healer.dfa, which neither holds its bytes "
     "nor is what the rules make of it (nor a beginning of that), or one of the two is a link: the "
     "copy is the original of a file the plug-in or a hand has changed since, so a run neither "
     "removes it nor puts it back; nothing was changed. Keep the one of the two that is the "
     "plug-in's own under the file's name, move the other out of the folder, then run again\n"},
    {"leftover manifest, a link", kUsual,
     [](const std::string& f) { LinkOut(f, "tarvik-backup.manifest", false); }, nullptr, false, 11,
     1, "Failed to apply.\n",
     "TarvikCmd: backup manifest %F\\tarvik-backup.manifest is there, but no backup beside it, "
     "and the folder shows a configuration (or the manifest is a link): a run sets such a "
     "manifest aside only in a folder not configured, so nothing was changed; TarvikCmd --check "
     "tells what the folder holds\n"},
    {"other plug-in version", kUsual,
     [](const std::string& f) { SetCheckerVersion(f, "Ver7.0.0"); }, nullptr, false, 4, 4,
     "Version inconsistent.\n",
     "TarvikCmd: no line \"    Polyvance for NX( Ver6.0.0 ) Checker\" in "
     "%F\\english\\dfa\\Polyvance_for_NX_Checker.dfa: the plug-in is another version than the "
     "one this build configures; install that version, or use the Tarvik build made for the "
     "installed one\n"},
    {"interrupted run", kUsual, WriteBackingUpJournal, nullptr, false, 12, 0, "Succeeded.\n", ""},
    {"busy", kUsual, nullptr, nullptr, true, AsExitStatus(1618), AsExitStatus(1618),
     "Busy: another run is working on this folder; retry later.\n",
     "TarvikCmd: another run is working on %F (it holds %F\\tarvik-run.journal)\n"},

    // The rules in memory: every misfit a run rolls back from.
    {"trigger line missing", kUsual,
     [](const std::string& f) {
       BreakTriggerLine(f, "english\\settings\\orv_plugin.ini", "[UFUNC2KTX]");
     },
     nullptr, false, 11, 1, "Failed to apply.\n",
     "TarvikCmd: no line \"[UFUNC2KTX]\" where rule 50 looks for it in "
     "%F\\english\\settings\\orv_plugin.ini: %N\n"},
    {"trigger line split by a stray CR", kUsual,
     [](const std::string& f) {
       ReplaceStockLine(f, "english\\dfa\\Polyvance_for_NX_Checker.dfa",
                        "DefClass: %A_Polyvance_for_NX_Checker ( %ug_base_checker_profile );",
                        "DefClass: %A_Polyvance_for_NX_Checker\r( %ug_base_checker_profile );");
     },
     nullptr, false, 11, 1, "Failed to apply.\n",
     "TarvikCmd: no line \"DefClass: %A_Polyvance_for_NX_Checker ( %ug_base_checker_profile );\" "
     "where rule 100 looks for it in %F\\english\\dfa\\Polyvance_for_NX_Checker.dfa: %N\n"},
    {"rule that fails after its trigger", kUsual,
     [](const std::string& f) {
       ReplaceStockLine(f, "japanese\\dfa\\Polyvance_for_NX_Checker.dfa",
                        "    ( String )  layer_exp: \"1-256\";",
                        "   ( String )  layer_exp: \"1-256\";");
     },
     nullptr, false, 11, 1, "Failed to apply.\n",
     "TarvikCmd: %F\\japanese\\dfa\\Polyvance_for_NX_Checker.dfa line 25: the rule for the "
     "line \"# # # 400\" does not fit the lines after it (it stopped at line 26); %N\n"},
    // Read by the version check, but passed over by the rules: the rule of
    // the block before it takes the rest of the file.
    {"version line last without a line end", kUsual, VersionLineLast, nullptr, false, 11, 1,
     "Failed to apply.\n",
     "TarvikCmd: no line \"    Polyvance for NX( Ver6.0.0 ) Checker\" where rule 200 looks for it "
     "in %F\\english\\dfa\\Polyvance_for_NX_Checker.dfa: %N\n"},
    {"LF line ends", kUsual,
     [](const std::string& f) {
       SetLineEnds(f + "\\english\\dfa\\Polyvance_for_NX_Checker.dfa", "\n");
     },
     nullptr, false, 10, 0, "Succeeded.\n", ""},
    {"CR line ends", kUsual,
     [](const std::string& f) { SetLineEnds(f + "\\english\\settings\\orv_plugin.ini", "\r"); },
     nullptr, false, 11, 1, "Failed to apply.\n",
     "TarvikCmd: no line \"[UFUNC2KTX]\" where rule 50 looks for it in "
     "%F\\english\\settings\\orv_plugin.ini: %N\n"},
    // The japanese pass that fails, and the switch that skips it: only a
    // positive number skips it.
    {"failing japanese pass", kUsual, BreakJapanesePass, nullptr, false, 11, 1,
     "Failed to apply.\n", kJapaneseMisfit},
    {"failing japanese pass skipped", kUsual, BreakJapanesePass, "1", false, 10, 0, "Succeeded.\n",
     ""},
    {"failing japanese pass, switch 0", kUsual, BreakJapanesePass, "0", false, 11, 1,
     "Failed to apply.\n", kJapaneseMisfit},
    {"failing japanese pass, switch not a number", kUsual, BreakJapanesePass, "yes", false, 11, 1,
     "Failed to apply.\n", kJapaneseMisfit},
    {"failing japanese pass, switch negative", kUsual, BreakJapanesePass, "-2", false, 11, 1,
     "Failed to apply.\n", kJapaneseMisfit},

// What the backup refuses to copy.
#ifndef _WIN32
    // Names Windows does not keep as written, put there from another
    // system (a share, the Unix side under Wine): the copy would open a
    // device (reading AUX waits for ever) or another file by them.
    {"device name in a configuration folder", kUsual,
     [](const std::string& f) { WriteFileBytes(f + "\\english\\settings\\aux.txt", "x\r\n"); },
     nullptr, false, 11, 1, "Failed to apply.\n",
     "TarvikCmd: %F\\english\\settings\\aux.txt (in the configuration folder "
     "%F\\english\\settings) has a name Windows does not keep as written (a device's name, CON, "
     "NUL, AUX, ..., or one ending in a dot or a space), so a backup cannot copy it; rename it or "
     "move it out of the configuration folder\n"},
    {"name ending in a dot in a configuration folder", kUsual,
     [](const std::string& f) { MakeDirs(f + "\\config\\old."); }, nullptr, false, 11, 1,
     "Failed to apply.\n",
     "TarvikCmd: %F\\config\\old. (in the configuration folder %F\\config) has a name Windows "
     "does not keep as written (a device's name, CON, NUL, AUX, ..., or one ending in a dot or a "
     "space), so a backup cannot copy it; rename it or move it out of the configuration folder\n"},
#endif
    {"link to a file in a configuration folder", kUsual,
     [](const std::string& f) { LinkOut(f, "english\\settings\\note.txt", false); }, nullptr, false,
     11, 1, "Failed to apply.\n",
     "TarvikCmd: %F\\english\\settings\\note.txt is a link (symbolic link or junction) in the "
     "configuration folder %F\\english\\settings, which a backup cannot copy faithfully; move it "
     "out of the configuration folder\n"},
    {"link to a folder in a configuration folder", kUsual,
     [](const std::string& f) { LinkOut(f, "japanese\\application\\more", true); }, nullptr, false,
     11, 1, "Failed to apply.\n",
     "TarvikCmd: %F\\japanese\\application\\more is a link (symbolic link or junction) in the "
     "configuration folder %F\\japanese\\application, which a backup cannot copy faithfully; "
     "move it out of the configuration folder\n"},
    {"configuration folder that is a link", kUsual,
     [](const std::string& f) {
       MakeDirs(f + "_outside");
       ASSERT_TRUE(TheRealPlatform().MoveNoReplace(f + "\\config", f + "_outside\\config"));
       ASSERT_TRUE(MakeSymbolicLink(f + "_outside\\config", f + "\\config"));
     },
     nullptr, false, 11, 1, "Failed to apply.\n",
     "TarvikCmd: the configuration folder %F\\config is a link (symbolic link or junction), which "
     "a backup cannot copy faithfully; put the folder itself in its place\n"},

    // Names Windows does not keep as written, and paths that do not fit.
    {"device name",
     {"CON", 0},
     nullptr,
     nullptr,
     false,
     11,
     1,
     "Failed to apply.\n",
     "TarvikCmd: %F has the name of a device (\"CON\": CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 "
     "to LPT9 are devices to Windows, with any extension), so the run would not reach the folder; "
     "give it another name\n",
     StateCase::OnWindows::kCannotMake},
    {"device name with an extension, in lower case, above the folder",
     {"lpt3.old\\PV", 0},
     nullptr,
     nullptr,
     false,
     11,
     1,
     "Failed to apply.\n",
     "TarvikCmd: %R\\lpt3.old has the name of a device (\"lpt3.old\": CON, PRN, AUX, NUL, COM1 to "
     "COM9 and LPT1 to LPT9 are devices to Windows, with any extension), so the run would not "
     "reach the folder; give it another name\n",
     StateCase::OnWindows::kCannotMake},
    {"name ending in a dot",
     {"PV.", 0},
     nullptr,
     nullptr,
     false,
     11,
     1,
     "Failed to apply.\n",
     "TarvikCmd: %F ends in a dot or a space (\"PV.\"), which Windows drops from a name, so the "
     "run would work on another folder; give it a name without them\n"},
    {"folder above it ending in a space",
     {"plug-ins \\PV", 0},
     nullptr,
     nullptr,
     false,
     11,
     1,
     "Failed to apply.\n",
     "TarvikCmd: %R\\plug-ins  ends in a dot or a space (\"plug-ins \"), which Windows drops from "
     "a name, so the run would work on another folder; give it a name without them\n",
     StateCase::OnWindows::kCannotMake},
    {"longest folder", {nullptr, 259 - 53}, Shallow, nullptr, false, 10, 0, "Succeeded.\n", ""},
    {"longest folder, a file too long for its backup",
     {nullptr, 259 - 53},
     [](const std::string& f) {
       Shallow(f);
       // 258 characters once the folder has its place, 261 in the backup
       // (it is written before, at a shorter path).
       WriteFileBytes(f + "\\english\\application\\deep\\" + std::string(26, 'a'), "x");
     },
     nullptr,
     false,
     11,
     1,
     "Failed to apply.\n",
     "TarvikCmd: %F\\english\\application\\deep\\aaaaaaaaaaaaaaaaaaaaaaaaaa is too long a path "
     "for its backup %F\\english\\application_bu\\deep\\aaaaaaaaaaaaaaaaaaaaaaaaaa (a path may "
     "have 259 characters, a folder's 255 to be searched); give it a "
     "shorter name or move it out of the configuration folder\n"},
    // A folder fits where it is, but its copy cannot be searched: "\*.*"
    // after it passes the limit.
    {"longest folder, a folder too long for its backup",
     {nullptr, 259 - 53},
     [](const std::string& f) {
       Shallow(f);
       MakeDirs(f + "\\english\\application\\deep\\" + std::string(22, 'a'));
     },
     nullptr,
     false,
     11,
     1,
     "Failed to apply.\n",
     "TarvikCmd: %F\\english\\application\\deep\\aaaaaaaaaaaaaaaaaaaaaa is too long a path for "
     "its backup %F\\english\\application_bu\\deep\\aaaaaaaaaaaaaaaaaaaaaa (a path may have 259 "
     "characters, a folder's 255 to be searched); give it a shorter name or move it out of the "
     "configuration folder\n"},
    {"folder one character too long",
     {nullptr, 260 - 53},
     Shallow,
     nullptr,
     false,
     11,
     1,
     "Failed to apply.\n",
     kTooLong},
    {"folder whose files pass the path limit",
     {nullptr, 240},
     nullptr,
     nullptr,
     false,
     11,
     1,
     "Failed to apply.\n",
     kTooLong},
    {"folder of 259 characters",
     {nullptr, 259},
     nullptr,
     nullptr,
     false,
     11,
     1,
     "Failed to apply.\n",
     kTooLong},
};

class StateTest : public ::testing::TestWithParam<StateCase> {
 protected:
  // The install folder of the case below `root`. A long path is reached by
  // renaming a short parent folder, so that files below it exist beyond
  // the path limit as an administrator's copy can put them there.
  std::string Prepared(const TempDir& root) {
    const StateCase& c = GetParam();
    std::string folder;
    std::string written;
    if (c.place.name != nullptr) {
      folder = written = root / c.place.name;
    } else {
      written = root / "p\\PV";
      const std::string parent = PathOfLength(root.path(), c.place.length - 3);
      folder = parent + "\\PV";
      EXPECT_EQ(folder.size(), c.place.length);
    }
#ifdef _WIN32
    if (c.onWindows == StateCase::OnWindows::kCannotMake) return folder;
#endif
    WriteStockInstall(written);
    if (c.prepare) c.prepare(written);
    if (written != folder) {
      EXPECT_TRUE(TheRealPlatform().MoveNoReplace(root / "p", folder.substr(0, folder.size() - 3)));
    }
    return folder;
  }

  ProcessEnv skip_{"TARVIKEXE_SKIP_JPN", GetParam().skipJapanese};
  ProcessEnv log_{"TARVIKEXE_WRITE_LOG", nullptr};
  TempDir checkRoot_;
  TempDir runRoot_;
};

// --check on the folder, the run on a copy of it: "Ready" (10) means the
// run succeeds, "Unusable" (11) that it fails with the very reason --check
// gave, and each state answers as the table says.
TEST_P(StateTest, CheckAndRunAgree) {
  const StateCase& c = GetParam();
  const std::string checked = Prepared(checkRoot_);
  const std::string run = Prepared(runRoot_);
  ASSERT_FALSE(HasFailure());
  RunJournal checkHold;
  RunJournal runHold;
  if (c.holdJournal) {
    ASSERT_EQ(checkHold.Begin(checked), RunJournal::Start::kFresh);
    ASSERT_EQ(runHold.Begin(run), RunJournal::Start::kFresh);
  }
  const CmdResult check = RunTarvikCmd({"--check", checked});
  const CmdResult ran = RunTarvikCmd({run});
  StateCase expected = c;
  EXPECT_EQ(check.exitCode, expected.checkCode) << check.out;
  EXPECT_EQ(ran.exitCode, expected.runCode) << ran.out << ran.err;
  EXPECT_EQ(ran.exitCode, AsExitStatus(RunCodeForCheckCode(check.exitCode)))
      << "--check said: " << check.out;
  // Where the run changes nothing and tells the state, it prints what
  // --check does.
  EXPECT_EQ(ran.out, expected.runOut != nullptr ? std::string(expected.runOut) : check.out);
  const std::string err = Expanded(expected.runErr, run, runRoot_.path());
  EXPECT_TRUE(Matches(ran.err, err)) << ran.err << "\nexpected:\n" << err;
  // A refusal --check reports is the very reason the run gives, for its
  // own folder.
  if (check.exitCode == 11) {
    ASSERT_GT(ran.err.size(), 12u);
    const std::string reason = ran.err.substr(11, ran.err.size() - 12);
    const std::string inChecked =
        Replaced(Replaced(reason, run, checked), runRoot_.path(), checkRoot_.path());
    EXPECT_EQ(check.out, "Unusable folder: " + inChecked + ".\n");
  }
}

INSTANTIATE_TEST_SUITE_P(States, StateTest, ::testing::ValuesIn(kStates), ByCaseName());

#ifdef _WIN32
// A file whose name the ANSI code page cannot hold (café under CP932) cannot
// be copied into a backup by that name: --check and the run both refuse
// the folder, naming the configuration folder and what to do.
TEST_F(AgreementTest, ANameOutsideTheCodePageInAConfigurationFolder) {
  std::wstring path;
  for (const char c : At("english\\settings\\caf"))
    path += static_cast<wchar_t>(static_cast<unsigned char>(c));
  path += L"\u00e9.ini";
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  const CmdResult check = RunTarvikCmd({"--check", folder_});
  const CmdResult run = RunTarvikCmd({folder_});
  EXPECT_EQ(check.exitCode, 11) << check.out;
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  const std::string tail = " (in the configuration folder " + At("english\\settings") +
                           ") has a name the ANSI code page cannot hold, so a backup cannot copy "
                           "it; rename it or move it out of the configuration folder";
  EXPECT_TRUE(
      Matches(check.out, "Unusable folder: " + At("english\\settings\\") + "%*" + tail + ".\n"))
      << check.out;
  EXPECT_EQ("Unusable folder: " + run.err.substr(11, run.err.size() - 12) + ".\n", check.out);
}
#endif

// A run on a configured folder tells the log whether --restore can still
// undo it.
TEST_F(AgreementTest, AlreadyAppliedLogSaysWhetherTheBackupsAreThere) {
  Configure(folder_);
  for (const std::string& suffix : ConfigFolderSuffixes()) RemoveTree(folder_ + suffix + "_bu");
  const std::string logPath = temp_ / "run.log";
  const CmdResult run = RunTarvikCmd({"--log", logPath, folder_});
  EXPECT_EQ(run.exitCode, 0);
  const std::string bytes = ReadFileBytes(logPath);
  EXPECT_NE(bytes.find("its _bu backups are gone, so --restore cannot undo it.\r\n"),
            std::string::npos)
      << bytes;
  EXPECT_NE(bytes.find("outcome: Tarvik configuration is already applied. (exit 0)"),
            std::string::npos)
      << bytes;
}

// --- failures name the culprit ---------------------------------------------

struct FailureCase {
  const char* name;
  std::function<void(const std::string& folder)> spoil;
  std::vector<std::string> args;  // "%F" the folder
  int exitCode;
  const char* err;  // the first line of stderr, "%F" the folder
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

const FailureCase kFailures[] = {
    {"install folder missing",
     nullptr,
     {"%F\\missing"},
     1,
     "TarvikCmd: the install folder %F\\missing does not exist"},
    {"install folder is a file",
     [](const std::string& f) { WriteFileBytes(f + "\\a file", "x"); },
     {"%F\\a file"},
     1,
     "TarvikCmd: the install folder %F\\a file is not a folder"},
    {"--check on a missing folder", nullptr, {"--check", "%F\\missing"}, 11, ""},
    {"japanese settings file missing",
     [](const std::string& f) { RemovePath(f + "\\japanese\\settings\\orv_plugin.ini"); },
     {"%F"},
     1,
     "TarvikCmd: no file %F\\japanese\\settings\\orv_plugin.ini"},
    {"read-only profile",
     [](const std::string& f) {
       SetReadOnlyAttribute(f + "\\english\\dfa\\Polyvance_for_NX_Profile.dfa");
     },
     {"%F"},
     1,
     "TarvikCmd: %F\\english\\dfa\\Polyvance_for_NX_Profile.dfa is read-only"},
    // The action of a rule fails on its trigger line: the file and the
    // line's number.
    {"failing rule in the japanese checker",
     [](const std::string& f) {
       ReplaceStockLine(f, "japanese\\dfa\\Polyvance_for_NX_Checker.dfa",
                        "    ( String )  layer_exp: \"1-256\";",
                        "   ( String )  layer_exp: \"1-256\";");
     },
     {"%F"},
     1,
     "TarvikCmd: %F\\japanese\\dfa\\Polyvance_for_NX_Checker.dfa line "},
    // A trigger line not there: the file and the line looked for.
    {"trigger missing in the japanese pass",
     [](const std::string& f) { BreakJapanesePass(f); },
     {"%F"},
     1,
     "TarvikCmd: no line \"   ( String )    %test_category:       \"Polyvance for NX\";\" where "
     "rule 1350 looks for it in %F\\japanese\\dfa\\Polyvance_for_NX_Profile_Partial.dfa: the file "
     "is not the plug-in's stock file"},
    {"unknown option", nullptr, {"--bogus", "%F"}, 64, "TarvikCmd: unknown option --bogus"},
    {"windows-style option",
     nullptr,
     {"/check", "%F"},
     64,
     "TarvikCmd: unknown option /check (options start with --, as in --check)"},
};

class FailureTest : public AgreementTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, StderrNamesTheCulprit) {
  const FailureCase& c = GetParam();
  if (c.spoil) c.spoil(folder_);
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(WithFolder(arg, folder_));
  const CmdResult result = RunTarvikCmd(args);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
  const std::string err = WithFolder(c.err, folder_);
  EXPECT_EQ(result.err.substr(0, err.size()), err) << result.err;
  if (std::string(c.args[0]) == "--check") {
    EXPECT_EQ(result.out, WithFolder("Unusable folder: the install folder %F\\missing does not "
                                     "exist.\n",
                                     folder_));
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureTest, ::testing::ValuesIn(kFailures), ByCaseName());

// The failing rule's line number is the number of its trigger line in the
// file as it was before the run (the rollback put it back), and the line it
// stopped at is the line that differs from the plug-in's.
TEST_F(AgreementTest, FailingRuleNamesTheLineNumberOfItsTrigger) {
  ReplaceStockLine(folder_, "japanese\\dfa\\Polyvance_for_NX_Checker.dfa",
                   "    ( String )  layer_exp: \"1-256\";", "   ( String )  layer_exp: \"1-256\";");
  const CmdResult result = RunTarvikCmd({folder_});
  const std::string head =
      "TarvikCmd: " + At("japanese\\dfa\\Polyvance_for_NX_Checker.dfa") + " line ";
  ASSERT_EQ(result.err.compare(0, head.size(), head), 0) << result.err;
  const std::string bytes = ReadFileBytes(At("japanese\\dfa\\Polyvance_for_NX_Checker.dfa"));
  const auto lineAt = [&bytes](int number) {
    std::size_t at = 0;
    for (int line = 1; line < number; ++line) at = bytes.find('\n', at) + 1;
    return bytes.substr(at, bytes.find('\r', at) - at);
  };
  EXPECT_EQ(lineAt(std::stoi(result.err.substr(head.size()))), "# # # 400");
  const std::string stopped = "(it stopped at line ";
  const std::size_t at = result.err.find(stopped);
  ASSERT_NE(at, std::string::npos) << result.err;
  EXPECT_EQ(lineAt(std::stoi(result.err.substr(at + stopped.size()))),
            "   ( String )  layer_exp: \"1-256\";");
}

}  // namespace
