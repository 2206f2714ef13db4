// Where TarvikCmd's --log file may not be: inside one of the install
// folder's seven configuration folders or their backups. The run copies
// those folders while the log is being written, so the backup would hold a
// half-written log that differs from the file afterwards, and every later
// --restore would refuse; a rollback or restore would delete it.
#pragma once

#include <string>

// The configuration folder (or its "_bu" or "~bu" backup) of `instDir` that
// would hold the file `logPath`; "" when it is in none of them.
std::string ConfigFolderHolding(const std::string& logPath, const std::string& instDir);
