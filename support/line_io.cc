#include "support/line_io.h"

#include <cstring>

// --- LineReader -------------------------------------------------------------

LineReader::~LineReader() { Close(); }

bool LineReader::Open(const std::string& path) {
  Close();
  platform_ = &CurrentPlatform();
  begin_ = 0;
  end_ = 0;
  atEnd_ = false;
  failed_ = false;
  file_ = platform_->OpenForRead(path);
  return file_ != kNoFile;
}

bool LineReader::Fill() {
  if (atEnd_ || failed_) return false;
  const long long got = platform_->ReadSome(file_, buffer_, sizeof buffer_);
  if (got < 0 || static_cast<unsigned long long>(got) > sizeof buffer_) {
    // Whatever follows is unknown: a line cut here must not pass as whole.
    failed_ = true;
    return false;
  }
  if (got == 0) {
    atEnd_ = true;
    return false;
  }
  begin_ = 0;
  end_ = static_cast<std::size_t>(got);
  return true;
}

bool LineReader::ReadLine(std::string* line) {
  line->clear();
  if (!IsOpen() || failed_) return false;
  bool anyByte = false;
  for (;;) {
    if (begin_ == end_ && !Fill()) {
      // The last line needs no LF, and a CR at its very end is not before
      // an LF, so it stays. A read error loses the partial line.
      return anyByte && !failed_;
    }
    const char* start = buffer_ + begin_;
    const std::size_t available = end_ - begin_;
    const void* lf = std::memchr(start, '\n', available);
    if (lf == nullptr) {
      line->append(start, available);
      begin_ = end_;
      anyByte = true;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
    line->append(start, length);
    begin_ += length + 1;
    // The CR may have come with the previous buffer; the line holds it.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
  }
}

void LineReader::Close() {
  if (file_ != kNoFile) {
    platform_->CloseFile(file_);
    file_ = kNoFile;
  }
  begin_ = 0;
  end_ = 0;
}

// --- LineWriter -------------------------------------------------------------

LineWriter::~LineWriter() {
  if (IsOpen()) Close();
}

bool LineWriter::Open(const std::string& path) {
  if (IsOpen()) Close();
  platform_ = &CurrentPlatform();
  used_ = 0;
  failed_ = false;
  file_ = platform_->OpenForWrite(path);
  return file_ != kNoFile;
}

void LineWriter::WriteLine(const std::string& line) {
  Append(line.data(), line.size());
  Append("\r\n", 2);
}

void LineWriter::WriteLine(const char* line) {
  Append(line, std::strlen(line));
  Append("\r\n", 2);
}

void LineWriter::Append(const char* data, std::size_t size) {
  if (!IsOpen()) {
    failed_ = true;
    return;
  }
  while (size > 0 && !failed_) {
    const std::size_t room = sizeof buffer_ - used_;
    const std::size_t chunk = size < room ? size : room;
    std::memcpy(buffer_ + used_, data, chunk);
    used_ += chunk;
    data += chunk;
    size -= chunk;
    if (used_ == sizeof buffer_) Flush();
  }
}

void LineWriter::Flush() {
  // After one failed write the file is wrong whatever follows; later bytes
  // are dropped rather than written after a gap.
  if (used_ > 0 && !failed_ && !platform_->WriteAll(file_, buffer_, used_)) {
    failed_ = true;
  }
  used_ = 0;
}

bool LineWriter::Close() {
  if (!IsOpen()) return false;
  Flush();
  if (!platform_->CloseFile(file_)) failed_ = true;
  file_ = kNoFile;
  return !failed_;
}
