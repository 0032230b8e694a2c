// The shared text helpers: UTF-8 walking, both trims, whole numbers.
#include "base/text.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zimbrel {
namespace {

// `at` and `size` count bytes, not characters. A `value` of -1 marks a malformed byte.
struct CodePointCase {
  const char* name;
  std::string text;
  std::size_t at;
  int32_t value;
  std::size_t size;
};

TEST(CodePointAt, DecodesOneCharacterOrOneBadByte) {
  // Two bytes C3 A9 give (3 << 6) + 0x29 = 0xE9. Malformed input has size 1 even when more bytes
  // belong to the broken sequence, so a caller stepping by size gets past it and can pick up the
  // next valid character. Some literals are split because a hex escape would otherwise swallow a
  // following "a" as another hex digit.
  const std::vector<CodePointCase> cases = {
      {"ASCII", "abc", 1, 'b', 1},
      {"two bytes", "\xC3\xA9t\xC3\xA9", 0, 0xE9, 2},
      {"three bytes", "x\xE2\x80\x83", 1, 0x2003, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0, 0x1F600, 4},
      {"Arabic letter", "\xD8\xB3", 0, 0x633, 2},
      {"stray continuation byte",
       "\x80"
       "a",
       0, -1, 1},
      {"lead byte without its tail", "\xC3", 0, -1, 1},
      {"cut short by the end of the text", "ab\xE2\x80", 2, -1, 1},
      {"overlong form", "\xC0\xAF", 0, -1, 1},
      {"encoded surrogate", "\xED\xA0\x80", 0, -1, 1},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, -1, 1},
      {"a valid character after a bad byte", "\xFF\xC3\xA9", 1, 0xE9, 2},
  };
  for (const auto& c : cases) {
    CodePoint cp = codePointAt(c.text, c.at);
    EXPECT_EQ(cp.value, c.value) << c.name;
    EXPECT_EQ(cp.size, c.size) << c.name;
  }
}

// Offsets past 2^31 do not fit ICU's 32-bit indices; the decoder must still
// read the right bytes there. The mapping is reserved, not filled: only the
// pages touched cost memory.
TEST(CodePointAt, ReadsPastTwoGibibytes) {
  const std::size_t size = (std::size_t{1} << 31) + 4096;
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) GTEST_SKIP() << "cannot reserve 2 GiB of address space";
  char* bytes = static_cast<char*>(map);
  // Nine more than the largest 32-bit signed value, so an offset narrowed to 32 bits would turn
  // negative. The 4096 extra bytes in the mapping leave room for the character and the "x" after
  // it.
  const std::size_t at = (std::size_t{1} << 31) + 8;
  std::memcpy(bytes + at, "\xE2\x80\x83x", 4);
  std::string_view text(bytes, size);
  CodePoint cp = codePointAt(text, at);
  EXPECT_EQ(cp.value, 0x2003);
  EXPECT_EQ(cp.size, 3u);
  EXPECT_EQ(codePointAt(text, at + 3).value, 'x');
  ::munmap(map, size);
}

TEST(IsWhiteSpace, FollowsTheUnicodeProperty) {
  for (int32_t c : {0x20, 0x09, 0x0A, 0x0D, 0x0B, 0x0C, 0x85, 0xA0, 0x2003, 0x2028, 0x3000}) {
    EXPECT_TRUE(isWhiteSpace(c)) << c;
  }
  // -1 is what codePointAt gives for a malformed byte; since it is not white space, trimming stops
  // there and keeps the byte. U+200B and U+FEFF are invisible but lack the White_Space property.
  for (int32_t c : {-1, int32_t{'a'}, int32_t{'0'}, 0x200B, 0xFEFF, 0x640}) EXPECT_FALSE(isWhiteSpace(c)) << c;
}

// One input with two expected results, which part only where a blank outside ASCII stands at an
// end of the text.
struct TrimCase {
  const char* name;
  std::string text;
  std::string unicode;  // trimWhiteSpace
  std::string ascii;    // trimAscii
};

TEST(Trim, UnicodeAndAsciiBlanksAtBothEnds) {
  const std::vector<TrimCase> cases = {
      {"empty", "", "", ""},
      {"nothing to trim", "a b", "a b", "a b"},
      {"ASCII blanks", " \t\r\n\v\fa b\f\v\n\r\t ", "a b", "a b"},
      {"only blanks", " \t\n ", "", ""},
      {"no-break space and em space", "\xC2\xA0\xE2\x80\x83x y\xE2\x80\x83\xC2\xA0", "x y",
       "\xC2\xA0\xE2\x80\x83x y\xE2\x80\x83\xC2\xA0"},
      {"ideographic space alone", "\xE3\x80\x80", "", "\xE3\x80\x80"},
      {"zero-width space is not white space",
       "\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},
      {"bad bytes are kept",
       " \xFF"
       "a\xC3 ",
       "\xFF"
       "a\xC3",
       "\xFF"
       "a\xC3"},
      {"inner blanks are kept", " a \xC2\xA0 b ", "a \xC2\xA0 b", "a \xC2\xA0 b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimWhiteSpace(c.text), c.unicode) << c.name;
    EXPECT_EQ(trimAscii(c.text), c.ascii) << c.name;
  }
}

TEST(LineFeedsOnly, EveryLineEndBecomesOneLineFeed) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // A CR takes the LF right after it into the same line end. In CR CR LF the first CR stands alone
  // and the second pairs with the LF, giving two; in LF CR nothing pairs, which also gives two.
  const std::vector<Case> cases = {
      {"line feeds stay", "a\nb\n\nc", "a\nb\n\nc"},
      {"CRLF", "a\r\nb\r\n", "a\nb\n"},
      {"lone CR", "a\rb\r", "a\nb\n"},
      {"CR CR LF is two line ends", "a\r\r\nb", "a\n\nb"},
      {"LF CR is two line ends", "a\n\rb", "a\n\nb"},
      {"mixed, with a form feed kept", "a\r\n\fb\rc\n", "a\n\fb\nc\n"},
      {"bad bytes are kept", "\xFF\r\n\xC3", "\xFF\n\xC3"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lineFeedsOnly(c.text), c.want) << c.name;
}

// An empty `want` means the text is refused as a whole; no leading part of it is returned as a
// number.
struct NumberCase {
  const char* text;
  std::optional<int64_t> want;
};

TEST(ParseWholeNumber, SignThenDigitsAndNothingElse) {
  // The range is not symmetric: 9223372036854775808 is one too large, yet the same digits after a
  // minus sign are exactly INT64_MIN. The sign therefore has to count in the range check; reading
  // the digits as a positive int64_t first would lose that lowest value.
  const std::vector<NumberCase> cases = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"++5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5x", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
      {"\xD9\xA5", std::nullopt},  // Arabic-Indic five
  };
  for (const auto& c : cases) EXPECT_EQ(parseWholeNumber(c.text), c.want) << "'" << c.text << "'";
}

}  // namespace
}  // namespace zimbrel

namespace zimbrel {
namespace {

// A line with n tabs gives n + 1 fields until `max` is reached, so an empty line is one empty
// field and a tab at the end adds an empty one. With max 2, "a\tb\tc\td" is cut at the first tab
// only and the other tabs stay inside the second field.
TEST(SplitTabs, AtMostTheFieldsAskedTheLastKeepsTheRest) {
  struct Case {
    const char* line;
    std::size_t max;
    // The views point into string literals, which outlive the comparison.
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"5\t1\tword", 12, {"5", "1", "word"}},
      {"a\tb\tc\td", 2, {"a", "b\tc\td"}},
      {"a\tb", 1, {"a\tb"}},
      {"", 12, {""}},
      {"a\t", 12, {"a", ""}},
      {"\t\t", 12, {"", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitTabs(c.line, c.max), c.want) << c.line << " / " << c.max;
}

}  // namespace
}  // namespace zimbrel
