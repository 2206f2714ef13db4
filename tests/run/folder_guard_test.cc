// The folder guard's one question and what it remembers: once the install
// folder's path named another folder the answer stays no, even when the
// folder comes back (the run has stopped changing it by then), and the
// reason is logged once; the quiet look neither logs nor remembers; a look
// that throws remembers nothing.
#include "run/backup/folder_guard.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "tests/common/forwarding_platform.h"
#include "tests/common/log_capture.h"

namespace {

// Answers IsSameFile as the test says, and counts the looks.
class ScriptedFolder : public ForwardingPlatform {
 public:
  enum class Answer { kSame, kOther, kThrow };
  ScriptedFolder() : ForwardingPlatform(Scope::kCurrent) {}
  bool IsSameFile(FileHandle, const std::string&) override {
    ++looks;
    if (answer == Answer::kThrow) throw std::bad_alloc();
    return answer == Answer::kSame;
  }
  Answer answer = Answer::kSame;
  int looks = 0;
};

const char kFolder[] = "C:\\Polyvance for NX";
const FileHandle kHeld = 7;
const char kLost[] =
    "failed to go on in C:\\Polyvance for NX: it is no longer the folder the run began in "
    "(renamed or replaced while the run worked); nothing more is changed there\n";

TEST(FolderGuard, AFolderOnceLostStaysLostAndIsLoggedOnce) {
  ScriptedFolder platform;
  LogCapture log;
  FolderGuard guard;
  guard.Watch(kFolder, kHeld);
  EXPECT_TRUE(guard.StillInTheFolder());
  EXPECT_EQ(log.text(), "");

  platform.answer = ScriptedFolder::Answer::kOther;
  EXPECT_FALSE(guard.StillInTheFolder());
  EXPECT_EQ(log.text(), kLost);

  // Back under its name: the quiet look says so, the guard does not.
  platform.answer = ScriptedFolder::Answer::kSame;
  EXPECT_TRUE(guard.NamesItsFolder());
  const int looks = platform.looks;
  EXPECT_FALSE(guard.StillInTheFolder());
  EXPECT_EQ(platform.looks, looks) << "a lost folder is not looked at again";
  EXPECT_EQ(log.text(), kLost);
}

TEST(FolderGuard, NoFolderHeldIsNoFolderToChange) {
  ScriptedFolder platform;
  LogCapture log;
  FolderGuard never;
  EXPECT_FALSE(never.NamesItsFolder());
  EXPECT_FALSE(never.StillInTheFolder());
  EXPECT_EQ(platform.looks, 0);

  // A holder that lets go (Watch with kNoFile) ends every change.
  FolderGuard released;
  released.Watch(kFolder, kHeld);
  EXPECT_TRUE(released.StillInTheFolder());
  released.Watch(kFolder, kNoFile);
  EXPECT_FALSE(released.StillInTheFolder());
  EXPECT_NE(log.text().find(kLost), std::string::npos) << log.text();
}

TEST(FolderGuard, ALookThatThrowsGoesToTheCallerAndRemembersNothing) {
  ScriptedFolder platform;
  LogCapture log;
  FolderGuard guard;
  guard.Watch(kFolder, kHeld);
  platform.answer = ScriptedFolder::Answer::kThrow;
  EXPECT_THROW(static_cast<void>(guard.StillInTheFolder()), std::bad_alloc);
  platform.answer = ScriptedFolder::Answer::kSame;
  EXPECT_TRUE(guard.StillInTheFolder());
  EXPECT_EQ(log.text(), "");
}

TEST(FolderGuard, WithoutAGuardEveryChangeIsAllowedAndNothingIsLookedAt) {
  ScriptedFolder platform;
  platform.answer = ScriptedFolder::Answer::kOther;
  EXPECT_TRUE(FolderGuard::Allows(nullptr));
  EXPECT_EQ(platform.looks, 0);
  FolderGuard guard;
  guard.Watch(kFolder, kHeld);
  EXPECT_FALSE(FolderGuard::Allows(&guard));
}

}  // namespace
