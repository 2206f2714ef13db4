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
// Both classes stream through a fixed buffer, so memory does not grow with
// the size of a file, and both go through CurrentPlatform().
#pragma once

#include <cstddef>
#include <string>

#include "support/platform.h"

class LineReader {
 public:
  LineReader() = default;
  ~LineReader();  // closes the file if still open
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != kNoFile; }
  // The next line without its line end. False at the end of the input or
  // when a read fails (Failed() tells the two apart).
  bool ReadLine(std::string* line);
  bool Failed() const { return failed_; }
  void Close();

 private:
  bool Fill();

  Platform* platform_ = nullptr;
  FileHandle file_ = kNoFile;
  char buffer_[64 * 1024];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

class LineWriter {
 public:
  LineWriter() = default;
  ~LineWriter();  // closes the file if still open
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Creates or truncates the file.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != kNoFile; }
  // Writes the bytes of `line` followed by CR LF.
  void WriteLine(const std::string& line);
  void WriteLine(const char* line);
  // Writes out what is buffered and closes the file. False when any write
  // of this file or the close itself failed: the file on disk is then not
  // what was written.
  bool Close();
  bool Failed() const { return failed_; }

 private:
  void Append(const char* data, std::size_t size);
  void Flush();

  Platform* platform_ = nullptr;
  FileHandle file_ = kNoFile;
  char buffer_[64 * 1024];
  std::size_t used_ = 0;
  bool failed_ = false;
};
