// The detection and requirement scripts of the Win32 app are PowerShell,
// which cannot run here: their few facts are read from their text and held
// against the ones the product and the install command use, and the
// requirement's decision, read that way, is taken on the fixtures whose
// TarvikCmd --check codes it stands for.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/exit_codes.h"
#include "rules/rule_set.h"
#include "support/install_layout.h"
#include "tests/common/host_stand_ins.h"
#include "tests/common/run_fixture.h"

#ifdef TARVIK_SOURCE_DIR
namespace {

std::string SourceText(const std::string& relative) {
  std::ifstream in(std::string(TARVIK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every match of `pattern`'s first group in `text`.
std::vector<std::string> Captures(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

// The one value a script's line `pattern` gives, or "" (a test failure)
// when it gives none or several.
std::string OneCapture(const std::string& script, const std::string& pattern) {
  const std::vector<std::string> found = Captures(SourceText(script), pattern);
  EXPECT_EQ(found.size(), 1u) << script << ": " << pattern;
  return found.size() == 1 ? found[0] : std::string();
}

const char kDetection[] = "deploy/intune/detect-tarvik.ps1";
const char kRequirement[] = "deploy/intune/requirement-tarvik.ps1";
const char kSettings[] = "deploy/intune/tarvik-settings.cmd";

TEST(DeployScriptReading, TheScriptsShareTheRecordAndTheStandardFolderOfTheCommands) {
  // PowerShell names a key "HKLM:\..." where reg.exe says "HKLM\...".
  const std::string key =
      OneCapture(kSettings, R"re(if not defined TARVIK_KEY set "TARVIK_KEY=([^"]+)")re");
  ASSERT_EQ(key.rfind("HKLM\\", 0), 0u) << key;
  const std::string psKey = "HKLM:" + key.substr(4);
  for (const char* script : {kDetection, kRequirement}) {
    EXPECT_EQ(OneCapture(script, R"re(\$Key = '([^']+)')re"), psKey) << script;
  }
  const std::string standard =
      OneCapture(kSettings, R"re(if not defined TARVIK_FOLDER set "TARVIK_FOLDER=([^"]+)")re");
  EXPECT_EQ(OneCapture(kRequirement, R"re(\$InstallFolder = '([^']+)')re"), standard);
  EXPECT_EQ(OneCapture("deploy/gpo/tarvik-startup.cmd",
                       R"re(if not defined TARVIK_FOLDER set "TARVIK_FOLDER=([^"]+)")re"),
            standard);
  // The values install.cmd records are the ones the detection reads.
  const std::string install = SourceText("deploy/intune/install.cmd");
  for (const char* value : {"Program", "ProgramSha256", "InstallFolder"}) {
    EXPECT_NE(install.find("reg add \"%TARVIK_KEY%\" /v " + std::string(value) + " "),
              std::string::npos)
        << value;
    EXPECT_NE(SourceText(kDetection).find("$Record." + std::string(value)), std::string::npos)
        << value;
  }
}

// The requirement's decision as its text takes it: the checker file below
// the folder must hold one of the version lines, whole.
struct Requirement {
  std::string checker;  // below the install folder
  std::vector<std::string> versionLines;

  bool Applicable(const std::string& folder) const {
    const std::string path = folder + "\\" + checker;
    if (!PathExists(path)) return false;
    std::istringstream lines(ReadFileBytes(path));
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      for (const std::string& wanted : versionLines) {
        if (line == wanted) return true;
      }
    }
    return false;
  }
};

Requirement ReadRequirement() {
  Requirement requirement;
  requirement.checker = OneCapture(kRequirement, R"re(Join-Path \$InstallFolder '([^']+)')re");
  const std::string list = OneCapture(kRequirement, R"re(\$VersionLines = @\((.*)\)\r?\n)re");
  requirement.versionLines = Captures(list, R"re('([^']*)')re");
  return requirement;
}

TEST(DeployScriptReading, TheRequirementLooksForTheVersionLinesOfThisBuild) {
  const Requirement requirement = ReadRequirement();
  EXPECT_EQ("\\" + requirement.checker, VersionFileSuffix());
  EXPECT_EQ(requirement.versionLines,
            (std::vector<std::string>{CheckerVersionLine(), ConfiguredCheckerVersionLine()}));
}

class RequirementDecision : public StockFolderTest {};

// Not applicable exactly where --check finds no plug-in or another
// version; a busy, a ready and a configured folder are applicable (the
// detection then tells the last from the others).
TEST_F(RequirementDecision, NotApplicableForNoPlugInOrAnotherVersionOnly) {
  const Requirement requirement = ReadRequirement();
  const std::string configured = temp_ / "configured";
  WriteStockInstall(configured);
  ASSERT_EQ(RunTarvikCmd({"--quiet", configured}).exitCode, exit_code::kSucceeded);
  HostStandIns hosts;
  ASSERT_NO_FATAL_FAILURE(MakeHostStandIns(temp_, &hosts));

  struct Case {
    const char* what;
    std::string folder;
    int check;
    bool applicable;
  };
  const Case cases[] = {
      {"stock", folder_, exit_code::kReady, true},
      {"configured", configured, exit_code::kConfigured, true},
      {"busy", hosts.busy, AsExitStatus(exit_code::kBusy), true},
      {"another version", hosts.otherVersion, exit_code::kVersionInconsistent, false},
      {"no plug-in", hosts.missing, exit_code::kUnusable, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunTarvikCmd({"--check", c.folder}).exitCode, c.check) << c.what;
    EXPECT_EQ(requirement.Applicable(c.folder), c.applicable) << c.what;
  }
  EXPECT_TRUE(hosts.busyRun.Finish());
}

}  // namespace
#endif
