#include "run/base/run_progress.h"

#include <atomic>
#include <iterator>
#include <vector>

#include "support/folder_utilities.h"
#include "support/install_layout.h"
#include "support/platform.h"

namespace {

// Set by the thread that shows the progress, read by the run's thread.
std::atomic<RunProgressObserver*> g_observer{nullptr};

// The state of the run in progress. Only the run's thread touches it.
RunProgress g_progress;

void Notify() {
  RunProgressObserver* observer = g_observer.load();
  if (observer != nullptr) observer->OnRunProgress(g_progress);
}

// Files below `folder`, sub-folders included. A link is not followed (the
// backup refuses it anyway); a folder that cannot be listed counts as
// empty: the backup itself reports it.
long long CountFiles(Platform& platform, const std::string& folder) {
  std::vector<DirectoryEntry> entries;
  if (platform.ListDirectory(folder, &entries) != ListResult::kListed) return 0;
  long long count = 0;
  for (const DirectoryEntry& entry : entries) {
    if (entry.isLink) continue;
    count += entry.isDirectory ? CountFiles(platform, folder + "\\" + entry.name) : 1;
  }
  return count;
}

}  // namespace

std::string RunStepText(const RunProgress& progress) {
  // The items are suffixes of the install folder; shown without their
  // leading backslash they read as a place inside it.
  const std::string item =
      !progress.item.empty() && progress.item[0] == '\\' ? progress.item.substr(1) : progress.item;
  switch (progress.step) {
    case RunStep::kValidating:
      return "Validating the install folder";
    case RunStep::kCheckingVersion:
      return "Checking the version";
    case RunStep::kCheckingFolders:
      return "Checking the folders";
    case RunStep::kBackingUp:
      return "Backing up " + item;
    case RunStep::kRewriting:
      return "Rewriting " + item;
    case RunStep::kWritingMarkers:
      return "Writing markers";
    case RunStep::kRestoring:
      return "Restoring the backups";
  }
  return std::string();
}

RunProgressObserver* SetRunProgressObserver(RunProgressObserver* observer) {
  return g_observer.exchange(observer);
}

void BeginRunProgress() {
  g_progress = RunProgress();
  Notify();
}

void ReportRunStep(RunStep step, const std::string& item) {
  g_progress.step = step;
  g_progress.item = item;
  Notify();
}

void CountRunFiles(const std::string& strInstDir) {
  if (g_observer.load() == nullptr) return;
  Platform& platform = CurrentPlatform();
  long long count = static_cast<long long>(std::size(kLanguages) * std::size(kPassFiles));
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    count += CountFiles(platform, StripTrailingBackslash((strInstDir + suffix).c_str()));
  }
  g_progress.filesTotal += count;
  Notify();
}

void ReportPassSkipped() {
  if (g_observer.load() == nullptr) return;
  g_progress.filesTotal -= static_cast<long long>(std::size(kPassFiles));
  Notify();
}

void ReportFileDone() {
  ++g_progress.filesDone;
  Notify();
}
