// Install folders that stand for the hosts a deployment command meets
// besides a stock one, for the tests of the deployment scripts: the
// plug-in in another version, a folder busy with another run, and no
// plug-in at all.
#pragma once

#include <string>

#include "run/state/run_journal.h"
#include "tests/common/test_util.h"

struct HostStandIns {
  std::string otherVersion;  // a stock folder whose checker says Ver7.0.0
  std::string busy;          // a stock folder whose journal `busyRun` holds
  std::string missing;       // a name with nothing there
  RunJournal busyRun;        // held until the test finishes it
};

// Makes them below `temp` ("other version", "busy", "no plug-in"). Call
// it inside ASSERT_NO_FATAL_FAILURE: it fails when the busy folder's
// journal cannot be taken.
void MakeHostStandIns(const TempDir& temp, HostStandIns* hosts);
