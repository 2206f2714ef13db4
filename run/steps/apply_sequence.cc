// The apply sequence: the six configuration files of each language folder
// through the rule engine, the per-pass proof that every rule fired, and the
// marker files config\StdVer and application\system.ndr.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "rules/rule_engine.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "run/steps/rewrite_commit.h"
#include "run/steps/run_preview.h"
#include "run/steps/run_progress.h"
#include "support/diagnostic_log.h"
#include "support/failure_guard.h"
#include "support/failure_notes.h"
#include "support/install_layout.h"
#include "support/line_io.h"
#include "support/platform.h"

namespace {

struct NdrCheck {
  const char* id;
  const char* item;
  const char* tol;
};

// The client's check switches and tolerances (mm; degrees for the two
// non-tangent checks; -1 where a check has no threshold).
const NdrCheck kNdrChecks[] = {
    {"05", "0", "0"},
    {"07", "0", "0"},
    {"08", "0", "0"},
    {"09", "0", "0"},
    {"11", "0", "0"},
    {"12", "0", "0"},
    {"14", "0", "0"},
    {"15", "0", "0"},
    {"16", "0", "0"},
    {"17", "0", "0"},
    {"21", "0", "0"},
    {"26", "0", "0"},
    {"curvegap", "1", "0.01"},
    {"edgefacegap", "1", "0.01"},
    {"embeddedfaces", "1", "0.01"},
    {"facegap", "1", "0.01"},
    {"inconsistentedgeinloop", "1", "-1"},
    {"narrowface", "1", "0.01"},
    {"narrowpatch", "1", "0.005"},
    {"nontangentpatches", "1", "3"},
    {"nontangentsegments", "1", "3"},
    {"overusededge", "1", "-1"},
    {"selfintersectingcurve", "1", "0.01"},
    {"selfintersectingloop", "1", "0.01"},
    {"selfintersectingsurface", "1", "0.01"},
    {"tinycurve", "1", "0.01"},
    {"tinysegment", "1", "0.005"},
};

// The lines of application\system.ndr: each check's switch, then its
// tolerance.
std::vector<std::string> NdrMarkerLines() {
  std::vector<std::string> lines;
  for (const NdrCheck& check : kNdrChecks) {
    lines.push_back(std::string("item|") + check.id + "|" + check.item);
    lines.push_back(std::string("tol|") + check.id + "|" + check.tol);
  }
  return lines;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The switch's value read the way strtol reads a decimal number: leading
// blanks, an optional sign, the digits up to the first other character; no
// digits count as 0 and a number too large for an int counts by its sign.
bool SwitchIsOn(const std::string& value) {
  std::size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  long long number = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    number = number * 10 + (value[i] - '0');
    if (number > INT_MAX) break;  // only the sign matters from here on
  }
  return !negative && number > 0;
}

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

// Rule 8: whether the next file may be written: always without a journal
// (the sequence on its own), else only in the folder the run backed up.
bool MayWriteOn(RunJournal* journal) { return journal == nullptr || journal->StillInTheFolder(); }

// The same, for a rewrite's commit, whose copies are deleted on the flushes'
// threads.
std::function<bool()> MayCommitOn(RunJournal* journal) {
  if (journal == nullptr) return nullptr;
  return [journal] { return journal->NamesItsFolder(); };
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

bool PassSkipped(const Language& language) {
  std::string strSkip;
  return language.skipSwitch != nullptr &&
         CurrentPlatform().GetEnv(language.skipSwitch, &strSkip) && SwitchIsOn(strSkip);
}

void LogAppliedRules(const CRuleEngine& engine) {
  WriteLogF("%s", "Applied :");
  for (int nId : engine.m_setApplied) WriteLogF(" %d", nId);
  WriteLogF("%s", "\n");
}

ApplyResult CConfigManager::ApplyLanguage(const Language& language, RewriteCommit* commit,
                                          RunJournal* journal) {
  m_zEngine.m_eTexts = language.texts;
  for (const PassFile& file : kPassFiles) {
    if (!MayWriteOn(journal)) {
      KeepFailure(FolderReplacedStatus(m_strInstDir));
      return ApplyResult::kFolderReplaced;
    }
    const std::string strPath = m_strInstDir + PassFileSuffix(language, file);
    ReportRunStep(RunStep::kRewriting, PassFileSuffix(language, file));
    // An exception on the way fails the file as any failed rewrite does.
    const FailureNotes zNotes;
    const RewriteResult eFile = GuardStep(file.name, RewriteResult::kFailed, [&] {
      return RewriteBesideCopy(m_zEngine, strPath.c_str(), file.name,
                               [journal] { return MayWriteOn(journal); });
    });
    if (eFile != RewriteResult::kOk && !MayWriteOn(journal)) {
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

std::string StdVerMarkerBytes() { return std::string(TARVIK_STD_VER) + "\r\n"; }

std::string NdrMarkerBytes() {
  std::string bytes;
  for (const std::string& line : NdrMarkerLines()) bytes += line + "\r\n";
  return bytes;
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

ApplyResult CConfigManager::ApplyAll(RunJournal* journal) {
  return ApplyPasses(kLanguages, journal);
}

ApplyResult CConfigManager::ApplyPasses(LanguageTable languages, RunJournal* journal) {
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
    RewriteCommit zCommit(MayCommitOn(journal));
    const std::vector<const Language*> passes = InPassOrder(languages);
    std::vector<bool> skipped;
    for (const Language* language : passes) {
      skipped.push_back(PassSkipped(*language));
      if (skipped.back()) ReportPassSkipped();
    }
    for (std::size_t nPass = 0; nPass < passes.size(); ++nPass) {
      if (skipped[nPass]) continue;
      const ApplyResult ePass = ApplyLanguage(*passes[nPass], &zCommit, journal);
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
    if (!MayWriteOn(journal)) return replaced();
    if (AddStdVer(&zCommit) != MarkerResult::kOk) {
      KeepFailure({StatusCode::kApplyFailed,
                   m_strInstDir + kStdVerFile + " could not be written whole" + failedCall(),
                   kAfterFailedCall});
      return Failed(kStdVerFailure);
    }
    // A language's marker is written also when its files were skipped.
    for (const Language* language : passes) {
      if (!MayWriteOn(journal)) return replaced();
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
