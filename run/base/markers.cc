#include "run/base/markers.h"

#include <climits>

#include "support/platform.h"

namespace {

struct NdrCheck {
  const char* id;
  const char* item;
  const char* tol;
};

// The client's check switches and tolerances (mm; degrees for the two
// non-tangent checks; -1 where a check has no threshold).
const NdrCheck kNdrChecks[] = {
    {"05", "0", "0"},
    {"07", "0", "0"},
    {"08", "0", "0"},
    {"09", "0", "0"},
    {"11", "0", "0"},
    {"12", "0", "0"},
    {"14", "0", "0"},
    {"15", "0", "0"},
    {"16", "0", "0"},
    {"17", "0", "0"},
    {"21", "0", "0"},
    {"26", "0", "0"},
    {"curvegap", "1", "0.01"},
    {"edgefacegap", "1", "0.01"},
    {"embeddedfaces", "1", "0.01"},
    {"facegap", "1", "0.01"},
    {"inconsistentedgeinloop", "1", "-1"},
    {"narrowface", "1", "0.01"},
    {"narrowpatch", "1", "0.005"},
    {"nontangentpatches", "1", "3"},
    {"nontangentsegments", "1", "3"},
    {"overusededge", "1", "-1"},
    {"selfintersectingcurve", "1", "0.01"},
    {"selfintersectingloop", "1", "0.01"},
    {"selfintersectingsurface", "1", "0.01"},
    {"tinycurve", "1", "0.01"},
    {"tinysegment", "1", "0.005"},
};

}  // namespace

std::vector<std::string> NdrMarkerLines() {
  std::vector<std::string> lines;
  for (const NdrCheck& check : kNdrChecks) {
    lines.push_back(std::string("item|") + check.id + "|" + check.item);
    lines.push_back(std::string("tol|") + check.id + "|" + check.tol);
  }
  return lines;
}

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The switch's value read the way strtol reads a decimal number: leading
// blanks, an optional sign, the digits up to the first other character; no
// digits count as 0 and a number too large for an int counts by its sign.
bool SwitchIsOn(const std::string& value) {
  std::size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  long long number = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    number = number * 10 + (value[i] - '0');
    if (number > INT_MAX) break;  // only the sign matters from here on
  }
  return !negative && number > 0;
}

}  // namespace

std::string StdVerMarkerBytes() { return std::string(TARVIK_STD_VER) + "\r\n"; }

std::string NdrMarkerBytes() {
  std::string bytes;
  for (const std::string& line : NdrMarkerLines()) bytes += line + "\r\n";
  return bytes;
}

bool PassSkipped(const Language& language) {
  std::string strSkip;
  return language.skipSwitch != nullptr &&
         CurrentPlatform().GetEnv(language.skipSwitch, &strSkip) && SwitchIsOn(strSkip);
}
