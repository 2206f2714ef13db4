// The run driver: version check, writability probe, backup of the seven
// configuration folders, the apply, and the rollback when the apply fails.
#include <cctype>
#include <string>
#include <vector>

#include "rules/rule_set.h"
#include "run/config_manager.h"
#include "support/characters.h"
#include "support/diagnostic_log.h"
#include "support/folder_utilities.h"
#include "support/install_layout.h"
#include "support/line_io.h"
#include "support/platform.h"

namespace {

// How many probe names are tried before a folder counts as not writable:
// "try.txt", then "try1.txt" to "try99.txt".
constexpr int kProbeNames = 100;

bool Exists(const std::string& path) { return CurrentPlatform().StatMode(path) != -1; }

// True when a file the run writes over carries the read-only attribute
// (one that is not there is not; its absence is the apply's concern).
bool IsReadOnlyFile(const std::string& path) {
  const int mode = CurrentPlatform().StatMode(path);
  return mode != -1 && (mode & kModeRegular) != 0 && (mode & kModeWritable) == 0;
}

// Logs the first read-only file the run would write over; false when there
// is one.
bool RewrittenFilesAreWritable(const std::string& strInstDir) {
  for (const std::string& suffix : RewrittenFileSuffixes()) {
    const std::string strPath = strInstDir + suffix;
    if (IsReadOnlyFile(strPath)) {
      WriteLogF("%s is read-only\n", strPath.c_str());
      return false;
    }
  }
  return true;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y && !(x < 0x80 && y < 0x80 && std::tolower(x) == std::tolower(y))) return false;
  }
  return true;
}

// True when the folder is itself a link (symbolic link or junction) in its
// parent folder. A backup would copy what it points to, but the rollback
// would empty that folder, which may serve other installs, and put a plain
// folder in the link's place.
bool IsLinkedFolder(const std::string& strFolder) {
  Platform& platform = CurrentPlatform();
  const std::size_t nSlash = LastSeparator(platform, strFolder);
  if (nSlash == std::string::npos) return false;
  const std::string strParent = StripTrailingBackslash(strFolder.substr(0, nSlash).c_str());
  const std::string strName = strFolder.substr(nSlash + 1);
  std::vector<DirectoryEntry> entries;
  if (platform.ListDirectory(strParent, &entries) != ListResult::kListed) return false;
  for (const DirectoryEntry& entry : entries) {
    if (entry.isLink && SameNameIgnoringCase(entry.name, strName)) return true;
  }
  return false;
}

// The version check of the run: kExecuteVersionUnknown,
// kExecuteVersionMismatch, or 0 when the plug-in is the expected version.
int CheckPluginVersion(CConfigManager& zManager) {
  bool bConsistent = false;
  if (zManager.CheckVersion(&bConsistent) != 0) return kExecuteVersionUnknown;
  return bConsistent ? 0 : kExecuteVersionMismatch;
}

// A path that does not fit the platform's limit would fail half way through
// the backup or the apply; such a folder is refused while nothing has
// changed.
bool ComposedPathsFit(const std::string& strInstDir) {
  if (strInstDir.size() + LongestComposedSuffixLength() < kMaxPath) return true;
  WriteLogF("%s", "Install Directory path is too long\n");
  return false;
}

// Every folder the run creates a file in takes a new file, and no file it
// writes over is read-only.
bool ProbeFolders(const std::string& strInstDir) {
  bool bWritable = IsWritable(strInstDir.c_str());
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    if (!bWritable) break;
    bWritable = IsWritable((strInstDir + suffix).c_str());
  }
  if (bWritable) bWritable = RewrittenFilesAreWritable(strInstDir);
  if (!bWritable) WriteLogF("%s", "Install Directory is not writable\n");
  return bWritable;
}

// Removes the backup folders a failed backup had made, newest first. A copy
// keeps the read-only attribute of its file, and a copy this run made may be
// deleted whatever its attributes.
void RemoveCreatedBackups(const std::vector<std::string>& created) {
  bool bRemoved = true;
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (DeleteDir(it->c_str(), RefusedFile::kClearReadOnly) != 0) bRemoved = false;
  }
  WriteLogF("%s", bRemoved ? "Backup failed, nothing was changed\n"
                           : "Backup failed, nothing was changed but backup folders remain\n");
}

// Puts the seven folders back from their backups after a failed apply.
// Every call is made whatever the earlier ones returned; each logs its own
// failures. A read-only file of a folder may be deleted: the backup copy
// that replaces it carries the same file, attribute included.
void RollBack(const std::string& strInstDir) {
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    static_cast<void>(DeleteDir((strInstDir + suffix).c_str(), RefusedFile::kClearReadOnly));
  }
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string strFolder = strInstDir + suffix;
    static_cast<void>(RenameDir((strFolder + kBackupSuffix).c_str(), strFolder.c_str()));
  }
}

}  // namespace

bool IsWritable(const char* folder) {
  if (folder == nullptr) return false;
  Platform& platform = CurrentPlatform();
  // The probe must never touch a file of the user's: it creates a file
  // that did not exist, and if the name is taken it tries the next one.
  for (int n = 0; n < kProbeNames; ++n) {
    const std::string strName = n == 0 ? "try.txt" : "try" + std::to_string(n) + ".txt";
    const std::string strPath = std::string(folder) + "\\" + strName;
    if (strPath.size() >= kMaxPath) return false;
    const FileHandle file = platform.CreateNewFile(strPath);
    if (file == kNoFile) {
      if (Exists(strPath)) continue;
      return false;
    }
    const bool bClosed = platform.CloseFile(file);
    // A probe file whose deletion fails stays; the folder still took it.
    platform.RemoveFile(strPath);
    return bClosed;
  }
  return false;
}

int CConfigManager::CheckVersion(bool* pbConsistent) {
  if (pbConsistent == nullptr) {
    LogAssertFail("NULL != pbConsistent");
    return kCheckVersionNoResult;
  }
  const std::string strExpected = CheckerVersionLine();
  const std::string strPath =
      m_strInstDir + PassFileSuffix(EnglishLanguage(), PassFileOf(PluginFile::kChecker));
  LineReader ifs;
  if (!ifs.Open(strPath)) {
    LogAssertFail("ifs.is_open()");
    return kCheckVersionUnreadable;
  }
  bool bFound = false;
  std::string strLine;
  while (ifs.ReadLine(&strLine)) {
    if (strLine == strExpected) {
      bFound = true;
      break;
    }
  }
  // A file that could not be read to its end proves nothing about the
  // version; it must not pass for one without the version line.
  if (!bFound && ifs.Failed()) {
    WriteLogF("failed to read %s\n", strPath.c_str());
    ifs.Close();
    return kCheckVersionUnreadable;
  }
  ifs.Close();
  *pbConsistent = bFound;
  return 0;
}

int CConfigManager::Backup(const char* folder) {
  const std::string strFolder = folder;
  bool bCopied = false;
  if (IsLinkedFolder(strFolder)) {
    WriteLogF("failed to copy link %s\n", folder);
  } else {
    bCopied = CopyDir(folder, (strFolder + kBackupSuffix).c_str()) == 0;
  }
  if (!bCopied) {
    WriteLogF("Backup failed %s\n", folder);
    return kBackupFailed;
  }
  return 0;
}

bool CConfigManager::BackUpConfigFolders() {
  // The rollback needs a complete copy of every folder, so the first failed
  // backup ends the run before anything is rewritten. Only the backup
  // folders this run made are removed again; one that was there before (a
  // leftover of an earlier run) is left as it is.
  std::vector<std::string> created;
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string strFolder = m_strInstDir + suffix;
    const std::string strBackup = strFolder + kBackupSuffix;
    const bool bExisted = Exists(strBackup);
    const int nBackup = Backup(strFolder.c_str());
    if (!bExisted && Exists(strBackup)) created.push_back(strBackup);
    if (nBackup != 0) {
      RemoveCreatedBackups(created);
      return false;
    }
  }
  return true;
}

int CConfigManager::Execute() {
  const int nVersion = CheckPluginVersion(*this);
  if (nVersion != 0) return nVersion;
  if (!ComposedPathsFit(m_strInstDir)) return kExecutePathTooLong;
  if (!ProbeFolders(m_strInstDir)) return kExecuteNotWritable;
  if (!BackUpConfigFolders()) return kExecuteBackupFailed;
  WriteLogF("%s", "backup finished\n");

  if (ApplyAll() == 0) {
    WriteLogF("%s", "Operation succeeded\n");
    return 0;
  }
  WriteLogF("%s", "Operation failed\n");
  RollBack(m_strInstDir);
  return kExecuteApplyFailed;
}
