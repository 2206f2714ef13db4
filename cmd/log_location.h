// Where TarvikCmd's --log file may be, judged by the file that is opened.
//
// A log may not be one of the tool's own files in the install folder (the
// journal, the backup manifest, their temporaries and set-aside names, a
// probe file): an appended line makes the journal or the manifest damaged,
// and every later run or --restore refuses. Nor may it be inside one of
// the seven configuration folders or their "_bu" or "~bu" backups, or
// stand where one of those belongs: the run copies those folders while the
// log is written, so the backup would hold a half-written log that differs
// from the file afterwards (every later --restore would refuse), and a
// rollback or a restore would put back or delete it.
//
// The name the caller wrote proves little: a symbolic link, a junction, a
// short name or another spelling reaches the same file (and under Wine a
// Unix link looks like the file it points to). So the file is judged as
// the system opened it: its final path and the identity of each folder on
// that path, compared with the install folder's, and its count of names
// (a file with a second name, a hard link, may be any file of the install
// folder under the other one).
#pragma once

#include <string>
#include <vector>

#include "support/platform.h"

// The outcome of opening a --log file.
struct LogFile {
  enum class Result {
    kOpened,      // `file` is open for appending; nothing written yet
    kRefused,     // a place the log may not be; nothing opened or created
    kCannotOpen,  // not there (its share missing), not writable, or its
                  // place cannot be told; nothing created
  };
  Result result = Result::kCannotOpen;
  FileHandle file = kNoFile;
  // Why it was refused or could not be opened (one line, no line end); ""
  // when an open simply failed.
  std::string why;
};

// Opens `logPath` for appending for a start on the install folder
// `instDir`, through the real platform, or refuses it before anything is
// written to it. A file this call created and then refuses is removed
// again.
[[nodiscard]] LogFile OpenLogFile(const std::string& logPath, const std::string& instDir);

// True for a name the tool gives its own files in the install folder
// ("tarvik-run.journal", "tarvik-backup.manifest" and every name that
// begins with either, "try.txt", "try7.txt"), as Windows matches names:
// either case, a stream (":x") and trailing dots and blanks ignored.
[[nodiscard]] bool IsToolFileName(const std::string& name);

// Where a start's log goes when the --log file cannot be opened, in the
// order to try: TarvikCmd.log in the folder of the program, then in the
// account's temporary folder (TEMP: for SYSTEM the system's own), for a
// program that runs from a folder it cannot write (a policy's Startup
// folder on the domain's SYSVOL share). Each that cannot be had is left
// out.
[[nodiscard]] std::vector<std::string> FallbackLogPaths();

// Opens one of FallbackLogPaths as OpenLogFile does, and only as the file
// of that very name: no link at the name and no second name. A local log
// sits in a folder others may write (the temporary folder SYSTEM shares
// with every account), where a link put in its place beforehand would have
// the log appended, with the program's rights, to the file it points to;
// such a place is kCannotOpen and the next one is tried.
[[nodiscard]] LogFile OpenFallbackLogFile(const std::string& logPath, const std::string& instDir);
