// The one owner of the install folder and its journal: a run and --restore
// take them here, before they look at the folder at all, and end them here,
// whatever their result (Rules 7 and 10, run/state/run_journal.h).
#pragma once

#include <string>

class RunJournal;

// Results of CConfigManager::Execute (run/steps/config_manager.h), and of
// TakeInstallFolder, which returns three of them.
enum class ExecuteResult {
  kOk = 0,
  kVersionUnknown = 1,   // the checker file cannot be read
  kVersionMismatch = 3,  // no version line of this version
  kNotWritable = 5,      // a folder refused the probe file
  kPathTooLong = 7,      // a composed path would not fit
  kApplyFailed = 10,     // rolled back from the backups
  kBackupFailed = 15,    // stopped before any rewrite
  kUnfinished = 20,      // the run's journal stays for the next start to
                         // finish from
  kBusy = 25,            // another run holds the folder
};

// The first steps of every run, before validation: takes the install
// folder's journal and, when an interrupted run left one, finishes or undoes
// what that run was doing (run/state/recovery.h). kOk when the run can go on (the
// journal held, or none could be created: nothing can be created in the
// folder, and the run must change nothing); kBusy when another run holds
// the folder; kUnfinished when a journal could not be read,
// does not fit the folders or its recovery could not finish (logged; the
// journal stays). Nothing is changed in the last two cases but by recovery.
[[nodiscard]] ExecuteResult TakeInstallFolder(const std::string& strInstDir, RunJournal* journal);

// Rule 10, the one place a run's journal ends, whatever the run's result:
// a journal still held is removed (the run's steps leave it, with Leave,
// where they leave the folder not whole; that one stays for the next
// start). `eResult` stands, except that a success whose journal could not
// be removed is kUnfinished: the next start finds it and finishes from it.
[[nodiscard]] ExecuteResult EndRunJournal(RunJournal* journal, ExecuteResult eResult);
