/*
 * Reads and writes UTF-8 one code point at a time through ICU's macros, with trimSpace walking the
 * text by decodeAt so that it cuts only between whole characters.
 */
#include "docx/utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace zimbrel::docx_detail {

int32_t decodeAt(std::string_view s, std::size_t i, std::size_t& len) {
  // A window of at most four bytes keeps ICU's 32-bit offsets safe whatever
  // the length of the text.
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + i);
  const auto n = static_cast<int32_t>(std::min<std::size_t>(4, s.size() - i));
  int32_t j = 0;
  UChar32 c = 0;
  U8_NEXT(p, j, n, c);
  if (c < 0) {
    // The macro may have moved j over several bytes of a broken sequence, so j is not used: for E2
    // 82 41 the next call starts at 82.
    len = 1;
    return -1;
  }
  len = static_cast<std::size_t>(j);
  return c;
}

void appendUtf8(std::string& out, int32_t c) {
  uint8_t buf[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool bad = false;
  U8_APPEND(buf, n, U8_MAX_LENGTH, c, bad);
  // A surrogate or a value above U+10FFFF sets `bad`, and `out` stays as it was.
  if (!bad) out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string_view trimSpace(std::string_view s) {
  std::size_t first = s.size();
  std::size_t end = 0;
  std::size_t len = 0;
  for (std::size_t i = 0; i < s.size(); i += len) {
    int32_t c = decodeAt(s, i, len);
    // An invalid byte is not white space, so it stops the trimming like a letter.
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) continue;
    if (first == s.size()) first = i;
    // Moves past each character kept so far, so inner blanks survive: " a b " gives first 1 and
    // end 4, hence "a b". The result is a view into `s`.
    end = i + len;
  }
  if (first == s.size()) return {};
  return s.substr(first, end - first);
}

}  // namespace zimbrel::docx_detail
