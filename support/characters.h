// The one walk over the characters of a narrow string of the ANSI code page
// (CP932 on the tool's systems).
//
// A lead byte and the byte after it are one character, so the second byte
// of a double-byte character is never read on its own: in ソ (83 5C), 表
// (95 5C) and 構 (8D 5C) it is 0x5C, the code of the backslash, and taking
// it for a separator would cut a name in two. A lead byte at the very end of
// the text has no second byte and stands as a character of its own.
//
// Every scan of a path for a separator goes through these functions; the
// code page's lead bytes come from the platform given.
#pragma once

#include <cstddef>
#include <string>

#include "support/platform.h"

// One past the last byte of the character that begins at `begin` (which
// must be below text.size()).
std::size_t CharacterEnd(Platform& platform, const std::string& text, std::size_t begin);

// Where the last character of `text` begins; text.size() when it is empty.
std::size_t LastCharacterStart(Platform& platform, const std::string& text);

// How many characters `text` holds (the system's path limit counts these).
std::size_t CharacterCount(Platform& platform, const std::string& text);

// True when the character at `begin` is a single-byte '\' or '/'.
bool IsSeparatorAt(Platform& platform, const std::string& text, std::size_t begin);

// Where the last separator ('\' or '/') of `text` stands, or npos.
std::size_t LastSeparator(Platform& platform, const std::string& text);
