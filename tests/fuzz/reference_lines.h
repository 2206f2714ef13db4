// An independent, obviously-correct model of how the tool splits a file into
// lines and writes them back, to hold the real reader and engine against.
#pragma once

#include <string>
#include <vector>

namespace fuzz {

// Lines end at LF; a CR directly before that LF goes too; a last line
// needs no LF; no bytes left means no line.
inline std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t lf = bytes.find('\n', begin);
    if (lf == std::string::npos) {
      lines.push_back(bytes.substr(begin));
      break;
    }
    std::size_t end = lf;
    if (end > begin && bytes[end - 1] == '\r') --end;
    lines.push_back(bytes.substr(begin, end - begin));
    begin = lf + 1;
  }
  return lines;
}

// Every line followed by CR LF.
inline std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace fuzz
