// A link at the run journal's name: a symbolic link to a file inside the
// install folder or outside it, to a file that is gone, or a second name of
// a file elsewhere (a hard link). No run writes its journal so, so none of
// them is ever read as a record. Where the folder's state is proven
// (untouched, or configured), the run, --check and --restore set it aside
// as the link itself, the file it points to untouched, and go on; where the
// state is not proven, or the link cannot be renamed as itself (a Unix link
// under Wine, which the system shows as the file it points to), they refuse
// with the next step and change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/state/folder_state.h"
#include "run/state/restore.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "support/platform.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/log_capture.h"
#include "tests/common/run_fixture.h"
#include "tests/common/set_aside_names.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/run_states.h"

namespace {

enum class Link {
  kToAFileInside,   // a symbolic link to a file of the install folder
  kToAFileOutside,  // a symbolic link to a file outside it
  kToNothing,       // a symbolic link whose file is gone
  kHard,            // a second name of a file outside the install folder
};

enum class State {
  kUntouched,   // proven: no backup, no manifest, no marker
  kConfigured,  // proven: the record of the run that configured it holds
  kUnproven,    // a backup folder without a manifest: nothing proves it
};

struct LinkCase {
  const char* name;
  Link link;
  State state;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

// Under Wine a symbolic link is a Unix link, which the system shows as the
// file it points to: it cannot be renamed as itself, and one to a file that
// is gone is no name at all.
bool WineLink(Link link) {
#ifdef _WIN32
  return IsWine() && link != Link::kHard;
#else
  static_cast<void>(link);
  return false;
#endif
}

class JournalLinkTableTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  void SetUp() override {
    WriteStockInstall(folder_);
    original_ = SnapshotTree(folder_);
    if (GetParam().state == State::kConfigured) {
      ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
    }
    if (GetParam().state == State::kUnproven) MakeDirs(folder_ + "\\config_bu");
    // What the link points to holds a record that, followed, would roll
    // the folder back.
    const std::string record = FormatJournal({JournalStage::kApplying, {}, ConfigFolderSuffixes()});
    switch (GetParam().link) {
      case Link::kToAFileInside:
        target_ = folder_ + "\\site-notes.txt";
        WriteFileBytes(target_, record);
        ASSERT_TRUE(MakeSymbolicLink(target_, JournalPath(folder_)));
        break;
      case Link::kToAFileOutside:
        target_ = temp_ / "elsewhere.journal";
        WriteFileBytes(target_, record);
        ASSERT_TRUE(MakeSymbolicLink(target_, JournalPath(folder_)));
        break;
      case Link::kToNothing:
        target_ = temp_ / "gone.journal";
        WriteFileBytes(target_, record);
        ASSERT_TRUE(MakeSymbolicLink(target_, JournalPath(folder_)));
        ASSERT_TRUE(TheRealPlatform().RemoveFile(target_));
        break;
      case Link::kHard:
        target_ = temp_ / "notes.txt";
        WriteFileBytes(target_, "the site's own notes\r\n");
        ASSERT_TRUE(MakeHardLink(target_, JournalPath(folder_)));
        break;
    }
    targetBytes_ = GetParam().link == Link::kToNothing ? "" : ReadFileBytes(target_);
  }

  // What the link points to, as it was.
  void ExpectTargetUntouched() const {
    if (GetParam().link == Link::kToNothing) {
      EXPECT_FALSE(PathExists(target_)) << "a file was created through the link";
    } else {
      EXPECT_EQ(ReadFileBytes(target_), targetBytes_);
    }
  }

  // Whether the run can set the link aside, and whether it is seen at all.
  bool SetsAside() const {
    return GetParam().state != State::kUnproven && !WineLink(GetParam().link);
  }
  bool Invisible() const {
    return GetParam().link == Link::kToNothing && WineLink(Link::kToNothing);
  }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
  FileTree original_;
  std::string target_;
  std::string targetBytes_;
};

TEST_P(JournalLinkTableTest, IsSetAsideAsItselfWhereProvenElseRefusedWithTheNextStep) {
  const LinkCase& c = GetParam();
  const FileTree planted = SnapshotTree(folder_);

  // --check changes nothing and says what the next run does.
  const FolderInspection checked = InspectFolder(folder_);
  EXPECT_EQ(SnapshotTree(folder_), planted);
  if (Invisible()) {
    // Wine shows a link to nothing as no name at all: a fresh journal takes
    // its place, and nothing is created where it pointed.
    const bool configured = c.state == State::kConfigured;
    EXPECT_EQ(checked.state, configured ? FolderState::kConfigured : FolderState::kReady)
        << checked.detail;
    EXPECT_EQ(PerformRun(folder_.c_str()),
              configured ? Outcome::kAlreadyApplied : Outcome::kSucceeded);
    ExpectTargetUntouched();
    return;
  }
  if (SetsAside()) {
    EXPECT_EQ(checked.state,
              c.state == State::kConfigured ? FolderState::kConfigured : FolderState::kReady)
        << checked.detail;
    EXPECT_NE(checked.journal.find("the next run sets aside the run journal"), std::string::npos)
        << checked.journal;
  } else {
    EXPECT_EQ(checked.state, FolderState::kUnusable) << checked.detail;
    EXPECT_NE(checked.detail.find("the run journal's name is a"), std::string::npos)
        << checked.detail;
  }

  LogCapture log;
  const Outcome outcome = PerformRun(folder_.c_str());
  ExpectTargetUntouched();
  if (!SetsAside()) {
    EXPECT_EQ(outcome, Outcome::kFailed) << log.text();
    EXPECT_NE(log.text().find(c.state == State::kUnproven ? "move the link itself"
                                                          : "cannot be renamed as itself"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(SnapshotTree(folder_), planted);
    EXPECT_NE(RestoreConfiguration(folder_).outcome, RestoreOutcome::kRestored);
    EXPECT_EQ(SnapshotTree(folder_), planted);
    ExpectTargetUntouched();
    return;
  }
  EXPECT_EQ(outcome, c.state == State::kConfigured ? Outcome::kAlreadyApplied : Outcome::kSucceeded)
      << log.text();
  EXPECT_EQ(log.text().find("recovering a run interrupted"), std::string::npos) << log.text();
  EXPECT_FALSE(PathExists(JournalPath(folder_)));
  const std::vector<std::string> aside = SetAsideNames(folder_);
  ASSERT_EQ(aside.size(), 1u);
  const std::string setAside = folder_ + "\\" + aside[0];
  if (c.link == Link::kHard) {
    // The same file under its new name: two names still, its bytes kept.
    EXPECT_EQ(TheRealPlatform().LinkCount(setAside), 2);
    EXPECT_EQ(ReadFileBytes(setAside), targetBytes_);
  } else {
    // The link itself, moved: it still points where it pointed.
    std::vector<DirectoryEntry> entries;
    ASSERT_EQ(TheRealPlatform().ListDirectory(folder_, &entries), ListResult::kListed);
    bool isLink = false;
    for (const DirectoryEntry& entry : entries) {
      if (entry.name == aside[0]) isLink = entry.isLink;
    }
    EXPECT_TRUE(isLink) << setAside << " is not the link";
    if (c.link != Link::kToNothing) {
      EXPECT_EQ(ReadFileBytes(setAside), targetBytes_);
    }
  }
  if (c.state != State::kConfigured) return;

  // Linked again: --restore is not blocked and undoes the configuration.
  ASSERT_TRUE(c.link == Link::kHard ? MakeHardLink(target_, JournalPath(folder_))
              : c.link == Link::kToNothing
                  ? TheRealPlatform().MoveNoReplace(setAside, JournalPath(folder_))
                  : MakeSymbolicLink(target_, JournalPath(folder_)));
  const RestoreResult restored = RestoreConfiguration(folder_);
  EXPECT_EQ(restored.outcome, RestoreOutcome::kRestored) << restored.reason;
  EXPECT_FALSE(PathExists(JournalPath(folder_)));
  EXPECT_FALSE(SetAsideNames(folder_).empty());
  FileTree expected = original_;
  if (c.link == Link::kToAFileInside) expected["site-notes.txt"] = targetBytes_;
  EXPECT_EQ(FirstDifference(expected, WithoutSetAside(SnapshotTree(folder_)), false), "");
  ExpectTargetUntouched();
}

const LinkCase kLinkCases[] = {
    {"untouched, a link to a file inside", Link::kToAFileInside, State::kUntouched},
    {"untouched, a link to a file outside", Link::kToAFileOutside, State::kUntouched},
    {"untouched, a link to nothing", Link::kToNothing, State::kUntouched},
    {"untouched, a hard link to a file outside", Link::kHard, State::kUntouched},
    {"configured, a link to a file inside", Link::kToAFileInside, State::kConfigured},
    {"configured, a link to a file outside", Link::kToAFileOutside, State::kConfigured},
    {"configured, a link to nothing", Link::kToNothing, State::kConfigured},
    {"configured, a hard link to a file outside", Link::kHard, State::kConfigured},
    {"unproven, a link to a file outside", Link::kToAFileOutside, State::kUnproven},
    {"unproven, a hard link to a file outside", Link::kHard, State::kUnproven},
};

INSTANTIATE_TEST_SUITE_P(Links, JournalLinkTableTest, ::testing::ValuesIn(kLinkCases),
                         ByCaseName());

// A link at a journal's temporary name is no record either: the run renames
// it aside as the link itself and goes on; what it points to stays.
TEST(JournalTemporaryLinkTest, IsRenamedAsideAsTheLinkAndTheRunGoesOn) {
  TempDir temp;
  const std::string folder = temp / "Polyvance for NX";
  WriteStockInstall(folder);
  const std::string outside = temp / "record.txt";
  const std::string bytes = FormatJournal({JournalStage::kApplying, {}, ConfigFolderSuffixes()});
  WriteFileBytes(outside, bytes);
  const std::string temporary = JournalPath(folder) + ".4242.new";
  ASSERT_TRUE(MakeSymbolicLink(outside, temporary));
  LogCapture log;
  EXPECT_EQ(PerformRun(folder.c_str()), Outcome::kSucceeded) << log.text();
  EXPECT_EQ(ReadFileBytes(outside), bytes);
  if (WineLink(Link::kToAFileOutside)) {
    // Not renamed as itself under Wine: it stays where it is.
    EXPECT_TRUE(PathExists(temporary));
    return;
  }
  EXPECT_FALSE(PathExists(temporary));
  const std::vector<std::string> aside = {"tarvik-run.journal.4242.new.set-aside-"};
  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(TheRealPlatform().ListDirectory(folder, &entries), ListResult::kListed);
  bool found = false;
  for (const DirectoryEntry& entry : entries) {
    if (entry.name.compare(0, aside[0].size(), aside[0]) == 0) found = entry.isLink;
  }
  EXPECT_TRUE(found) << log.text();
}

// The renames of entries and the flushes and closes of handles, in order,
// and every flush of a folder failing when told to.
class FolderFlushPlatform final : public ForwardingPlatform {
 public:
  FolderFlushPlatform() : ForwardingPlatform(Scope::kCurrent) {}

  bool MoveChildNoReplace(FileHandle folder, const std::string& from,
                          const std::string& to) override {
    const bool moved = target().MoveChildNoReplace(folder, from, to);
    if (moved) events_.push_back("moved " + from + " in " + std::to_string(folder));
    return moved;
  }
  bool FlushFolder(FileHandle folder) override {
    events_.push_back("flushed " + std::to_string(folder));
    return !failFlushes_ && target().FlushFolder(folder);
  }
  bool CloseFile(FileHandle file) override {
    events_.push_back("closed " + std::to_string(file));
    return target().CloseFile(file);
  }

  void FailFlushes() { failFlushes_ = true; }
  // What happened to the folder the entry `name` was renamed in, from
  // that rename on: "flushed" when the folder was flushed before its
  // handle went, "closed" when it went unflushed, "" when no such rename
  // was made.
  std::string AfterTheRenameOf(const std::string& name) const {
    const std::string moved = "moved " + name + " in ";
    for (std::size_t i = 0; i < events_.size(); ++i) {
      if (events_[i].compare(0, moved.size(), moved) != 0) continue;
      const std::string folder = events_[i].substr(moved.size());
      for (std::size_t j = i + 1; j < events_.size(); ++j) {
        if (events_[j] == "flushed " + folder) return "flushed";
        if (events_[j] == "closed " + folder) return "closed";
      }
      return "closed";
    }
    return "";
  }

 private:
  std::vector<std::string> events_;
  bool failFlushes_ = false;
};

// A link the run renames relative to the folder (a hard link is held and
// moved as the journal is).
struct DurableSetAsideCase {
  const char* name;
  const char* entry;  // the link's name in the install folder
  bool ends;          // whether a set-aside that fails ends the run
};

const DurableSetAsideCase kDurableSetAsideCases[] = {
    {"a link at the journal's name", "tarvik-run.journal", true},
    {"a link at a temporary name", "tarvik-run.journal.4242.new", false},
};

// A link set aside stays set aside after a power cut: its rename is
// flushed before the run goes on, as the journal's own renames are, and a
// flush that fails counts as a rename that failed.
TEST(JournalLinkSetAsideTest, TheRenameReachesTheDiskBeforeTheRunGoesOn) {
  if (WineLink(Link::kToAFileOutside)) GTEST_SKIP() << "a Unix link is never renamed as itself";
  for (const DurableSetAsideCase& c : kDurableSetAsideCases) {
    for (const bool flushFails : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (flushFails ? ", the flush failing" : ""));
      TempDir temp;
      const std::string folder = temp / "Polyvance for NX";
      WriteStockInstall(folder);
      const std::string outside = temp / "elsewhere.txt";
      WriteFileBytes(outside, "the site's own notes\r\n");
      const std::string name = c.entry;
      const std::string link = folder + "\\" + name;
      ASSERT_TRUE(MakeSymbolicLink(outside, link));
      const FileTree before = SnapshotTree(folder);

      LogCapture log;
      FolderFlushPlatform platform;
      if (flushFails) platform.FailFlushes();
      const Outcome outcome = PerformRun(folder.c_str());
      EXPECT_EQ(platform.AfterTheRenameOf(name), "flushed") << log.text();
      EXPECT_EQ(ReadFileBytes(outside), "the site's own notes\r\n");
      EXPECT_FALSE(PathExists(link)) << log.text();
      if (!flushFails) {
        EXPECT_EQ(outcome, Outcome::kSucceeded) << log.text();
        continue;
      }
      // At the journal's name a set-aside that is not on the disk ends the
      // run before anything else is changed; at a temporary name it is
      // logged and the run goes on, as after a rename that fails there.
      if (!c.ends) {
        EXPECT_NE(log.text().find("failed to set aside " + link), std::string::npos) << log.text();
        EXPECT_EQ(outcome, Outcome::kSucceeded) << log.text();
      } else {
        EXPECT_EQ(outcome, Outcome::kFailed) << log.text();
        EXPECT_NE(log.text().find("failed to set aside run journal"), std::string::npos)
            << log.text();
        FileTree renamedOnly = before;
        renamedOnly.erase(name);
        EXPECT_EQ(FirstDifference(renamedOnly, WithoutSetAside(SnapshotTree(folder)), false), "");
      }
    }
  }
}

}  // namespace
