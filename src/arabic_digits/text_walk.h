// Character-by-character walking of UTF-8 text for the review pass. A byte
// that does not start a valid sequence counts as one character of its own that
// is neither a digit, a format character nor white space, so malformed text is
// carried through byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zimbrel::arabic_digits {

struct CodePoint {
  int32_t value = -1;  // negative for a malformed byte
  std::size_t size = 1;
};

// The character that starts at byte `at` (< text.size()) of `text`.
CodePoint codePointAt(std::string_view text, std::size_t at);

bool isFormatChar(int32_t c);      // general category Cf
bool isWhiteSpaceChar(int32_t c);  // the White_Space property
bool isDecimalDigit(int32_t c);    // general category Nd

// `text` without Unicode white space at either end.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace zimbrel::arabic_digits
