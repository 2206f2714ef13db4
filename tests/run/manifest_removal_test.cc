// The backup manifest and its temporaries go only as this tool's own
// names: a link at any of those names (natively a symbolic link; under Wine
// a Unix link made from the Unix side, which Wine shows as the file it
// points to, so that deleting it by its name deletes that file) stays, and
// so does the file elsewhere that it points to.
#include <gtest/gtest.h>

#include <string>

#include "run/backup/backup_manifest.h"
#include "support/diagnostic_log.h"
#include "tests/common/test_util.h"

namespace {

TEST(ManifestRemoval, ALinkAtAnyNameItRemovesLeavesTheFileElsewhere) {
  struct Case {
    const char* name;
    const char* link;  // the name made a link to the file outside; nullptr: none
    bool removed;      // RemoveManifest's answer: nothing of its names left
  };
  const std::string manifest = "tarvik-backup.manifest";
  const std::string temporary = "tarvik-backup.manifest.4242.new";
  const Case cases[] = {
      {"the manifest a link", "tarvik-backup.manifest", false},
      {"a temporary a link", "tarvik-backup.manifest.4242.new", true},
      {"no link", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string inst = dir / "inst";
    const std::string outside = dir / "outside\\precious.txt";
    WriteFileBytes(outside, "precious\r\n");
    // A temporary the tool left, which goes in every case.
    WriteFileBytes(inst + "\\tarvik-backup.manifest.77.new", "left\r\n");
    for (const std::string& name : {manifest, temporary}) {
      if (c.link != nullptr && name == c.link) {
        ASSERT_TRUE(MakeSymbolicLink(outside, inst + "\\" + name));
      } else {
        WriteFileBytes(inst + "\\" + name, "own\r\n");
      }
    }
    std::string log;
    SetLogCaptureForTesting(&log);
    const bool removed = RemoveManifest(inst);
    SetLogCaptureForTesting(nullptr);

    EXPECT_EQ(removed, c.removed) << log;
    EXPECT_EQ(ReadFileBytes(outside), "precious\r\n") << log;
    EXPECT_FALSE(PathExists(inst + "\\tarvik-backup.manifest.77.new"));
    for (const std::string& name : {manifest, temporary}) {
      const bool isTheLink = c.link != nullptr && name == c.link;
      EXPECT_EQ(PathExists(inst + "\\" + name), isTheLink) << name << "\n" << log;
    }
  }
}

}  // namespace
