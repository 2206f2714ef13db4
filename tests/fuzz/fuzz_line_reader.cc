// The line reader and writer against the reference model, over arbitrary
// bytes placed across the reader's buffer boundary.
//
// Input: two bytes choose the length of a long first line (so the fuzzed
// bytes straddle the 64 KiB read buffer at every offset and a line longer
// than the buffer is read), the rest is the file's content after it. Every
// line is checked as the reader hands it out (a long one as its beginning)
// and copied the way the rule engine copies it, long lines in pieces.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/line_io.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/fuzz/reference_lines.h"

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "line reader invariant broken: %s\n", what);
  std::abort();
}

// Reads every line of `path` and checks it against `expected`: a line up
// to the longest held length comes whole, a longer one as a beginning of
// more than that length. With `copy` each line goes on to `copy` as the
// rule engine passes on a line no rule takes (a long one in pieces).
void ReadAndCheck(const std::string& path, const std::vector<std::string>& expected,
                  LineWriter* copy) {
  LineReader reader;
  if (!reader.Open(path)) Finding("cannot open the file just written");
  std::string line;
  std::size_t n = 0;
  for (; reader.ReadLine(&line); ++n) {
    if (n >= expected.size()) Finding("more lines than the reference split");
    const std::string& whole = expected[n];
    if (reader.IsLong() != (whole.size() > kLongestHeldLine))
      Finding("a line long or not by mistake");
    if (reader.IsLong()) {
      if (line.size() <= kLongestHeldLine || line.size() > whole.size()) {
        Finding("a long line's held beginning has the wrong length");
      }
      if (whole.compare(0, line.size(), line) != 0) Finding("a long line's beginning differs");
    } else if (line != whole) {
      Finding("a line differs from the reference split");
    }
    if (copy != nullptr) {
      if (reader.IsLong()) {
        copy->WritePart(line.data(), line.size());
        reader.CopyRestOfLine(*copy);
      } else {
        copy->WriteLine(line);
      }
    }
  }
  if (n != expected.size()) Finding("fewer lines than the reference split");
  if (reader.Failed()) Finding("a read of a plain file failed");
  std::string after;
  if (reader.ReadLine(&after)) Finding("a line came after the end of the input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t padding = (static_cast<std::size_t>(data[0]) << 8 | data[1]) + 61440;
  std::string bytes(padding, 'x');
  bytes += '\n';
  bytes.append(reinterpret_cast<const char*>(data + 2), size - 2);
  // Without the padding too, so short files and the empty file are covered.
  const bool bare = (data[0] & 0x80) != 0;
  if (bare) bytes.assign(reinterpret_cast<const char*>(data + 2), size - 2);

  const std::string in = fuzz::ScratchFolder() + "\\in.txt";
  const std::string out = fuzz::ScratchFolder() + "\\out.txt";
  if (!fuzz::WriteWhole(in, bytes)) Finding("cannot write the scratch file");

  const std::vector<std::string> expected = fuzz::SplitLines(bytes);
  // Once only reading (long lines passed over), once copying every line.
  ReadAndCheck(in, expected, nullptr);
  {
    LineWriter writer;
    if (!writer.Open(out)) Finding("cannot create the output file");
    ReadAndCheck(in, expected, &writer);
    if (!writer.Close()) Finding("closing a plain output file failed");
  }
  std::string written;
  if (!fuzz::ReadWhole(out, &written)) Finding("cannot read the output back");
  if (written != fuzz::JoinCrLf(expected)) Finding("written bytes are not the lines with CR LF");
  ReadAndCheck(out, expected, nullptr);
  return 0;
}
