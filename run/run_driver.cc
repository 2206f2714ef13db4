// The run driver: version check, writability probe, backup of the seven
// configuration folders, the apply, and the rollback when the apply fails.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "rules/rule_set.h"
#include "run/config_manager.h"
#include "support/diagnostic_log.h"
#include "support/folder_utilities.h"
#include "support/line_io.h"
#include "support/platform.h"

namespace {

// The seven configuration folders, in the order of every step: probe,
// backup, deletion and renaming.
const char* const kConfigFolders[] = {
    "\\config",
    "\\japanese\\settings",
    "\\japanese\\dfa",
    "\\japanese\\application",
    "\\english\\settings",
    "\\english\\dfa",
    "\\english\\application",
};

// Every file the run writes over in place: the twelve configuration files
// it rewrites and the marker files it replaces when they are there. A
// read-only one would fail the apply half way; found here, it stops the run
// before anything has changed.
const char* const kRewrittenFiles[] = {
    "\\english\\settings\\orv_plugin.ini",
    "\\english\\dfa\\Polyvance_for_NX_Checker.dfa",
    "\\english\\dfa\\Polyvance_for_NX_Healer.dfa",
    "\\english\\dfa\\Polyvance_for_NX_Healer_Partial.dfa",
    "\\english\\dfa\\Polyvance_for_NX_Profile.dfa",
    "\\english\\dfa\\Polyvance_for_NX_Profile_Partial.dfa",
    "\\japanese\\settings\\orv_plugin.ini",
    "\\japanese\\dfa\\Polyvance_for_NX_Checker.dfa",
    "\\japanese\\dfa\\Polyvance_for_NX_Healer.dfa",
    "\\japanese\\dfa\\Polyvance_for_NX_Healer_Partial.dfa",
    "\\japanese\\dfa\\Polyvance_for_NX_Profile.dfa",
    "\\japanese\\dfa\\Polyvance_for_NX_Profile_Partial.dfa",
    "\\config\\StdVer",
    "\\english\\application\\system.ndr",
    "\\japanese\\application\\system.ndr",
};

// The longest path the run composes from the folder text: the backup copy
// of the longest class file name (the "_cp" copies are no longer).
const char kLongestSuffix[] = "\\japanese\\dfa_bu\\Polyvance_for_NX_Profile_Partial.dfa";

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
  for (const char* suffix : kRewrittenFiles) {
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

// True when the configuration folder `suffix` is itself a link (symbolic
// link or junction) in its parent folder. The backup would copy what it
// points to, but the rollback would empty that folder, which may serve
// other installs, and put a plain folder in the link's place.
bool IsLinkedFolder(const std::string& strInstDir, const std::string& strSuffix) {
  // The suffixes are plain ASCII, so their last backslash is a separator.
  const std::size_t nSlash = strSuffix.rfind('\\');
  const std::string strParent =
      StripTrailingBackslash((strInstDir + strSuffix.substr(0, nSlash)).c_str());
  const std::string strName = strSuffix.substr(nSlash + 1);
  std::vector<DirectoryEntry> entries;
  if (CurrentPlatform().ListDirectory(strParent, &entries) != ListResult::kListed) return false;
  for (const DirectoryEntry& entry : entries) {
    if (entry.isLink && SameNameIgnoringCase(entry.name, strName)) return true;
  }
  return false;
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
    return 10;
  }
  const std::string strExpected = CheckerVersionLine();
  const std::string strPath = m_strInstDir + "\\english\\dfa\\Polyvance_for_NX_Checker.dfa";
  LineReader ifs;
  if (!ifs.Open(strPath)) {
    LogAssertFail("ifs.is_open()");
    return 20;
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
    return 20;
  }
  ifs.Close();
  *pbConsistent = bFound;
  return 0;
}

int CConfigManager::Backup(const char* folder) {
  const std::string strDestination = std::string(folder) + "_bu";
  if (CopyDir(folder, strDestination.c_str()) != 0) {
    WriteLogF("Backup failed %s\n", folder);
    return 10;
  }
  return 0;
}

int CConfigManager::Execute() {
  bool bConsistent = false;
  if (CheckVersion(&bConsistent) != 0) return kExecuteVersionUnknown;
  if (!bConsistent) return kExecuteVersionMismatch;

  // A path that does not fit the platform's limit would fail half way
  // through the backup or the apply; refuse it while nothing has changed.
  if (m_strInstDir.size() + std::strlen(kLongestSuffix) >= kMaxPath) {
    WriteLogF("%s", "Install Directory path is too long\n");
    return kExecutePathTooLong;
  }

  bool bWritable = IsWritable(m_strInstDir.c_str());
  for (const char* suffix : kConfigFolders) {
    if (!bWritable) break;
    bWritable = IsWritable((m_strInstDir + suffix).c_str());
  }
  if (bWritable) bWritable = RewrittenFilesAreWritable(m_strInstDir);
  if (!bWritable) {
    WriteLogF("%s", "Install Directory is not writable\n");
    return kExecuteNotWritable;
  }

  // The rollback needs a complete copy of every folder, so the first
  // failed backup ends the run before anything is rewritten. Only the
  // backup folders this run made are removed again; one that was there
  // before (a leftover of an earlier run) is left as it is. A copy keeps the
  // read-only attribute of its file, and a copy this run made may be
  // deleted whatever its attributes.
  std::vector<std::string> created;
  for (const char* suffix : kConfigFolders) {
    const std::string strFolder = m_strInstDir + suffix;
    const std::string strBackup = strFolder + "_bu";
    const bool bExisted = Exists(strBackup);
    int nBackup = 0;
    if (IsLinkedFolder(m_strInstDir, suffix)) {
      WriteLogF("failed to copy link %s\n", strFolder.c_str());
      WriteLogF("Backup failed %s\n", strFolder.c_str());
      nBackup = 10;
    } else {
      nBackup = Backup(strFolder.c_str());
    }
    if (!bExisted && Exists(strBackup)) created.push_back(strBackup);
    if (nBackup != 0) {
      bool bRemoved = true;
      for (auto it = created.rbegin(); it != created.rend(); ++it) {
        if (DeleteDir(it->c_str(), RefusedFile::kClearReadOnly) != 0) bRemoved = false;
      }
      WriteLogF("%s", bRemoved ? "Backup failed, nothing was changed\n"
                               : "Backup failed, nothing was changed but backup folders remain\n");
      return kExecuteBackupFailed;
    }
  }
  WriteLogF("%s", "backup finished\n");

  if (ApplyAll() == 0) {
    WriteLogF("%s", "Operation succeeded\n");
    return 0;
  }

  WriteLogF("%s", "Operation failed\n");
  // Every call is made whatever the earlier ones returned; each logs its
  // own failures. A read-only file of a folder may be deleted: the backup
  // copy that replaces it carries the same file, attribute included.
  for (const char* suffix : kConfigFolders) {
    DeleteDir((m_strInstDir + suffix).c_str(), RefusedFile::kClearReadOnly);
  }
  for (const char* suffix : kConfigFolders) {
    const std::string strFolder = m_strInstDir + suffix;
    RenameDir((strFolder + "_bu").c_str(), strFolder.c_str());
  }
  return kExecuteApplyFailed;
}
