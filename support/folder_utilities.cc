#include "support/folder_utilities.h"

#include <vector>

#include "support/characters.h"
#include "support/diagnostic_log.h"
#include "support/platform.h"
#include "support/windows_names.h"

namespace {

std::string EntryPath(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

// "\\" followed by at most one more backslash ("\\", "\\server\"): the
// system's path functions take such a text for a root, and so keep its
// trailing backslash; "\\server\share\" is no root and loses it.
bool IsNetworkRoot(Platform& platform, const std::string& text) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != '\\') return false;
  int backslashes = 0;
  for (std::size_t i = 2; i < text.size(); i = CharacterEnd(platform, text, i)) {
    if (IsSeparatorAt(platform, text, i) && text[i] == '\\' && ++backslashes > 1) return false;
  }
  return true;
}

}  // namespace

std::string StripTrailingBackslash(const char* path) {
  std::string text = path != nullptr ? path : "";
  if (text.size() > kMaxPath || text.empty()) {
    return text;
  }
  // A final 0x5C may be the second byte of ソ or 表, and that is part of the
  // name, not a separator.
  Platform& platform = CurrentPlatform();
  const std::size_t last = LastCharacterStart(platform, text);
  if (last + 1 != text.size() || text[last] != '\\') {
    return text;
  }
  // A root ("\", "C:\", or a network root "\\server\") keeps its
  // backslash: without it the path would name something else.
  if (text.size() == 1 || IsNetworkRoot(platform, text)) {
    return text;
  }
  if (text.size() == 3 && text[1] == ':' && CharacterEnd(platform, text, 0) == 1) {
    return text;
  }
  text.pop_back();
  return text;
}

namespace {

// A folder's parent and its own name: "C:\PV\dfa" is "dfa" in "C:\PV",
// "C:\dfa" is "dfa" in "C:\". False for a root or a bare name.
bool SplitParent(Platform& platform, const std::string& path, std::string* parent,
                 std::string* name) {
  const std::size_t slash = LastSeparator(platform, path);
  if (slash == std::string::npos || slash + 1 >= path.size()) return false;
  const bool parentIsRoot = slash == 0 || path[slash - 1] == ':';
  *parent = path.substr(0, parentIsRoot ? slash + 1 : slash);
  *name = path.substr(slash + 1);
  return true;
}

// A folder open for the calls on its entries, closed when it goes.
class OpenFolderHandle {
 public:
  OpenFolderHandle(Platform& platform, FileHandle file) : platform_(platform), file_(file) {}
  ~OpenFolderHandle() { Close(); }
  OpenFolderHandle(const OpenFolderHandle&) = delete;
  OpenFolderHandle& operator=(const OpenFolderHandle&) = delete;

  FileHandle get() const { return file_; }
  void Close() {
    if (file_ != kNoFile) static_cast<void>(platform_.CloseFile(file_));
    file_ = kNoFile;
  }

 private:
  Platform& platform_;
  FileHandle file_;
};

// Whether the sub-folder `name` of the open `parent` is still the folder
// open as `folder` (the same identity), asked relative to the parent.
bool NamesOpenFolder(Platform& platform, FileHandle parent, const std::string& name,
                     FileHandle folder) {
  FileHandle again = kNoFile;
  if (platform.OpenChildFolder(parent, name, &again) != ChildResult::kDone) return false;
  const std::string identity = platform.IdentityOf(again);
  static_cast<void>(platform.CloseFile(again));
  return !identity.empty() && identity == platform.IdentityOf(folder);
}

void LogThroughLink(const std::string& path) {
  // A link the listing does not show as one (a Unix symbolic link under
  // Wine): deleting it by its name would delete what it points to, or
  // empty that folder, outside the configuration folder. It stays, and so
  // does the folder, for the administrator to remove the link.
  WriteLogF(
      "failed to delete %s: it is a link to a file or folder elsewhere, which deleting it "
      "would delete\n",
      path.c_str());
}

// Copies every entry of the open folder `from` (at `fromPath`) into the
// open, new folder `to` (at `toPath`).
CopyDirResult CopyEntries(Platform& platform, FileHandle from, FileHandle to,
                          const std::string& fromPath, const std::string& toPath,
                          const std::function<void()>& onFileCopied) {
  std::vector<DirectoryEntry> entries;
  // The rollback restores from this copy, so a copy that silently missed
  // part of the tree would lose the user's files: a folder that cannot be
  // searched fails the copy.
  if (!FitsPathLimit(fromPath + "\\*.*") ||
      platform.ListFolder(from, &entries) != ListResult::kListed) {
    WriteLogF("failed to FindFile %s\n", fromPath.c_str());
    return CopyDirResult::kSubfolderFailed;
  }
  for (const DirectoryEntry& entry : entries) {
    const std::string source = EntryPath(fromPath, entry.name);
    const std::string copy = EntryPath(toPath, entry.name);
    if (!entry.nameInCodePage) {
      // The name the copy would be made under is a look-alike ('?' in place
      // of what the code page lacks): the copy would miss the file or take
      // another one in its place. The backup is refused while nothing has
      // changed.
      WriteLogF("failed to copy %s: the name does not fit the code page\n", source.c_str());
      return entry.isDirectory ? CopyDirResult::kSubfolderFailed : CopyDirResult::kFileFailed;
    }
    if (entry.isLink) {
      // Neither the link nor what it points to can be put back faithfully
      // by the rollback; refuse the backup before anything is changed.
      WriteLogF("failed to copy link %s\n", source.c_str());
      return entry.isDirectory ? CopyDirResult::kSubfolderFailed : CopyDirResult::kFileFailed;
    }
    if (IsNameNotKept(entry.name)) {
      // Opened by its name, a device's name reaches the device (reading AUX
      // waits for ever) and a trailing dot or blank another file: neither
      // the copy nor its put-back would be this entry.
      WriteLogF("failed to copy %s: Windows does not keep the name as written\n", source.c_str());
      return entry.isDirectory ? CopyDirResult::kSubfolderFailed : CopyDirResult::kFileFailed;
    }
    if (!entry.isDirectory) {
      // Every name is reached through its folder, but the backup must stay
      // within the limit by which everything else (the restore, the
      // comparison) reaches it by its path.
      if (!FitsPathLimit(source) || !FitsPathLimit(copy) ||
          !platform.CopyChildFile(from, to, entry.name, false)) {
        WriteLogF("failed to CopyFile %s to %s\n", source.c_str(), copy.c_str());
        return CopyDirResult::kFileFailed;
      }
      if (onFileCopied) onFileCopied();
      continue;
    }
    FileHandle opened = kNoFile;
    const ChildResult openedFrom = platform.OpenChildFolder(from, entry.name, &opened);
    OpenFolderHandle sub(platform, opened);
    CopyDirResult result = CopyDirResult::kOk;
    if (openedFrom == ChildResult::kThroughLink) {
      WriteLogF("failed to copy link %s\n", source.c_str());
      return CopyDirResult::kSubfolderFailed;
    }
    if (openedFrom != ChildResult::kDone) {
      WriteLogF("failed to FindFile %s\n", source.c_str());
      result = CopyDirResult::kSubfolderFailed;
    } else if (!FitsPathLimit(copy) || !platform.MakeChildFolder(to, entry.name)) {
      WriteLogF("failed to CreateDirectory %s\n", copy.c_str());
      result = CopyDirResult::kNotCreated;
    } else {
      FileHandle made = kNoFile;
      if (platform.OpenChildFolder(to, entry.name, &made) != ChildResult::kDone) {
        WriteLogF("failed to CreateDirectory %s\n", copy.c_str());
        result = CopyDirResult::kNotCreated;
      } else {
        OpenFolderHandle subCopy(platform, made);
        result = CopyEntries(platform, sub.get(), subCopy.get(), source, copy, onFileCopied);
      }
    }
    if (result != CopyDirResult::kOk) {
      WriteLogF("failed to CopyDir %s to %s\n", source.c_str(), copy.c_str());
      return CopyDirResult::kSubfolderFailed;
    }
  }
  return CopyDirResult::kOk;
}

// Deletes every entry of the open folder `folder` (at `path`).
DeleteDirResult DeleteEntries(Platform& platform, FileHandle folder, const std::string& path,
                              RefusedFile refused) {
  std::vector<DirectoryEntry> entries;
  if (!FitsPathLimit(path + "\\*.*") ||
      platform.ListFolder(folder, &entries) != ListResult::kListed) {
    WriteLogF("failed to FindFile %s\n", path.c_str());
    return DeleteDirResult::kSubfolderFailed;
  }
  for (const DirectoryEntry& entry : entries) {
    const std::string entryPath = EntryPath(path, entry.name);
    if (!entry.nameInCodePage) {
      // Deleting by the look-alike name would miss the entry or delete
      // another one.
      WriteLogF("failed to delete %s: the name does not fit the code page\n", entryPath.c_str());
      return entry.isDirectory ? DeleteDirResult::kSubfolderFailed : DeleteDirResult::kFileFailed;
    }
    if (!entry.isDirectory) {
      // The same limit as for every call by a path: a name that does not
      // fit is refused on every system alike.
      ChildResult removed = FitsPathLimit(entryPath) ? platform.RemoveChildFile(folder, entry.name)
                                                     : ChildResult::kFailed;
      // The system refuses to delete a read-only file. Where the caller
      // may clear the attribute (the rollback, which puts back a copy that
      // still carries it), the deletion is tried once more after clearing;
      // for a file that was not read-only the clearing changes nothing and
      // the second try fails too.
      if (removed == ChildResult::kFailed && refused == RefusedFile::kClearReadOnly &&
          platform.MakeChildWritable(folder, entry.name)) {
        removed = platform.RemoveChildFile(folder, entry.name);
      }
      if (removed == ChildResult::kThroughLink) {
        LogThroughLink(entryPath);
        return DeleteDirResult::kFileFailed;
      }
      if (removed != ChildResult::kDone) {
        WriteLogF("failed to DeleteFile %s\n", entryPath.c_str());
        return DeleteDirResult::kFileFailed;
      }
      continue;
    }
    if (entry.isLink) {
      // A link to a folder goes as the link itself: following it would
      // delete files that live outside the configuration folder.
      if (platform.RemoveChildFolder(folder, entry.name) != ChildResult::kDone) {
        WriteLogF("failed to DeleteDir %s\n", entryPath.c_str());
        return DeleteDirResult::kSubfolderFailed;
      }
      continue;
    }
    FileHandle opened = kNoFile;
    const ChildResult open = platform.OpenChildFolder(folder, entry.name, &opened);
    if (open == ChildResult::kThroughLink) {
      LogThroughLink(entryPath);
      return DeleteDirResult::kSubfolderFailed;
    }
    DeleteDirResult result = DeleteDirResult::kOk;
    if (open != ChildResult::kDone) {
      WriteLogF("failed to FindFile %s\n", entryPath.c_str());
      result = DeleteDirResult::kSubfolderFailed;
    } else {
      OpenFolderHandle sub(platform, opened);
      result = DeleteEntries(platform, sub.get(), entryPath, refused);
      // Its own handle goes first: the system removes a folder only once
      // nothing holds it open.
      sub.Close();
      if (result == DeleteDirResult::kOk &&
          platform.RemoveChildFolder(folder, entry.name) != ChildResult::kDone) {
        WriteLogF("failed to RemoveDirectory %s\n", entryPath.c_str());
        result = DeleteDirResult::kNotRemoved;
      }
    }
    if (result != DeleteDirResult::kOk) {
      WriteLogF("failed to DeleteDir %s\n", entryPath.c_str());
      return DeleteDirResult::kSubfolderFailed;
    }
  }
  return DeleteDirResult::kOk;
}

}  // namespace

CopyDirResult CopyDir(const char* source, const char* destination) {
  return CopyDir(source, destination, std::function<void()>());
}

CopyDirResult CopyDir(const char* source, const char* destination,
                      const std::function<void()>& onFileCopied) {
  if (source == nullptr || destination == nullptr) {
    LogAssertFail("NULL != source && NULL != destination");
    return CopyDirResult::kNotCreated;
  }
  Platform& platform = CurrentPlatform();
  const std::string sourceFolder = StripTrailingBackslash(source);
  const std::string destinationFolder = StripTrailingBackslash(destination);
  // Both folders are opened once; every entry below is reached through
  // them, so that a folder renamed and another put in its place meanwhile
  // is neither read from nor written into.
  OpenFolderHandle from(platform, platform.OpenFolder(sourceFolder));
  std::string parent;
  std::string name;
  FileHandle made = kNoFile;
  if (SplitParent(platform, destinationFolder, &parent, &name)) {
    OpenFolderHandle destinationParent(platform, platform.OpenFolder(parent));
    if (destinationParent.get() != kNoFile &&
        platform.MakeChildFolder(destinationParent.get(), name) &&
        platform.OpenChildFolder(destinationParent.get(), name, &made) != ChildResult::kDone) {
      made = kNoFile;
    }
  }
  OpenFolderHandle copy(platform, made);
  if (copy.get() == kNoFile) {
    WriteLogF("failed to CreateDirectory %s\n", destination);
    return CopyDirResult::kNotCreated;
  }
  if (from.get() == kNoFile) {
    // Nothing to copy from gives an empty copy; a folder that is there but
    // cannot be opened fails it.
    if (platform.StatMode(sourceFolder) == -1) return CopyDirResult::kOk;
    WriteLogF("failed to FindFile %s\n", source);
    return CopyDirResult::kSubfolderFailed;
  }
  return CopyEntries(platform, from.get(), copy.get(), sourceFolder, destinationFolder,
                     onFileCopied);
}

DeleteDirResult DeleteDir(const char* folder) { return DeleteDir(folder, RefusedFile::kStop); }

DeleteDirResult DeleteDir(const char* folder, RefusedFile refused) {
  if (folder == nullptr) {
    LogAssertFail("NULL != folder");
    return DeleteDirResult::kNotRemoved;
  }
  Platform& platform = CurrentPlatform();
  const std::string base = StripTrailingBackslash(folder);
  // The folder is opened once, from its parent, and everything in it is
  // deleted through it; the emptied folder goes through the parent's
  // handle. A folder renamed away and another put in its place meanwhile
  // (or in the place of any folder above) loses nothing.
  std::string parentPath;
  std::string name;
  if (!SplitParent(platform, base, &parentPath, &name)) {
    WriteLogF("failed to RemoveDirectory %s\n", folder);
    return DeleteDirResult::kNotRemoved;
  }
  OpenFolderHandle parent(platform, platform.OpenFolder(parentPath));
  FileHandle opened = kNoFile;
  const ChildResult open = parent.get() == kNoFile
                               ? ChildResult::kFailed
                               : platform.OpenChildFolder(parent.get(), name, &opened);
  if (open == ChildResult::kThroughLink) {
    LogThroughLink(base);
    return DeleteDirResult::kNotRemoved;
  }
  if (open != ChildResult::kDone) {
    // A folder that is not there has nothing to delete but cannot be
    // removed either; one that is there but cannot be opened cannot be
    // searched.
    if (platform.StatMode(base) == -1) {
      WriteLogF("failed to RemoveDirectory %s\n", folder);
      return DeleteDirResult::kNotRemoved;
    }
    WriteLogF("failed to FindFile %s\n", folder);
    return DeleteDirResult::kSubfolderFailed;
  }
  OpenFolderHandle held(platform, opened);
  const DeleteDirResult result = DeleteEntries(platform, held.get(), base, refused);
  if (result != DeleteDirResult::kOk) return result;
  // The emptied folder goes by its name in the parent opened at the start;
  // if that name now stands for another folder (one put in its place), it
  // stays. Asked of the parent, not of the path: a parent renamed away
  // meanwhile still has the emptied folder, and another put in the
  // parent's place is never looked into.
  const bool stillNamed = NamesOpenFolder(platform, parent.get(), name, held.get());
  held.Close();
  if (!stillNamed || platform.RemoveChildFolder(parent.get(), name) != ChildResult::kDone) {
    WriteLogF("failed to RemoveDirectory %s\n", folder);
    return DeleteDirResult::kNotRemoved;
  }
  return DeleteDirResult::kOk;
}

RenameDirResult RenameDir(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) {
    LogAssertFail("NULL != from && NULL != to");
    return RenameDirResult::kFailed;
  }
  Platform& platform = CurrentPlatform();
  // The folder is renamed within its parent, opened once: a parent renamed
  // away and another put in its place meanwhile has nothing renamed in it.
  // Both names are in the one parent (a backup beside its folder).
  std::string parentPath;
  std::string fromName;
  std::string toParent;
  std::string toName;
  if (!SplitParent(platform, StripTrailingBackslash(from), &parentPath, &fromName) ||
      !SplitParent(platform, StripTrailingBackslash(to), &toParent, &toName) ||
      toParent != parentPath) {
    WriteLogF("failed to rename %s to %s\n", from, to);
    return RenameDirResult::kFailed;
  }
  OpenFolderHandle parent(platform, platform.OpenFolder(parentPath));
  FileHandle opened = kNoFile;
  const ChildResult open = parent.get() == kNoFile
                               ? ChildResult::kFailed
                               : platform.OpenChildFolder(parent.get(), fromName, &opened);
  OpenFolderHandle folder(platform, opened);
  if (open == ChildResult::kThroughLink) {
    // Renamed, a link would stand for a folder the tool made; under Wine
    // the rename would move the folder it points to instead.
    WriteLogF("failed to rename %s to %s: it is a link to a folder elsewhere\n", from, to);
    return RenameDirResult::kFailed;
  }
  folder.Close();
  if (open != ChildResult::kDone || !platform.MoveChildNoReplace(parent.get(), fromName, toName)) {
    WriteLogF("failed to rename %s to %s\n", from, to);
    return RenameDirResult::kFailed;
  }
  return RenameDirResult::kOk;
}
