/*
 * Wraps an argument in double quotes in one pass, holding back each run of backslashes until the
 * next character or the end shows whether it must be doubled.
 */
#include "tests/common/command_line_quote.h"

#include <cstddef>

namespace {

// The quoting concerns only '\' and '"', the same in both forms.
template <typename Text>
Text Quote(const Text& arg) {
  using Char = typename Text::value_type;
  Text quoted(1, Char('"'));
  std::size_t backslashes = 0;
  for (Char c : arg) {
    if (c == Char('\\')) {
      ++backslashes;
      continue;
    }
    if (c == Char('"')) {
      // One backslash before a quote becomes three: two for itself, one to escape the quote.
      quoted.append(backslashes * 2 + 1, Char('\\'));
    } else {
      quoted.append(backslashes, Char('\\'));
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, Char('\\'));
  quoted += Char('"');
  return quoted;
}

}  // namespace

std::string QuoteArgument(const std::string& arg) { return Quote(arg); }

std::wstring QuoteArgument(const std::wstring& arg) { return Quote(arg); }
