#include "base/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace zimbrel {

CodePoint codePointAt(std::string_view text, std::size_t at) {
  // ICU counts in 32-bit offsets: a window of at most four bytes from `at`
  // keeps them small whatever the length of the text.
  const auto* p = reinterpret_cast<const uint8_t*>(text.data() + at);
  const auto n = static_cast<int32_t>(std::min<std::size_t>(4, text.size() - at));
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(p, i, n, c);
  if (c < 0) return {};
  return {c, static_cast<std::size_t>(i)};
}

bool isWhiteSpace(int32_t c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

std::string_view trimWhiteSpace(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = codePointAt(text, at);
    if (!isWhiteSpace(cp.value)) {
      if (begin == text.size()) begin = at;
      end = at + cp.size;
    }
    at += cp.size;
  }
  if (begin == text.size()) return {};
  return text.substr(begin, end - begin);
}

}  // namespace zimbrel
