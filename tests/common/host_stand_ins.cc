#include "tests/common/host_stand_ins.h"

#include <gtest/gtest.h>

#include "tests/common/stock_install.h"

void MakeHostStandIns(const TempDir& temp, HostStandIns* hosts) {
  hosts->otherVersion = temp / "other version";
  WriteStockInstall(hosts->otherVersion);
  SetCheckerVersion(hosts->otherVersion, "Ver7.0.0");
  hosts->busy = temp / "busy";
  WriteStockInstall(hosts->busy);
  ASSERT_EQ(hosts->busyRun.Begin(hosts->busy), RunJournal::Start::kFresh);
  hosts->missing = temp / "no plug-in";
  ASSERT_FALSE(PathExists(hosts->missing));
}
