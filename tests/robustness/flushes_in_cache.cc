// The sweeps of this program end a process, never the machine: the system's
// cache outlives every crash, kill and failure they make, so whether a file
// was flushed changes nothing they look at. Flushing at every one of their
// thousands of runs would cost most of their time, so here the flushes stop
// at the system's cache. The platforms in front still see and count every
// flush, and can make one fail; that the flushes come where a power cut
// needs them is shown by the run tests, on the real disk.
#include <gtest/gtest.h>

#include <memory>

#include "tests/common/forwarding_platform.h"

namespace {

class FlushesInCache final : public ForwardingPlatform {
 public:
  FlushesInCache() : ForwardingPlatform(Scope::kCurrent) {}
  bool FlushFile(FileHandle file) override { return file != kNoFile; }
};

class FlushesInCacheEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { platform_ = std::make_unique<FlushesInCache>(); }
  void TearDown() override { platform_.reset(); }

 private:
  std::unique_ptr<FlushesInCache> platform_;
};

::testing::Environment* const kFlushesInCache =
    ::testing::AddGlobalTestEnvironment(new FlushesInCacheEnvironment);

}  // namespace
