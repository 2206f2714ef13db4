// The line reader and writer against the reference model, over arbitrary
// bytes placed across the reader's buffer boundary.
//
// Input: two bytes choose the length of a long first line (so the fuzzed
// bytes straddle the 64 KiB read buffer at every offset and a line longer
// than the buffer is read), the rest is the file's content after it.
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

std::vector<std::string> ReadAllLines(const std::string& path) {
  LineReader reader;
  if (!reader.Open(path)) Finding("cannot open the file just written");
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(&line)) lines.push_back(line);
  if (reader.Failed()) Finding("a read of a plain file failed");
  std::string after;
  if (reader.ReadLine(&after)) Finding("a line came after the end of the input");
  return lines;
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
  const std::vector<std::string> lines = ReadAllLines(in);
  if (lines != expected) Finding("lines differ from the reference split");

  {
    LineWriter writer;
    if (!writer.Open(out)) Finding("cannot create the output file");
    for (const std::string& line : lines) writer.WriteLine(line);
    if (!writer.Close()) Finding("closing a plain output file failed");
  }
  std::string written;
  if (!fuzz::ReadWhole(out, &written)) Finding("cannot read the output back");
  if (written != fuzz::JoinCrLf(expected)) Finding("written bytes are not the lines with CR LF");
  if (ReadAllLines(out) != expected) Finding("written lines do not read back the same");
  return 0;
}
