// A backup made whole and durable before the recovery or a restore deletes
// the folder it stands for.
//
// The backup copies are made through the system's cache and only the copies
// of the files the apply writes over are flushed before the apply (the
// others are never written by the run, and flushing a whole install folder
// would cost a run as much again as its copy). Until a folder is deleted,
// the folder itself still holds every original of those other files. So
// the recovery after an interruption (when a power cut may have come
// since the copies were made) and TarvikCmd --restore, before they delete
// anything, put right whatever a power cut took from the backup (a copy cut
// short or lost, from the folder's own original) and make the whole backup
// durable. The rollback of a failed apply within the run's own process,
// and the recovery from "applying", delete no folder and need none of this
// (run/backup/put_back.h).
#pragma once

#include <string>

// What the caller already knows of a backup's copies.
enum class BackupProof {
  // A power cut may have come since the copies were made (the recovery
  // after an interruption): each copy the run does not flush is compared
  // with its original and made again where it differs.
  kUnproven,
  // The caller has just compared every copy with its original, under the
  // hold that keeps the folder as it is (--restore's proof against the
  // manifest and the folders): only the flush is left.
  kComparedWhole,
};

// For the configuration folder `instDir + suffix` and its backup beside it:
// with kUnproven, each file of the folder that the apply never writes
// (everything but the configuration files, the markers and their "_cp"
// copies) is compared with its copy in the backup, bytes and read-only
// attribute, and a copy that is missing or differs is made again from the
// folder's file ("repaired backup copy %s" in the log). Then every file of
// the backup is flushed to the disk through the held folders
// (Platform::FlushChildFile, a read-only one included). The comparisons and
// the flushes run on a WorkPool, many files at once, each file read once; a
// folder's handle stays open until its own files are done, so no more
// files are open at once than the pool's workers and the folders on the
// way down. A folder that is not there (deleted already) leaves its backup
// as it is, flushed only. False, logged, when the backup cannot be made
// whole or durable: the folder must not be deleted then.
[[nodiscard]] bool SecureBackup(const std::string& instDir, const std::string& suffix,
                                BackupProof proof = BackupProof::kUnproven);
