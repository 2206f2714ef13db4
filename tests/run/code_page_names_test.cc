// A name the ANSI code page cannot hold (café.txt under CP932, which the
// ANSI calls would list as cafe.txt, the name of another file) is refused
// by the backup before anything changes, and never deleted by a look-alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "run/steps/config_manager.h"
#include "support/folder_utilities.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/run_fixture.h"
#include "tests/common/stock_install.h"

namespace {

// Where the pair stands: directly in config, and in a sub-folder of an
// application folder.
const char* const kPairFolders[] = {"config", "english\\application\\parts"};

// The seam's contract on both builds: the listing flags flagged.txt as the
// Windows listing flags café.txt (handed out as caf?.txt, a name no file can
// have there).
class FlaggingPlatform final : public ForwardingPlatform {
 public:
  FlaggingPlatform() : ForwardingPlatform(Scope::kCurrent) {}
  ListResult ListDirectory(const std::string& folder,
                           std::vector<DirectoryEntry>* entries) override {
    const ListResult result = ForwardingPlatform::ListDirectory(folder, entries);
    for (DirectoryEntry& entry : *entries) {
      if (entry.name == "flagged.txt") entry.nameInCodePage = false;
    }
    return result;
  }
  ListResult ListFolder(FileHandle folder, std::vector<DirectoryEntry>* entries) override {
    const ListResult result = ForwardingPlatform::ListFolder(folder, entries);
    for (DirectoryEntry& entry : *entries) {
      if (entry.name == "flagged.txt") entry.nameInCodePage = false;
    }
    return result;
  }
};

TEST(CodePageNames, AFlaggedNameFailsTheBackupAndNothingChanges) {
  for (const char* folder : kPairFolders) {
    SCOPED_TRACE(folder);
    TempDir temp;
    const std::string install = temp / "Polyvance for NX";
    WriteStockInstall(install);
    const std::string flagged = install + "\\" + folder + "\\flagged.txt";
    WriteFileBytes(flagged, "accented\r\n");
    WriteFileBytes(install + "\\" + folder + "\\cafe.txt", "plain\r\n");
    const FileTree before = SnapshotTree(install);
    FlaggingPlatform platform;
    LogCapture log;
    EXPECT_EQ(PerformRun(install.c_str()), Outcome::kFailed);
    EXPECT_TRUE(SnapshotTree(install) == before);
    EXPECT_NE(
        log.text().find("failed to copy " + flagged + ": the name does not fit the code page\n"),
        std::string::npos)
        << log.text();
  }
}

TEST(CodePageNames, DeleteDirNeverDeletesByALookAlikeName) {
  TempDir temp;
  const std::string folder = temp / "config";
  WriteFileBytes(folder + "\\flagged.txt", "accented\r\n");
  FlaggingPlatform platform;
  LogCapture log;
  EXPECT_EQ(DeleteDir(folder.c_str()), DeleteDirResult::kFileFailed);
  EXPECT_TRUE(PathExists(folder + "\\flagged.txt"));
  EXPECT_NE(log.text().find("failed to delete " + folder + "\\flagged.txt"), std::string::npos);
}

#ifdef _WIN32

std::wstring Wide(const std::string& ansi) {
  const int length =
      MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0], length);
  return wide;
}

bool WriteWide(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
      written == bytes.size();
  return CloseHandle(file) != 0 && ok;
}

std::string ReadWide(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(4096, '\0');
  DWORD got = 0;
  ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

// The real thing: Windows (and Wine) hand out café.txt to the ANSI calls as
// cafe.txt, so a backup through them would copy cafe.txt twice.
TEST(CodePageNames, TheBestFitPairIsRefusedAndNothingChanges) {
  ASSERT_EQ(GetACP(), 932u) << "the tests run with the Japanese code page";
  for (const char* folder : kPairFolders) {
    SCOPED_TRACE(folder);
    TempDir temp;
    const std::string install = temp / "Polyvance for NX";
    WriteStockInstall(install);
    MakeDirs(install + "\\" + folder);
    const std::wstring accented = Wide(install + "\\" + folder + "\\") + L"caf\u00e9.txt";
    ASSERT_TRUE(WriteWide(accented, "accented\r\n"));
    WriteFileBytes(install + "\\" + folder + "\\cafe.txt", "plain\r\n");
    const FileTree before = SnapshotTree(install);
    ASSERT_EQ(before.at(std::string(folder) + "\\caf?.txt"), "<name outside the code page>");

    LogCapture log;
    EXPECT_EQ(PerformRun(install.c_str()), Outcome::kFailed);
    EXPECT_TRUE(SnapshotTree(install) == before);
    EXPECT_EQ(ReadWide(accented), "accented\r\n");
    EXPECT_EQ(ReadFileBytes(install + "\\" + folder + "\\cafe.txt"), "plain\r\n");
    for (const std::string& suffix : StockConfigFolders()) {
      EXPECT_FALSE(PathExists(install + "\\" + suffix + "_bu")) << suffix;
    }
    EXPECT_NE(log.text().find("caf?.txt: the name does not fit the code page\n"), std::string::npos)
        << log.text();
    // The temporary folder's removal goes by ANSI names; this one it cannot.
    EXPECT_TRUE(DeleteFileW(accented.c_str()) != 0);
  }
}

#endif  // _WIN32

}  // namespace
