#include "base/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <system_error>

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

std::string_view trimAscii(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  std::size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

std::optional<int64_t> parseWholeNumber(std::string_view text) {
  // from_chars takes a leading "-" but no "+"; a "+" followed by "-" must not
  // pass as a negative number.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace zimbrel
