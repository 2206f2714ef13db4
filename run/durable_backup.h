// The backup copies the apply relies on, made durable before it begins.
#pragma once

#include <string>

// The "_bu" copy of every file the run writes over (the twelve configuration
// files and the markers; one that has no copy, a marker the folder did not
// have, is passed over) goes from the system's cache to the disk itself:
// after a power cut during the apply the copies still hold the originals.
// The platform's file copy cannot flush, so each copy is opened and flushed
// on its own; the other files of the folders are never written by the run
// and need no flush. False, having logged the copy, when one cannot be
// flushed.
[[nodiscard]] bool FlushBackupCopies(const std::string& strInstDir);
