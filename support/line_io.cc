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
  long_ = false;
  restUnread_ = false;
  heldCr_ = false;
  fileEnd_ = 0;
  lineBegin_ = 0;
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
  fileEnd_ += end_;
  return true;
}

void LineReader::TellConsumed(int endLength, const std::string* text) {
  if (watch_ == nullptr) return;
  ConsumedLine line;
  line.begin = lineBegin_;
  line.end = Offset();
  line.endLength = endLength;
  line.text = text;
  watch_->Consumed(line);
}

bool LineReader::ReadLine(std::string* line) {
  line->clear();
  if (restUnread_) PassRestOfLine(nullptr);
  long_ = false;
  if (!IsOpen() || failed_) return false;
  lineBegin_ = Offset();
  // Once this many bytes have come without an LF the line is long whatever
  // follows: at most one CR before the LF is dropped.
  constexpr std::size_t kGathered = kLongestHeldLine + 2;
  bool anyByte = false;
  for (;;) {
    if (begin_ == end_ && !Fill()) {
      // The last line needs no LF, and a CR at its very end is not before
      // an LF, so it stays. A read error loses the partial line.
      long_ = line->size() > kLongestHeldLine;
      if (anyByte && !failed_) TellConsumed(0, line);
      return anyByte && !failed_;
    }
    const char* start = buffer_ + begin_;
    const std::size_t room = kGathered - line->size();
    const std::size_t available = end_ - begin_ < room ? end_ - begin_ : room;
    const void* lf = std::memchr(start, '\n', available);
    if (lf == nullptr) {
      line->append(start, available);
      begin_ += available;
      anyByte = true;
      if (line->size() == kGathered) {
        long_ = true;
        restUnread_ = true;
        // This CR may stand before the LF; it waits for the byte after it.
        if (line->back() == '\r') {
          line->pop_back();
          heldCr_ = true;
        }
        return true;
      }
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
    line->append(start, length);
    begin_ += length + 1;
    // The CR may have come with the previous buffer; the line holds it.
    int endLength = 1;
    if (!line->empty() && line->back() == '\r') {
      line->pop_back();
      endLength = 2;
    }
    long_ = line->size() > kLongestHeldLine;
    TellConsumed(endLength, line);
    return true;
  }
}

void LineReader::CopyRestOfLine(LineWriter& output) {
  if (restUnread_) PassRestOfLine(&output);
  if (watch_ != nullptr) watch_->RestCopied();
  output.EndLine();
}

void LineReader::PassRestOfLine(LineWriter* output) {
  restUnread_ = false;
  for (;;) {
    if (begin_ == end_ && !Fill()) {
      // The end of the file ends the line: a CR there stands before no LF
      // and stays. After a read error the caller learns from Failed().
      if (heldCr_ && output != nullptr && !failed_) output->WritePart("\r", 1);
      heldCr_ = false;
      if (!failed_) TellConsumed(0, nullptr);
      return;
    }
    const char* start = buffer_ + begin_;
    const std::size_t available = end_ - begin_;
    const void* lf = std::memchr(start, '\n', available);
    std::size_t piece =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : available;
    begin_ += lf != nullptr ? piece + 1 : piece;
    if (heldCr_) {
      heldCr_ = false;
      // Directly before the LF the held CR goes; anywhere else it stays.
      if (lf != nullptr && piece == 0) {
        TellConsumed(2, nullptr);
        return;
      }
      if (output != nullptr) output->WritePart("\r", 1);
    }
    int endLength = 1;
    if (piece > 0 && start[piece - 1] == '\r') {
      // Before the LF it goes; at the end of the buffer the next byte
      // decides.
      --piece;
      heldCr_ = lf == nullptr;
      endLength = 2;
    }
    if (output != nullptr) output->WritePart(start, piece);
    if (lf != nullptr) {
      TellConsumed(endLength, nullptr);
      return;
    }
  }
}

void LineReader::Close() {
  if (file_ != kNoFile) {
    platform_->CloseFile(file_);
    file_ = kNoFile;
  }
  begin_ = 0;
  end_ = 0;
  long_ = false;
  restUnread_ = false;
  heldCr_ = false;
}

// --- LineWriter -------------------------------------------------------------

LineWriter::~LineWriter() {
  // A writer dropped while open was never committed: whoever needed its
  // bytes called Close and looked at the result; here they are lost anyway.
  if (IsOpen()) static_cast<void>(Close());
}

bool LineWriter::Open(const std::string& path) {
  // Opening again drops what the writer held before, as the destructor does.
  if (IsOpen()) static_cast<void>(Close());
  platform_ = &CurrentPlatform();
  used_ = 0;
  failed_ = false;
  file_ = platform_->OpenForWrite(path);
  return file_ != kNoFile;
}

bool LineWriter::Open(LineWatch& watch) {
  // Opening again drops what the writer held before, as the destructor does.
  if (IsOpen()) static_cast<void>(Close());
  used_ = 0;
  failed_ = false;
  watch_ = &watch;
  return true;
}

void LineWriter::WriteLine(const std::string& line) {
  Append(line.data(), line.size());
  Append("\r\n", 2);
}

void LineWriter::WriteLine(const char* line) {
  Append(line, std::strlen(line));
  Append("\r\n", 2);
}

void LineWriter::WritePart(const char* data, std::size_t size) { Append(data, size); }

void LineWriter::EndLine() { Append("\r\n", 2); }

void LineWriter::Append(const char* data, std::size_t size) {
  if (watch_ != nullptr) {
    watch_->Written(data, size);
    return;
  }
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
  if (watch_ != nullptr) {
    watch_ = nullptr;
    return !failed_;
  }
  Flush();
  if (!platform_->CloseFile(file_)) failed_ = true;
  file_ = kNoFile;
  return !failed_;
}

bool FileHasLine(const std::string& path, const std::string& line) {
  LineReader reader;
  if (!reader.Open(path)) return false;
  std::string current;
  while (reader.ReadLine(&current)) {
    if (current == line) return true;
  }
  return false;
}
