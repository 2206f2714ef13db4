// The durable replacement of the journal and the manifest: whichever single
// call fails or throws, the file's name holds its old bytes or its new
// ones, whole, and no temporary is left beside it.
#include "support/durable_replace.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "tests/common/faulty_platform.h"
#include "tests/common/test_util.h"

namespace {

const char kOld[] = "old record\r\n";
const char kNew[] = "the new record, longer than the old one\r\n";

class DurableReplaceTest : public ::testing::Test {
 protected:
  // The names in the test's folder, sorted as the platform lists them.
  std::vector<std::string> Names() {
    std::vector<DirectoryEntry> entries;
    EXPECT_EQ(CurrentPlatform().ListDirectory(temp_.path(), &entries), ListResult::kListed);
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : entries) names.push_back(entry.name);
    return names;
  }

  // Replaces the held file at target_ by kNew (or, without one there, gives
  // kNew its name); true when that reported success.
  bool ReplaceOnce(bool replace) {
    Platform& platform = CurrentPlatform();
    FileHandle old = kNoFile;
    if (replace && platform.HoldExistingFile(target_, &old) != HoldResult::kHeld) return false;
    DurableReplacement next(platform, temporary_);
    if (!next.Write(kNew)) {
      if (old != kNoFile) platform.CloseFile(old);
      return false;
    }
    const bool named = replace ? next.Replace(old, target_) : next.MoveTo(target_);
    if (named) platform.CloseFile(next.Release());
    return named;
  }

  // Every call of one replacement, made to fail and then to throw in turn.
  void Sweep(bool replace) {
    long calls = 0;
    {
      if (replace) WriteFileBytes(target_, kOld);
      FaultyPlatform counting;
      counting.Arm(FaultyPlatform::Mode::kCount, 0);
      ASSERT_TRUE(ReplaceOnce(replace));
      calls = counting.calls();
    }
    ASSERT_GE(calls, 4);  // create, write, flush, rename at least
    const std::vector<std::string> only = {"state"};
    for (const FaultyPlatform::Mode mode :
         {FaultyPlatform::Mode::kFail, FaultyPlatform::Mode::kThrow}) {
      for (long n = 1; n <= calls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) +
                     (mode == FaultyPlatform::Mode::kFail ? " fails" : " throws"));
        RemoveFileIfThere(target_);
        if (replace) WriteFileBytes(target_, kOld);
        bool reported = false;
        {
          FaultyPlatform faulty;
          faulty.Arm(mode, n);
          try {
            reported = ReplaceOnce(replace);
          } catch (const std::bad_alloc&) {
            faulty.CloseWhatIsLeftOpen();
          }
          // A CloseFile never throws (releasing a handle allocates nothing).
          if (mode == FaultyPlatform::Mode::kFail) {
            ASSERT_TRUE(faulty.fired());
          }
        }
        const std::vector<std::string> names = Names();
        if (!replace && names.empty()) {
          EXPECT_FALSE(reported);
          continue;
        }
        EXPECT_EQ(names, only) << "a temporary is left, or the file is gone";
        const std::string bytes = ReadFileBytes(target_);
        if (reported) {
          EXPECT_EQ(bytes, kNew);
        } else {
          EXPECT_TRUE(bytes == kOld || bytes == kNew) << bytes;
        }
      }
    }
  }

  void RemoveFileIfThere(const std::string& path) {
    if (CurrentPlatform().StatMode(path) != -1) {
      ASSERT_TRUE(CurrentPlatform().RemoveFile(path));
    }
  }

  TempDir temp_;
  const std::string target_ = temp_ / "state";
  const std::string temporary_ = temp_ / "state.1.new";
};

TEST_F(DurableReplaceTest, AFailureAnywhereInAReplacementLeavesTheOldBytesOrTheNewAndNoTemporary) {
  Sweep(true);
}

TEST_F(DurableReplaceTest, AFailureAnywhereInANewFileLeavesItWholeOrAbsentAndNoTemporary) {
  Sweep(false);
}

TEST_F(DurableReplaceTest, AMoveNeverReplacesAFileAlreadyThere) {
  WriteFileBytes(target_, kOld);
  DurableReplacement next(CurrentPlatform(), temporary_);
  ASSERT_TRUE(next.Write(kNew));
  EXPECT_FALSE(next.MoveTo(target_));
  next.Discard();
  EXPECT_EQ(ReadFileBytes(target_), kOld);
  EXPECT_EQ(Names(), std::vector<std::string>{"state"});
}

TEST_F(DurableReplaceTest, ATemporaryNameTakenFailsTheWriteAsNotCreatedAndKeepsWhatIsThere) {
  WriteFileBytes(temporary_, "someone else's");
  DurableReplacement next(CurrentPlatform(), temporary_);
  EXPECT_FALSE(next.Write(kNew));
  EXPECT_TRUE(next.notCreated());
  EXPECT_EQ(ReadFileBytes(temporary_), "someone else's");
}

}  // namespace
