// Names reach TarvikCmd as the user wrote them, or are refused. Windows
// hands a program its command line in wide characters; a folder or --log
// name with a character the ANSI code page lacks (café under CP932) must
// never be taken for its look-alike (cafe), which the C run-time's argv
// would give. Natively the bytes are the name. And --log never points into
// the folders the run copies and restores.
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/run_fixture.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// A name outside the code page, and what best fit would make of it (the
// folder or file a mapped name would reach).
struct NameCase {
  const char* name;
#ifdef _WIN32
  const wchar_t* text;
#else
  const char* text;  // UTF-8 bytes: the name exactly
#endif
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

#ifdef _WIN32
const NameCase kNames[] = {
    {"cafe", L"caf\u00e9"},
    {"strasse", L"stra\u00dfe"},
    {"middle", L"pv\u0101x"},  // ā: best fit a
    {"end", L"pv\u0101"},
};
#else
const NameCase kNames[] = {
    {"cafe", "caf\xC3\xA9"},
    {"strasse",
     "stra\xC3\x9F"
     "e"},
    {"middle", "pv\xC4\x81x"},
    {"end", "pv\xC4\x81"},
};
#endif

#ifdef _WIN32
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// What the code page's best fit makes of the name: "" when that is no
// name a file could have (the default character '?').
std::string BestFit(const std::wstring& wide) {
  char buffer[64] = {};
  const int length =
      WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
  const std::string mapped = length > 0 ? buffer : "";
  return mapped.find('?') == std::string::npos ? mapped : std::string();
}

// The names in a folder, seen in the wide form (the narrow listing would
// show them mapped).
std::vector<std::wstring> WideListing(const std::string& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  const HANDLE search = FindFirstFileW((Wide(folder) + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return names;
}
#endif

class NamesTest : public ::testing::TestWithParam<NameCase> {
 protected:
  TempDir temp_;
};

// The install folder named outside the code page: refused as a usage error
// in every mode, and neither that folder nor its look-alike is touched
// (natively the bytes name exactly that folder, which is then configured).
TEST_P(NamesTest, AFolderNameIsTakenAsWrittenOrRefused) {
  const NameCase& c = GetParam();
#ifdef _WIN32
  const std::string mapped = BestFit(c.text);
  if (!mapped.empty()) WriteStockInstall(temp_ / (mapped + "\\PV"));
  const FileTree mappedBefore =
      mapped.empty() ? FileTree() : SnapshotTree(temp_ / (mapped + "\\PV"));
  // Made under a plain name, then given its true one.
  WriteStockInstall(temp_ / "named\\PV");
  const FileTree namedBefore = SnapshotTree(temp_ / "named\\PV");
  const std::wstring named = Wide(temp_.path()) + L"\\" + c.text;
  ASSERT_TRUE(MoveFileW(Wide(temp_ / "named").c_str(), named.c_str()));
  const std::vector<std::wstring> rootBefore = WideListing(temp_.path());

  for (const std::vector<std::wstring>& args : std::vector<std::vector<std::wstring>>{
           {named + L"\\PV"}, {L"--check", named + L"\\PV"}, {L"--restore", named + L"\\PV"}}) {
    const CmdResult result = RunTarvikCmdWide(args);
    EXPECT_EQ(result.exitCode, 64) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("TarvikCmd: the install folder "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("cannot hold"), std::string::npos) << result.err;
    // Named as the code page can show it: '?' for what it lacks.
    EXPECT_NE(result.err.find("?"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\\PV holds a character"), std::string::npos) << result.err;
  }

  EXPECT_EQ(WideListing(temp_.path()), rootBefore) << "a file was written beside the folders";
  ASSERT_TRUE(MoveFileW(named.c_str(), Wide(temp_ / "named").c_str()));
  EXPECT_EQ(SnapshotTree(temp_ / "named\\PV"), namedBefore);
  if (!mapped.empty()) {
    EXPECT_EQ(SnapshotTree(temp_ / (mapped + "\\PV")), mappedBefore)
        << "the look-alike " << mapped << " was configured";
  }
#else
  WriteStockInstall(temp_ / "cafe\\PV");
  const FileTree mappedBefore = SnapshotTree(temp_ / "cafe\\PV");
  const std::string named = temp_ / (std::string(c.text) + "\\PV");
  WriteStockInstall(named);
  const CmdResult result = RunTarvikCmd({named});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_TRUE(PathExists(named + "\\config\\StdVer"));
  EXPECT_EQ(SnapshotTree(temp_ / "cafe\\PV"), mappedBefore);
#endif
}

// A --log file named outside the code page: refused before the log or
// anything else is written (natively the log gets exactly that name).
TEST_P(NamesTest, ALogNameIsTakenAsWrittenOrRefused) {
  const NameCase& c = GetParam();
  const std::string folder = temp_ / "PV";
  WriteStockInstall(folder);
  const FileTree before = SnapshotTree(folder);
#ifdef _WIN32
  const std::vector<std::wstring> rootBefore = WideListing(temp_.path());
  const std::wstring log = Wide(temp_.path()) + L"\\log" + c.text + L".txt";
  for (const std::vector<std::wstring>& args : std::vector<std::vector<std::wstring>>{
           {L"--log", log, Wide(folder)}, {L"--log=" + log, L"--check", Wide(folder)}}) {
    const CmdResult result = RunTarvikCmdWide(args);
    EXPECT_EQ(result.exitCode, 64) << result.out << result.err;
    EXPECT_NE(result.err.find("TarvikCmd: the --log file "), std::string::npos) << result.err;
  }
  EXPECT_EQ(WideListing(temp_.path()), rootBefore) << "a log was written under another name";
  EXPECT_EQ(SnapshotTree(folder), before);
#else
  const std::string log = temp_ / ("log" + std::string(c.text) + ".txt");
  const CmdResult result = RunTarvikCmd({"--log", log, "--check", folder});
  EXPECT_EQ(result.exitCode, 10) << result.out << result.err;
  EXPECT_NE(ReadFileBytes(log).find("Ready"), std::string::npos);
  EXPECT_EQ(SnapshotTree(folder), before);
#endif
}

INSTANTIATE_TEST_SUITE_P(OutsideTheCodePage, NamesTest, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& p) {
                           return std::string(p.param.name);
                         });

// --log inside one of the folders the run backs up and puts back, however
// it is spelled: refused before anything is written, in every mode.
TEST(LogPlaceTest, ALogInsideTheConfigurationFoldersIsRefused) {
  TempDir temp;
  const std::string folder = temp / "PV";
  WriteStockInstall(folder);
  // Configured, so that the _bu backups are there as well.
  ASSERT_EQ(RunTarvikCmd({folder}).exitCode, 0);
  MakeDirs(folder + "\\english\\dfa\\notes");
  const FileTree before = SnapshotTree(folder);
  const std::vector<std::vector<std::string>> cases = {
      {"--log", folder + "\\config\\run.log", folder},
      {"--log", folder + "\\english\\dfa\\notes\\run.log", "--check", folder},
      {"--log", folder + "\\japanese\\application_bu\\run.log", "--restore", folder},
      {"--log=" + folder + "\\english\\..\\japanese\\settings\\run.log", folder},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const CmdResult result = RunTarvikCmd(args);
    EXPECT_EQ(result.exitCode, 64) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(" is inside " + folder + "\\"), std::string::npos) << result.err;
  }
  EXPECT_EQ(SnapshotTree(folder), before);

  // Beside the folders it is the log it always was.
  const CmdResult beside = RunTarvikCmd({"--log", folder + "\\run.log", "--check", folder});
  EXPECT_EQ(beside.exitCode, 0) << beside.err;
  EXPECT_TRUE(PathExists(folder + "\\run.log"));
}

}  // namespace
