#include "support/folder_utilities.h"

#include <vector>

#include "support/characters.h"
#include "support/diagnostic_log.h"
#include "support/platform.h"

namespace {

// The entries of `folder` (already stripped of its trailing backslash). A
// folder that does not exist has none; false when it exists but cannot be
// searched completely.
bool ListEntries(Platform& platform, const std::string& folder,
                 std::vector<DirectoryEntry>* entries) {
  entries->clear();
  const ListResult result = platform.ListDirectory(folder, entries);
  if (result == ListResult::kNotFound) {
    entries->clear();
    return true;
  }
  return result == ListResult::kListed;
}

std::string EntryPath(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

// The system refuses to delete a read-only file. Where the caller may clear
// the attribute (the rollback, which puts back a copy that still carries
// it), the deletion is tried once more after clearing; for a file that was
// not read-only the clearing changes nothing and the second try fails too.
bool RemoveOneFile(Platform& platform, const std::string& path, RefusedFile refused) {
  if (platform.RemoveFile(path)) return true;
  return refused == RefusedFile::kClearReadOnly && platform.MakeWritable(path) &&
         platform.RemoveFile(path);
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
  if (!platform.MakeDirectory(destination)) {
    WriteLogF("failed to CreateDirectory %s\n", destination);
    return CopyDirResult::kNotCreated;
  }

  const std::string sourceFolder = StripTrailingBackslash(source);
  const std::string destinationFolder = StripTrailingBackslash(destination);
  std::vector<DirectoryEntry> entries;
  // The rollback restores from this copy, so a copy that silently missed
  // part of the tree would lose the user's files: a folder that cannot be
  // searched fails the copy.
  if (!ListEntries(platform, sourceFolder, &entries)) {
    WriteLogF("failed to FindFile %s\n", source);
    return CopyDirResult::kSubfolderFailed;
  }

  for (const DirectoryEntry& entry : entries) {
    const std::string from = EntryPath(sourceFolder, entry.name);
    const std::string to = EntryPath(destinationFolder, entry.name);
    if (!entry.nameInCodePage) {
      // The name the copy would be made under is a look-alike ('?' in place
      // of what the code page lacks): the copy would miss the file or take
      // another one in its place. The backup is refused while nothing has
      // changed.
      WriteLogF("failed to copy %s: the name does not fit the code page\n", from.c_str());
      return entry.isDirectory ? CopyDirResult::kSubfolderFailed : CopyDirResult::kFileFailed;
    }
    if (entry.isLink) {
      // Neither the link nor what it points to can be put back faithfully
      // by the rollback; refuse the backup before anything is changed.
      WriteLogF("failed to copy link %s\n", from.c_str());
      return entry.isDirectory ? CopyDirResult::kSubfolderFailed : CopyDirResult::kFileFailed;
    }
    if (entry.isDirectory) {
      if (CopyDir(from.c_str(), to.c_str(), onFileCopied) != CopyDirResult::kOk) {
        WriteLogF("failed to CopyDir %s to %s\n", from.c_str(), to.c_str());
        return CopyDirResult::kSubfolderFailed;
      }
    } else if (!platform.CopyFileOver(from, to)) {
      WriteLogF("failed to CopyFile %s to %s\n", from.c_str(), to.c_str());
      return CopyDirResult::kFileFailed;
    } else if (onFileCopied) {
      onFileCopied();
    }
  }
  return CopyDirResult::kOk;
}

DeleteDirResult DeleteDir(const char* folder) { return DeleteDir(folder, RefusedFile::kStop); }

DeleteDirResult DeleteDir(const char* folder, RefusedFile refused) {
  if (folder == nullptr) {
    LogAssertFail("NULL != folder");
    return DeleteDirResult::kNotRemoved;
  }
  Platform& platform = CurrentPlatform();
  const std::string base = StripTrailingBackslash(folder);
  std::vector<DirectoryEntry> entries;
  if (!ListEntries(platform, base, &entries)) {
    WriteLogF("failed to FindFile %s\n", folder);
    return DeleteDirResult::kSubfolderFailed;
  }

  for (const DirectoryEntry& entry : entries) {
    const std::string path = EntryPath(base, entry.name);
    if (!entry.nameInCodePage) {
      // Deleting by the look-alike name would miss the entry or delete
      // another one.
      WriteLogF("failed to delete %s: the name does not fit the code page\n", path.c_str());
      return entry.isDirectory ? DeleteDirResult::kSubfolderFailed : DeleteDirResult::kFileFailed;
    }
    if (!entry.isLink && platform.LinkCount(path) == Platform::kReachedThroughLink) {
      // A link the listing does not show as one (a Unix symbolic link under
      // Wine): deleting it by its name would delete what it points to, or
      // empty that folder, outside the configuration folder. It stays, and
      // so does the folder, for the administrator to remove the link.
      WriteLogF(
          "failed to delete %s: it is a link to a file or folder elsewhere, which deleting it "
          "would delete\n",
          path.c_str());
      return entry.isDirectory ? DeleteDirResult::kSubfolderFailed : DeleteDirResult::kFileFailed;
    }
    if (entry.isDirectory) {
      // A link to a folder goes as the link itself: following it would
      // delete files that live outside the configuration folder.
      const bool removed = entry.isLink ? platform.RemoveEmptyDirectory(path)
                                        : DeleteDir(path.c_str(), refused) == DeleteDirResult::kOk;
      if (!removed) {
        WriteLogF("failed to DeleteDir %s\n", path.c_str());
        return DeleteDirResult::kSubfolderFailed;
      }
    } else if (!RemoveOneFile(platform, path, refused)) {
      WriteLogF("failed to DeleteFile %s\n", path.c_str());
      return DeleteDirResult::kFileFailed;
    }
  }

  if (!platform.RemoveEmptyDirectory(folder)) {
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
  if (!CurrentPlatform().MoveNoReplace(from, to)) {
    WriteLogF("failed to rename %s to %s\n", from, to);
    return RenameDirResult::kFailed;
  }
  return RenameDirResult::kOk;
}
