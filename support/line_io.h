// Reading and writing the plug-in's text files line by line.
//
// Every configuration and marker file follows the same conventions:
//  - plain bytes: CP932 text is read, compared and written untouched;
//  - a line ends at LF; a CR directly before that LF is dropped too, a CR
//    anywhere else stays in the line; the last line needs no LF; reading
//    yields no line once no byte is left;
//  - every written line gets CR LF;
//  - a written file is created or truncated, never appended to.
//
// Both classes stream through a fixed buffer, and a line is never held
// whole once it is longer than kLongestHeldLine: memory stays the same
// whatever the size of a file or of one of its lines. Both go through
// CurrentPlatform().
#pragma once

#include <cstddef>
#include <string>

#include "support/platform.h"

// Longer than every line a rule compares with (its trigger line and the
// lines its action expects). A line longer than this can never equal one
// of them, so the reader hands out only its first bytes and streams the
// rest; a rule never starts with such a line.
constexpr std::size_t kLongestHeldLine = 1024;

class LineWriter;

// A line as a reader consumed it, told to a LineWatch once all of its bytes
// are read: where it stands in the file and how it ended.
struct ConsumedLine {
  unsigned long long begin = 0;  // offset of its first byte in the file
  unsigned long long end = 0;    // offset after its line end
  int endLength = 0;             // 2 CR LF, 1 a bare LF, 0 the end of the file
  // The line without its line end, when the reader handed it out whole
  // (nullptr for a long line, of which only the beginning was handed out).
  const std::string* text = nullptr;
};

// Watches a rewrite without a file to write: a LineReader tells it each line
// it consumed, and a LineWriter opened on it hands it the bytes it would
// write. A preview of a rewrite compares the two as they come.
class LineWatch {
 public:
  virtual ~LineWatch() = default;
  virtual void Consumed(const ConsumedLine& line) = 0;
  // The rest of the line last consumed went to the writer as it was
  // (LineReader::CopyRestOfLine); only its line end follows.
  virtual void RestCopied() = 0;
  virtual void Written(const char* data, std::size_t size) = 0;
};

class LineReader {
 public:
  LineReader() = default;
  ~LineReader();  // closes the file if still open
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  [[nodiscard]] bool Open(const std::string& path);
  bool IsOpen() const { return file_ != kNoFile; }
  // The next line without its line end. False at the end of the input or
  // when a read fails (Failed() tells the two apart).
  //
  // A line of more than kLongestHeldLine bytes is long (IsLong()): `line`
  // then holds only its beginning, more than kLongestHeldLine bytes of it,
  // and the rest stays in the file: CopyRestOfLine() writes it out, and the
  // next ReadLine() passes over it (a consumed line is gone either way).
  bool ReadLine(std::string* line);
  // Whether the line last read is long, `line` holding only its beginning.
  bool IsLong() const { return long_; }
  // Writes what ReadLine() did not hand out of a long line (nothing for any
  // other line) to `output`, in pieces as it streams from the file, and ends
  // the line with CR LF. The caller has written the held beginning before.
  void CopyRestOfLine(LineWriter& output);
  bool Failed() const { return failed_; }
  void Close();
  // Tells `watch` of every line from here on (nullptr: nobody).
  void Watch(LineWatch* watch) { watch_ = watch; }

 private:
  bool Fill();
  // The file offset of the next byte not yet consumed.
  unsigned long long Offset() const { return fileEnd_ - (end_ - begin_); }
  void TellConsumed(int endLength, const std::string* text);
  // Reads the rest of a long line up to and with its LF, writing it to
  // `output` unless that is null.
  void PassRestOfLine(LineWriter* output);

  Platform* platform_ = nullptr;
  FileHandle file_ = kNoFile;
  char buffer_[64 * 1024];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
  bool long_ = false;
  // The rest of the long line last read is still in the file.
  bool restUnread_ = false;
  // A CR of a long line not yet written: dropped if the LF follows it.
  bool heldCr_ = false;
  // Bytes read from the file so far, and where the line last read began.
  unsigned long long fileEnd_ = 0;
  unsigned long long lineBegin_ = 0;
  LineWatch* watch_ = nullptr;
};

class LineWriter {
 public:
  LineWriter() = default;
  ~LineWriter();  // closes the file if still open
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Creates or truncates the file.
  [[nodiscard]] bool Open(const std::string& path);
  // Writes no file: every byte goes to `watch` as it is written.
  [[nodiscard]] bool Open(LineWatch& watch);
  bool IsOpen() const { return file_ != kNoFile || watch_ != nullptr; }
  // Writes the bytes of `line` followed by CR LF.
  void WriteLine(const std::string& line);
  void WriteLine(const char* line);
  // A line written in pieces: its bytes as they come, then EndLine().
  void WritePart(const char* data, std::size_t size);
  void EndLine();
  // Writes out what is buffered and closes the file. False when any write
  // of this file or the close itself failed: the file on disk is then not
  // what was written.
  [[nodiscard]] bool Close();
  bool Failed() const { return failed_; }

 private:
  void Append(const char* data, std::size_t size);
  void Flush();

  Platform* platform_ = nullptr;
  FileHandle file_ = kNoFile;
  char buffer_[64 * 1024];
  std::size_t used_ = 0;
  bool failed_ = false;
  LineWatch* watch_ = nullptr;
};

// Whether the file at `path` holds `line` as one of its lines (read through
// LineReader, so a line of any length); false when it cannot be read to the
// end without finding it.
[[nodiscard]] bool FileHasLine(const std::string& path, const std::string& line);
