// Character-by-character walking of UTF-8 text for the review pass. A byte
// that does not start a valid sequence counts as one character of its own that
// is neither a digit, a format character nor white space, so malformed text is
// carried through byte for byte.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace zimbrel::arabic_digits {

bool isFormatChar(int32_t c);    // general category Cf
bool isDecimalDigit(int32_t c);  // general category Nd

}  // namespace zimbrel::arabic_digits
