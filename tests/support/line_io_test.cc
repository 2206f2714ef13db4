// Reading and writing configuration files line by line: where a line ends,
// what happens to CR, lines longer than the buffer, and failures that must
// never pass as a complete file.
#include "support/line_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/platform.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/test_util.h"

namespace {

// The real platform with reads cut into small pieces (as a pipe or a
// network share may deliver them) and one read, write or close made to fail.
class ChoppyPlatform final : public ForwardingPlatform {
 public:
  ChoppyPlatform() : ForwardingPlatform(Scope::kCurrent) {}

  std::size_t readChunk = 0;  // 0: as much as asked for
  int failReadAt = 0;         // 1-based ReadSome call that fails; 0: none
  int failWriteAt = 0;        // 1-based WriteAll call that fails; 0: none
  bool failClose = false;
  int reads = 0;
  int writes = 0;

  long long ReadSome(FileHandle file, char* buffer, std::size_t size) override {
    if (++reads == failReadAt) return -1;
    if (readChunk != 0 && size > readChunk) size = readChunk;
    return ForwardingPlatform::ReadSome(file, buffer, size);
  }
  bool WriteAll(FileHandle file, const char* data, std::size_t size) override {
    if (++writes == failWriteAt) {
      // A full disk: half of it got there.
      ForwardingPlatform::WriteAll(file, data, size / 2);
      return false;
    }
    return ForwardingPlatform::WriteAll(file, data, size);
  }
  bool CloseFile(FileHandle file) override {
    const bool closed = ForwardingPlatform::CloseFile(file);
    return closed && !failClose;
  }
};

class LineIoTest : public ::testing::Test {
 protected:
  // Every line of the file, whole: a long one is put together from the
  // beginning the reader holds and the rest it copies out.
  std::vector<std::string> ReadAll(const std::string& path, bool* failed) {
    std::vector<std::string> lines;
    LineReader reader;
    EXPECT_TRUE(reader.Open(path));
    std::string line;
    while (reader.ReadLine(&line)) {
      if (!reader.IsLong()) {
        EXPECT_LE(line.size(), kLongestHeldLine);
        lines.push_back(line);
        continue;
      }
      EXPECT_GT(line.size(), kLongestHeldLine);
      EXPECT_LE(line.size(), kLongestHeldLine + 2);
      const std::string rest = CopiedRest(reader);
      EXPECT_EQ("\r\n", rest.substr(rest.size() < 2 ? 0 : rest.size() - 2));
      lines.push_back(line + rest.substr(0, rest.size() < 2 ? 0 : rest.size() - 2));
    }
    *failed = reader.Failed();
    return lines;
  }

  // What CopyRestOfLine writes, its CR LF included.
  std::string CopiedRest(LineReader& reader) {
    LineWriter rest;
    EXPECT_TRUE(rest.Open(dir_ / "rest.txt"));
    reader.CopyRestOfLine(rest);
    EXPECT_TRUE(rest.Close());
    return ReadFileBytes(dir_ / "rest.txt");
  }

  TempDir dir_;
  ChoppyPlatform platform_;
};

using Lines = std::vector<std::string>;

TEST_F(LineIoTest, ReaderSplitsAtLfAndDropsOnlyTheCrBeforeIt) {
  const std::string longLine(70000, 'L');            // longer than the reader's buffer
  const std::string atBoundary(64 * 1024 - 1, 'B');  // CR last in the buffer, LF next
  const std::string held(kLongestHeldLine, 'H');
  std::string cp932Line;
  while (cp932Line.size() < 3 * kLongestHeldLine) cp932Line += "\x83\x5C\x95\x5C\r";
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"bare LF", "one\ntwo\n", {"one", "two"}},
      {"mixed", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
      {"CR CR LF keeps one CR", "one\r\r\ntwo\r\n", {"one\r", "two"}},
      {"lone CR inside a line", "a\rb\r\n", {"a\rb"}},
      {"lone CR at the very end", "one\r\ntwo\r", {"one", "two\r"}},
      {"no final LF", "one\r\ntwo", {"one", "two"}},
      {"empty file", "", {}},
      {"one empty line", "\r\n", {""}},
      {"empty lines kept", "\n\r\n\nx", {"", "", "", "x"}},
      {"CP932 bytes untouched",
       "\x83\x5C\x83\x74\x83\x67\r\n\x95\x5C\n",
       {"\x83\x5C\x83\x74\x83\x67", "\x95\x5C"}},
      {"NUL and high bytes", std::string("a\0b\xFF\r\n", 6), {std::string("a\0b\xFF", 4)}},
      {"line longer than the buffer", longLine + "\r\nnext\r\n", {longLine, "next"}},
      {"CR and LF in different reads", atBoundary + "\r\nnext", {atBoundary, "next"}},
      // Around the longest line held whole; `held` bytes are what the reader
      // gathers before it knows that a line is long.
      {"longest held line", held + "\r\nnext", {held, "next"}},
      {"one byte more, then CR LF", held + "x\r\nnext", {held + "x", "next"}},
      {"one byte more at the end", held + "x", {held + "x"}},
      {"CR of the held line's end stays", held + "\r", {held + "\r"}},
      {"CR after the gathered bytes, then LF", held + "xy\r\nnext", {held + "xy", "next"}},
      {"CR last of the gathered bytes, then LF", held + "x\r\nz", {held + "x", "z"}},
      {"CR last of the gathered bytes, then more", held + "x\ry\r\n", {held + "x\ry"}},
      {"CR last of the gathered bytes, then the end", held + "x\r", {held + "x\r"}},
      {"CR CR LF in a long line", held + "xy\r\r\nz", {held + "xy\r", "z"}},
      {"CR runs in a long line", held + "xy\r\r\r\r", {held + "xy\r\r\r\r"}},
      {"long lines one after another",
       longLine + "\n" + longLine + "\r\n\r\n",
       {longLine, longLine, ""}},
      {"long CP932 line", cp932Line + "\r\n", {cp932Line}},
  };
  for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    platform_.readChunk = chunk;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
      WriteFileBytes(dir_ / "in.dfa", c.bytes);
      bool failed = true;
      EXPECT_EQ(c.lines, ReadAll(dir_ / "in.dfa", &failed));
      EXPECT_FALSE(failed);
    }
  }
}

TEST_F(LineIoTest, ALongLineIsHeldOnlyByItsBeginningAndPassedOverWhenNotCopied) {
  const std::string huge(3 * 64 * 1024 + 5, 'L');
  WriteFileBytes(dir_ / "in.dfa", "# # # 400\r\n" + huge + "\r\n" + huge + "\r\nlast");
  LineReader reader;
  ASSERT_TRUE(reader.Open(dir_ / "in.dfa"));
  std::string line;
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_FALSE(reader.IsLong());
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_TRUE(reader.IsLong());
  EXPECT_EQ(huge.substr(0, line.size()), line);
  EXPECT_EQ(kLongestHeldLine + 2, line.size());
  // Not copied: the next read starts after the line's LF.
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_TRUE(reader.IsLong());
  EXPECT_EQ(huge.size() + 2 - line.size(), CopiedRest(reader).size());
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ("last", line);
  EXPECT_FALSE(reader.IsLong());
  EXPECT_FALSE(reader.ReadLine(&line));
  EXPECT_FALSE(reader.Failed());
}

TEST_F(LineIoTest, AFailedReadInTheRestOfALongLineShowsAsFailed) {
  for (const bool copied : {true, false}) {
    SCOPED_TRACE(copied ? "copied" : "passed over");
    WriteFileBytes(dir_ / "in.dfa", std::string(200000, 'L') + "\r\nnext\r\n");
    platform_.reads = 0;
    platform_.failReadAt = 2;
    LineReader reader;
    ASSERT_TRUE(reader.Open(dir_ / "in.dfa"));
    std::string line;
    ASSERT_TRUE(reader.ReadLine(&line));
    ASSERT_TRUE(reader.IsLong());
    if (copied) CopiedRest(reader);
    EXPECT_FALSE(reader.ReadLine(&line));
    EXPECT_TRUE(reader.Failed());
  }
}

TEST_F(LineIoTest, AFailedReadEndsReadingWithoutAPartialLine) {
  WriteFileBytes(dir_ / "in.dfa", "one\r\ntwo\r\nthree\r\n");
  platform_.readChunk = 7;  // "one\r\ntw", then the read fails
  platform_.failReadAt = 2;
  bool failed = false;
  EXPECT_EQ(Lines{"one"}, ReadAll(dir_ / "in.dfa", &failed));
  EXPECT_TRUE(failed);
}

TEST_F(LineIoTest, ReaderOpenFailsForAMissingFile) {
  LineReader reader;
  EXPECT_FALSE(reader.Open(dir_ / "absent.dfa"));
  EXPECT_FALSE(reader.IsOpen());
  std::string line = "stale";
  EXPECT_FALSE(reader.ReadLine(&line));
  EXPECT_EQ("", line);
}

TEST_F(LineIoTest, WriterEndsEveryLineWithCrLfAndTruncates) {
  WriteFileBytes(dir_ / "out.ini", std::string(100, 'o'));  // longer than what follows
  const std::string big(70000, 'x');                        // more than the writer's buffer
  LineWriter writer;
  ASSERT_TRUE(writer.Open(dir_ / "out.ini"));
  writer.WriteLine("[Polyvance]");
  writer.WriteLine(std::string(""));
  writer.WriteLine(std::string("\x8D\x5C\x90\xAC\0z", 6));
  writer.WriteLine(big);
  writer.WriteLine("end\r");
  EXPECT_TRUE(writer.Close());
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(
      "[Polyvance]\r\n\r\n" + std::string("\x8D\x5C\x90\xAC\0z\r\n", 8) + big + "\r\nend\r\r\n",
      ReadFileBytes(dir_ / "out.ini"));
}

TEST_F(LineIoTest, WriterDestructorWritesWhatIsBuffered) {
  {
    LineWriter writer;
    ASSERT_TRUE(writer.Open(dir_ / "StdVer"));
    writer.WriteLine("Ver6.0.0");
  }
  EXPECT_EQ("Ver6.0.0\r\n", ReadFileBytes(dir_ / "StdVer"));
}

TEST_F(LineIoTest, AnyFailedWriteOrCloseMakesCloseFail) {
  const std::string big(100000, 'x');  // the first write happens before Close
  struct Case {
    const char* name;
    std::string line;
    int failWriteAt;
    bool failClose;
  };
  for (const Case& c :
       {Case{"last write, at Close", "short", 1, false}, Case{"first of two writes", big, 1, false},
        Case{"second of two writes", big, 2, false}, Case{"the close itself", "short", 0, true}}) {
    SCOPED_TRACE(c.name);
    platform_.writes = 0;
    platform_.failWriteAt = c.failWriteAt;
    platform_.failClose = c.failClose;
    LineWriter writer;
    ASSERT_TRUE(writer.Open(dir_ / "out.dfa"));
    writer.WriteLine(c.line);
    writer.WriteLine("after");
    EXPECT_FALSE(writer.Close());
    EXPECT_TRUE(writer.Failed());
    EXPECT_FALSE(writer.IsOpen());
    if (c.failWriteAt != 0) {
      // The file is short of what was written: the failure was real.
      EXPECT_GT(c.line.size() + 9, ReadFileBytes(dir_ / "out.dfa").size());
    }
  }
}

TEST_F(LineIoTest, WriterRefusesWhatItCannotOpen) {
  MakeDirs(dir_ / "folder");
  LineWriter writer;
  EXPECT_FALSE(writer.Open(dir_ / "folder"));
  EXPECT_FALSE(writer.Open(dir_ / "absent\\out.dfa"));
  writer.WriteLine("lost");
  EXPECT_FALSE(writer.Close());
  EXPECT_EQ(-1, CurrentPlatform().StatMode(dir_ / "absent\\out.dfa"));
}

}  // namespace
