// The backup copies the apply relies on, made durable before it begins.
#pragma once

#include <string>
#include <vector>

class FlushBatch;

// Starts making durable the copy, in the backup of the configuration
// folder `strFolderSuffix` just made (still under its partial name "~bu"),
// of every file the run writes over in that folder (the configuration files
// and the markers; a marker the folder did not have has no copy and is
// passed over). After a power cut during the apply the copies still hold
// the originals. The platform's file copy cannot flush, so each copy is
// opened and flushed on its own; the other files of the folders are never
// written by the run and need no flush. The flushes go on while the next
// folders are copied.
void StartFlushingBackupCopies(const std::string& strInstDir, const std::string& strFolderSuffix,
                               FlushBatch* batch);

// Logs "failed to flush %s\n" for each path of `failed` (FlushBatch::Wait's
// answer); true when there is none.
[[nodiscard]] bool AllFlushed(const std::vector<std::string>& failed);
