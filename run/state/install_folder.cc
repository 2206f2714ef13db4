#include "run/state/install_folder.h"

#include "run/state/recovery.h"
#include "run/state/run_journal.h"
#include "support/diagnostic_log.h"

ExecuteResult EndRunJournal(RunJournal* journal, ExecuteResult eResult) {
  if (!journal->held() || journal->Finish()) return eResult;
  return eResult == ExecuteResult::kOk ? ExecuteResult::kUnfinished : eResult;
}

ExecuteResult TakeInstallFolder(const std::string& strInstDir, RunJournal* journal) {
  switch (journal->Begin(strInstDir)) {
    case RunJournal::Start::kFresh:
    case RunJournal::Start::kNotCreated:
      return ExecuteResult::kOk;
    case RunJournal::Start::kBusy:
      WriteLogF("another run is working on %s\n", strInstDir.c_str());
      return ExecuteResult::kBusy;
    case RunJournal::Start::kDamaged:
      WriteLogF("run journal %s is damaged: %s\n", journal->path().c_str(), journal->why().c_str());
      return ExecuteResult::kUnfinished;
    case RunJournal::Start::kInterrupted:
      if (RecoverInterruptedRun(strInstDir, journal)) return ExecuteResult::kOk;
      journal->Leave();
      return ExecuteResult::kUnfinished;
  }
  return ExecuteResult::kUnfinished;
}
