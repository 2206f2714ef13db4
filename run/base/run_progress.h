// What a run is doing, for whoever shows it while the run works (the
// dialog's progress window, TarvikCmd's progress line): the step, the
// folder or file it is on, and how many of the run's files are done.
//
// The run reports at its steps with the Report... calls below; each report
// goes to the current observer, on the run's own thread. With no observer
// set a report costs next to nothing, and the backup's files are not even
// counted.
//
// The files counted are those the backup copies (every file below the
// seven configuration folders, counted by one listing of their trees
// before the copy starts: names only, no file is opened, a small part of
// the copy's own time) and the rewrites of the configuration files (six a
// language pass). With the whole count known before the first copy, the
// bar only ever moves forward.
#pragma once

#include <string>

enum class RunStep {
  kValidating,       // the install folder's layout
  kCheckingVersion,  // the plug-in version in the checker file
  kCheckingFolders,  // writability probes, read-only files, links
  kBackingUp,        // item: the configuration folder being copied
  kRewriting,        // item: the configuration file being rewritten
  kWritingMarkers,   // config\StdVer and the system.ndr files
  kRestoring,        // the rollback from the backups
};

struct RunProgress {
  RunStep step = RunStep::kValidating;
  // The folder or file of the step as a suffix of the install folder
  // ("\english\dfa"), "" for a step without one.
  std::string item;
  long long filesDone = 0;
  long long filesTotal = 0;
};

// The step in words, the same for every display: "Backing up
// english\application", "Rewriting japanese\dfa\...".
std::string RunStepText(const RunProgress& progress);

// Hears every report of a run, on the run's thread. It must not call back
// into the run.
class RunProgressObserver {
 public:
  virtual ~RunProgressObserver() = default;
  virtual void OnRunProgress(const RunProgress& progress) = 0;
};

// Makes `observer` the current one (nullptr: none) and returns the previous
// one. Set it before the run starts and take it away after it has ended.
RunProgressObserver* SetRunProgressObserver(RunProgressObserver* observer);

// --- the run's reports ----------------------------------------------------
// A new run: step "validating", no files.
void BeginRunProgress();
// A new step; the file counts stay.
void ReportRunStep(RunStep step, const std::string& item = std::string());
// The files to do, once the folders have passed their checks: every file
// below the seven configuration folders of the install folder `strInstDir`
// and the rewrites of both passes. Only when an observer listens.
void CountRunFiles(const std::string& strInstDir);
// A skipped language pass: its rewrites leave the files to do.
void ReportPassSkipped();
// One file of the backup copied, or one configuration file rewritten.
void ReportFileDone();
