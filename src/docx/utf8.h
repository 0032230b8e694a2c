// UTF-8 walking shared by the writer's text functions (internal to docx).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zimbrel::docx_detail {

// The code point that starts at byte `i` of `s` (i < s.size()), with its length
// in bytes in `len`. A byte that does not begin a valid UTF-8 sequence gives -1
// with `len` 1, so that every bad byte is met on its own.
int32_t decodeAt(std::string_view s, std::size_t i, std::size_t& len);

// Appends code point `c` (a valid scalar value) to `out` as UTF-8.
void appendUtf8(std::string& out, int32_t c);

// `s` without Unicode white space at either end.
std::string_view trimSpace(std::string_view s);

}  // namespace zimbrel::docx_detail
