// Measures of page texts by Unicode white space.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "pipeline/page.h"

namespace zimbrel::pipeline {
namespace {

// The character at byte `i`: whether it is white space, and its length
// (1 for a byte that does not start valid UTF-8).
bool spaceAt(std::string_view s, std::size_t i, std::size_t& len) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t at = static_cast<int32_t>(i);
  const auto end = static_cast<int32_t>(s.size() - i > 4 ? i + 4 : s.size());
  UChar32 c = 0;
  U8_NEXT(p, at, end, c);
  if (c < 0) {
    len = 1;
    return false;
  }
  len = static_cast<std::size_t>(at) - i;
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

}  // namespace

std::size_t trimmedSize(std::string_view text) {
  std::size_t first = text.size();
  std::size_t end = 0;
  std::size_t len = 0;
  for (std::size_t i = 0; i < text.size(); i += len) {
    if (spaceAt(text, i, len)) continue;
    if (first == text.size()) first = i;
    end = i + len;
  }
  return first == text.size() ? 0 : end - first;
}

int64_t countNonSpace(std::string_view text) {
  int64_t n = 0;
  std::size_t len = 0;
  for (std::size_t i = 0; i < text.size(); i += len) {
    if (!spaceAt(text, i, len)) ++n;
  }
  return n;
}

}  // namespace zimbrel::pipeline
