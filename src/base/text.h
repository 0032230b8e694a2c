// Text helpers every subsystem shares: walking UTF-8, trimming white space,
// reading whole numbers. Pure functions, thread-safe, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zimbrel {

// One character of a UTF-8 text. A byte that does not start a valid sequence
// is a character of its own with a negative value and size 1, so that every
// bad byte is met on its own and malformed text can be carried through byte
// for byte.
struct CodePoint {
  int32_t value = -1;
  std::size_t size = 1;
};

// The character that starts at byte `at` (< text.size()) of `text`. Works on
// texts of any length.
CodePoint codePointAt(std::string_view text, std::size_t at);

// True for a character with the Unicode White_Space property; false for a
// malformed byte (negative value).
bool isWhiteSpace(int32_t c);

// `text` without Unicode white space at either end.
std::string_view trimWhiteSpace(std::string_view text);

// `text` without the ASCII blanks " \t\r\n\v\f" at either end.
std::string_view trimAscii(std::string_view text);

// `text` with every line end as one line feed: a carriage return and line
// feed pair, or a lone carriage return, becomes "\n". Tools write the line
// ends of the system they run on; the outputs choose their own.
std::string lineFeedsOnly(std::string_view text);

// `line` split at tabs into at most `maxFields` fields (`maxFields` >= 1); the
// last field keeps any further tabs. A word table's row is read this way.
std::vector<std::string_view> splitTabs(std::string_view line, std::size_t maxFields);

// The whole of `text` read as a decimal integer: an optional "+" or "-", then
// one or more digits, nothing before or after. Empty when the text is anything
// else or the value does not fit.
std::optional<int64_t> parseWholeNumber(std::string_view text);

}  // namespace zimbrel
