// Whole-tree operations for backing up and restoring configuration folders.
//
// Each returns 0 on success or a code that names the failing step, and logs
// one line for every failure it meets (innermost first, then one line per
// enclosing level). None of them undoes what it has done so far.
#pragma once

#include <functional>
#include <string>

#include "support/platform.h"

class WorkPool;

// `path` without one trailing backslash. The last character is read as a
// character of the ANSI code page, so a path ending in a double-byte
// character whose second byte is 0x5C keeps it; a root such as "C:\", "\"
// or "\\server\" is left unchanged, and so is a path of more than 260
// characters.
std::string StripTrailingBackslash(const char* path);

// Results of CopyDir, by the step that failed.
enum class CopyDirResult {
  kOk = 0,
  kNotCreated = 10,       // the destination cannot be created
  kSubfolderFailed = 20,  // a sub-folder (or the search)
  kFileFailed = 30,       // a file directly inside
};

// Results of DeleteDir, by the step that failed (numbered differently from
// CopyDir's).
enum class DeleteDirResult {
  kOk = 0,
  kSubfolderFailed = 10,  // a sub-folder (or the search)
  kFileFailed = 20,       // a file directly inside
  kNotRemoved = 30,       // the emptied folder itself
};

// Results of RenameDir.
enum class RenameDirResult {
  kOk = 0,
  kFailed = 10,  // the move failed
};

// What CopyDir tells its caller as the copy goes, always on the caller's
// thread, whatever thread made the copy; and the pool it copies on.
struct CopyDirWatch {
  // A file copied: the folder it is in, below the destination ("" for the
  // destination itself, "\sub"), its name and, when `wantsContent`, its
  // size and the checksum of its bytes, taken while it was copied
  // (Platform::CopyChildFile's CopiedFile); otherwise both 0.
  std::function<void(const std::string& folderBelow, const std::string& name,
                     const CopiedFile& made)>
      fileCopied;
  // A folder made below the destination ("\sub"), before any of its files.
  std::function<void(const std::string& below)> folderMade;
  bool wantsContent = false;
  // The pool the files are copied on, shared by the copies of one caller
  // (a backup of several folders starts its workers once); null: the copy
  // starts a pool of its own. Used by one copy at a time.
  WorkPool* pool = nullptr;
};

// Creates `destination` (last level only; it must not exist) and copies the
// whole tree of `source` into it. 0; 10 the destination cannot be created;
// 20 a sub-folder failed (or `source` exists but cannot be searched, or
// holds a link to a folder); 30 a file directly inside `source` failed (or
// is a link to a file). A link is never copied, nor an entry whose name the
// ANSI code page cannot hold: the backup fails instead. Both folders are
// opened once and every entry below is reached through them
// (Platform::OpenFolder and the calls on a held folder's entries), so that
// a folder renamed and another put in its place while the copy works is
// neither read from nor written into.
//
// The folders are listed and made on the caller's thread, in order; the
// files are copied on a WorkPool (Platform::FileWorkers threads), in runs
// of one folder's files, a task a run, each through the held handles of
// its two folders, which stay open until its last file is copied. With no workers (a test platform)
// every call comes in order on the caller's thread, as a copy one file after another. The first
// file that fails stops the copy: no file is started after it, and CopyDir returns once every copy
// under way has ended.
[[nodiscard]] CopyDirResult CopyDir(const char* source, const char* destination);
[[nodiscard]] CopyDirResult CopyDir(const char* source, const char* destination,
                                    const CopyDirWatch& watch);

// Deletes `folder` with everything in it. A link inside it is removed as
// the link itself and never followed; one that the listing does not show as
// a link (Platform::LinkCount says kReachedThroughLink: a Unix symbolic link
// under Wine, which the system would follow) stops the deletion, logged,
// before anything of it or what it points to is deleted. Attributes are never changed: a
// read-only file stops the deletion, and so does an entry whose name the
// ANSI code page cannot hold (it is never deleted by a look-alike name).
// 0; 10 a sub-folder failed (or
// `folder` exists but cannot be searched); 20 a file directly inside
// failed; 30 the emptied folder itself cannot be removed (a missing
// `folder` included; also a `folder` that is itself a link, which is left
// alone). The folder is opened once, from its parent, everything in it is
// deleted through that handle and the emptied folder through the parent's:
// a folder (or any folder above it) renamed away and another put in its
// place while the deletion works loses none of its entries.
[[nodiscard]] DeleteDirResult DeleteDir(const char* folder);

// What DeleteDir does with a file whose deletion is refused.
enum class RefusedFile {
  kStop,           // the deletion stops there (as DeleteDir(folder))
  kClearReadOnly,  // its read-only attribute is cleared and the deletion
                   // tried once more; only then does the deletion stop
};

// DeleteDir with the choice above, at every level of the tree; the same
// codes and log lines.
[[nodiscard]] DeleteDirResult DeleteDir(const char* folder, RefusedFile refused);

// Gives the folder `from` the new name `to` in the same parent (never
// replacing): the parent is opened once and the folder renamed relative to
// it, so a parent renamed away and another put in its place meanwhile has
// nothing renamed in it. A link at `from` is refused, as a name in
// another parent. 0 or 10.
[[nodiscard]] RenameDirResult RenameDir(const char* from, const char* to);
