// The apply sequence: the six configuration files of each language folder
// through the rule engine, the per-pass proof that every rule fired, and the
// marker files config\StdVer and application\system.ndr.
#include <functional>
#include <string>
#include <vector>

#include "rules/rule_engine.h"
#include "run/base/run_preview.h"
#include "run/base/run_progress.h"
#include "run/steps/config_manager.h"
#include "run/steps/rewrite_commit.h"
#include "support/diagnostic_log.h"
#include "support/failure_guard.h"
#include "support/failure_notes.h"
#include "support/install_layout.h"
#include "support/line_io.h"
#include "support/platform.h"

namespace {

// Writes a marker file whole; the commit makes it durable with the rest.
// A marker that cannot be opened, written or closed completely is a failure:
// a half-written marker would pass for a good one.
//
// How the apply ends when a marker fails, at its own step or when its flush
// does: ApplyAll's log line and result.
struct MarkerFailure {
  std::string text;
  ApplyResult code;
};
const MarkerFailure kStdVerFailure = {"AddStdVer failed\n", ApplyResult::kStdVerFailed};

// A language's system.ndr: "RewriteNdr english failed" and the row's code.
MarkerFailure NdrFailure(const Language& language) {
  return {std::string("RewriteNdr ") + language.name + " failed\n", NdrFailed(language)};
}

ApplyResult Failed(const MarkerFailure& failure) {
  WriteLogF("%s", failure.text.c_str());
  return failure.code;
}

template <typename WriteLines>
MarkerResult WriteMarker(const char* step, const std::string& path, WriteLines writeLines,
                         const char* done, RewriteCommit* commit, const MarkerFailure& failure) {
  return GuardStep(step, MarkerResult::kNotWritten, [&] {
    LineWriter ofs;
    if (!ofs.Open(path)) {
      LogAssertFail("ofs.is_open()");
      return MarkerResult::kNotWritten;
    }
    writeLines(ofs);
    if (!ofs.Close()) {
      LogFailureF("failed to write %s\n", path.c_str());
      return MarkerResult::kNotWritten;
    }
    commit->AddWritten(path, failure.text, failure.code);
    WriteLogF("%s", done);
    return MarkerResult::kOk;
  });
}

std::string PassFailure(const Language& language) { return PassFailureText(language) + "\n"; }

// The install folder renamed or replaced under the run: nothing more is
// written, and the journal stays in the run's own folder.
RunStatus FolderReplacedStatus(const std::string& instDir) {
  return {StatusCode::kUnfinished,
          "the install folder " + instDir + " was renamed or replaced while the run worked on it",
          "put the folder back under its name; the next start finishes the run from its journal"};
}

// The file of the pass whose failure code `result` is, or nullptr.
const PassFile* FileOfCode(ApplyResult result) {
  for (const PassFile& file : kPassFiles) {
    if (FileFailed(file) == result) return &file;
  }
  return nullptr;
}

}  // namespace

void CConfigManager::KeepFailure(RunStatus status) {
  if (m_zStatus.ok()) m_zStatus = std::move(status);
}

std::string PassFailureText(const Language& language) {
  return std::string("Failed to apply ") + language.name;
}

void LogAppliedRules(const CRuleEngine& engine) {
  WriteLogF("%s", "Applied :");
  for (int nId : engine.m_setApplied) WriteLogF(" %d", nId);
  WriteLogF("%s", "\n");
}

ApplyResult CConfigManager::ApplyLanguage(const Language& language, RewriteCommit* commit,
                                          FolderGuard* guard) {
  m_zEngine.m_eTexts = language.texts;
  for (const PassFile& file : kPassFiles) {
    if (!FolderGuard::Allows(guard)) {
      KeepFailure(FolderReplacedStatus(m_strInstDir));
      return ApplyResult::kFolderReplaced;
    }
    const std::string strPath = m_strInstDir + PassFileSuffix(language, file);
    ReportRunStep(RunStep::kRewriting, PassFileSuffix(language, file));
    // An exception on the way fails the file as any failed rewrite does.
    const FailureNotes zNotes;
    const RewriteResult eFile = GuardStep(file.name, RewriteResult::kFailed, [&] {
      return RewriteBesideCopy(m_zEngine, strPath.c_str(), file.name,
                               [guard] { return FolderGuard::Allows(guard); });
    });
    if (eFile != RewriteResult::kOk && !FolderGuard::Allows(guard)) {
      KeepFailure(FolderReplacedStatus(m_strInstDir));
      return ApplyResult::kFolderReplaced;
    }
    if (eFile != RewriteResult::kOk) {
      WriteLogF("%s", file.failure);
      // ApplyPasses names the rule that does not fit, once the commit has
      // ended; a failed call stays this reason.
      const std::string strCall = zNotes.first();
      KeepFailure(
          {StatusCode::kApplyFailed,
           "the rewrite of " + strPath + " failed" + (strCall.empty() ? "" : ": " + strCall),
           kAfterFailedCall});
      return FileFailed(file);
    }
    commit->AddRewritten(strPath, std::string(file.failure) + PassFailure(language),
                         FileFailed(file));
    ReportFileDone();
  }
  // Every rule must have fired in this pass; a missing trigger line means
  // the files are not the ones the rule set was written for.
  if (m_zEngine.m_setApplied.size() == m_zEngine.m_mapRule.size()) {
    m_zEngine.m_setApplied.clear();
    return ApplyResult::kOk;
  }
  LogAppliedRules(m_zEngine);
  KeepFailure({StatusCode::kApplyFailed, MissingTrigger(m_zEngine, m_strInstDir, language).reason});
  return ApplyResult::kAccountingFailed;
}

MarkerResult CConfigManager::AddStdVer(RewriteCommit* commit) {
  return WriteMarker(
      "AddStdVer", m_strInstDir + kStdVerFile,
      [](LineWriter& ofs) { ofs.WriteLine(TARVIK_STD_VER); }, "StdVer is put\n", commit,
      kStdVerFailure);
}

MarkerResult CConfigManager::RewriteNdr(const Language& language, RewriteCommit* commit) {
  return WriteMarker(
      "RewriteNdr", m_strInstDir + NdrFileSuffix(language),
      [](LineWriter& ofs) {
        for (const std::string& line : NdrMarkerLines()) ofs.WriteLine(line);
      },
      "ndr is put\n", commit, NdrFailure(language));
}

ApplyResult CConfigManager::ApplyAll(FolderGuard* guard) { return ApplyPasses(kLanguages, guard); }

ApplyResult CConfigManager::ApplyPasses(LanguageTable languages, FolderGuard* guard) {
  // Each file and marker guards its own step; this catches what is left
  // between them.
  const Language* pFailedPass = nullptr;
  // The call that failed, for the markers', the commit's and an
  // exception's status (a file's rewrite notes its own).
  const FailureNotes zNotes;
  const auto failedCall = [&zNotes] {
    const std::string strCall = zNotes.last();
    return strCall.empty() ? std::string() : ": " + strCall;
  };
  const ApplyResult eApplied = GuardStep("ApplyAll", ApplyResult::kInterrupted, [&] {
    // The new files are flushed while the apply goes on; however this ends,
    // the flushes are waited for (and their files closed) before the
    // rollback can touch the folders.
    RewriteCommit zCommit(guard);
    const std::vector<const Language*> passes = InPassOrder(languages);
    std::vector<bool> skipped;
    for (const Language* language : passes) {
      skipped.push_back(PassSkipped(*language));
      if (skipped.back()) ReportPassSkipped();
    }
    for (std::size_t nPass = 0; nPass < passes.size(); ++nPass) {
      if (skipped[nPass]) continue;
      const ApplyResult ePass = ApplyLanguage(*passes[nPass], &zCommit, guard);
      if (ePass != ApplyResult::kOk) {
        WriteLogF("%s", PassFailure(*passes[nPass]).c_str());
        pFailedPass = passes[nPass];
        return ePass;
      }
    }
    ReportRunStep(RunStep::kWritingMarkers);
    const auto replaced = [&] {
      KeepFailure(FolderReplacedStatus(m_strInstDir));
      return ApplyResult::kFolderReplaced;
    };
    if (!FolderGuard::Allows(guard)) return replaced();
    if (AddStdVer(&zCommit) != MarkerResult::kOk) {
      KeepFailure({StatusCode::kApplyFailed,
                   m_strInstDir + kStdVerFile + " could not be written whole" + failedCall(),
                   kAfterFailedCall});
      return Failed(kStdVerFailure);
    }
    // A language's marker is written also when its files were skipped.
    for (const Language* language : passes) {
      if (!FolderGuard::Allows(guard)) return replaced();
      if (RewriteNdr(*language, &zCommit) != MarkerResult::kOk) {
        KeepFailure(
            {StatusCode::kApplyFailed,
             m_strInstDir + NdrFileSuffix(*language) + " could not be written whole" + failedCall(),
             kAfterFailedCall});
        return Failed(NdrFailure(*language));
      }
    }
    // Rule 9: each original stays until its new file is on the disk.
    const ApplyResult eFinished = zCommit.Finish();
    if (eFinished != ApplyResult::kOk) {
      KeepFailure({StatusCode::kApplyFailed,
                   "a rewritten file or marker could not be made durable (flushed to the disk) or "
                   "its original copy could not be deleted" +
                       failedCall(),
                   kAfterFailedCall});
    }
    return eFinished;
  });
  if (eApplied == ApplyResult::kInterrupted) {
    KeepFailure({StatusCode::kApplyFailed,
                 "the apply stopped on an error of its own" + failedCall(), "run TarvikCmd again"});
  }
  // A rewrite that failed has put its file back: where a rule does not fit
  // it, the rules in memory name the line, as --check does. Asked only now
  // that the commit has ended, as the check keeps the log quiet meanwhile.
  const PassFile* pFile = FileOfCode(eApplied);
  if (pFailedPass != nullptr && pFile != nullptr && m_zStatus.code() == StatusCode::kApplyFailed) {
    const PreviewResult fit = GuardStep("CheckFileRules", PreviewResult{true, ""}, [&] {
      return CheckFileRules(*pFailedPass, *pFile,
                            m_strInstDir + PassFileSuffix(*pFailedPass, *pFile));
    });
    if (!fit.ok) m_zStatus = RunStatus(StatusCode::kApplyFailed, fit.reason);
  }
  return eApplied;
}
