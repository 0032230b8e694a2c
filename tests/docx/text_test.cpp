// The writer's text rules, one table per function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docx/docx.h"

namespace zimbrel {
namespace {

// Checks three text functions, ocrParagraph, isArabic and xmlEsc, by comparing exact bytes. Each
// test walks its own table of rows, calls its function once per row and compares the result with
// the expected value. The comparison doesn't stop the loop, so one run reports every failing row
// by its name. No state is shared between tests, and a new case needs only a new row.
struct JoinCase {
  const char* name;
  std::vector<std::string> lines;
  std::string want;
};

TEST(OcrParagraph, JoinsLinesByTheSoftHyphenRule) {
  // The bytes C2 AD are the soft hyphen in UTF-8. Some literals are split in two because a hex
  // escape takes every hex digit after it: "\xADcd" would be read as one escape.
  const std::vector<JoinCase> cases = {
      {"none", {}, ""},
      {"one line", {"seul"}, "seul"},
      {"plain lines take one space", {"deux", "lignes", "ici"}, "deux lignes ici"},
      {"soft hyphen at the end joins without space", {"exem\xC2\xAD", "ple"}, "exemple"},
      {"soft hyphen inside is removed only",
       {"ab\xC2\xAD"
        "cd",
        "ef"},
       "abcd ef"},
      {"soft hyphen on the last line is dropped", {"fin\xC2\xAD"}, "fin"},
      {"two soft hyphens at the end", {"a\xC2\xAD\xC2\xAD", "b"}, "ab"},
      {"hyphen-minus keeps its space", {"para-", "graphe"}, "para- graphe"},
      {"Arabic lines",
       {"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "\xD8\xA8\xD9\x83"},
       "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD9\x83"},
  };
  for (const auto& c : cases) EXPECT_EQ(ocrParagraph(c.lines), c.want) << c.name;
}

struct DirectionCase {
  const char* name;
  std::string text;
  // True needs at least one Arabic letter and no fewer Arabic letters than others: 4 against 4 is
  // true, 4 against 5 is false, and 0 against 0 is false.
  bool rtl;
};

TEST(IsArabic, CountsArabicLettersAgainstOtherLetters) {
  const std::string salam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";  // 4 Arabic letters
  // The vowel mark row has 1 Arabic letter against 2 Latin ones; counting its two marks would make
  // 3 against 2 and flip the answer.
  const std::vector<DirectionCase> cases = {
      {"empty", "", false},
      {"Arabic words", salam + " " + salam, true},
      {"French words", "Bonjour \xC3\xA0 tous", false},
      {"tie gives right to left", "abcd " + salam, true},
      {"one more Latin letter", "abcde " + salam, false},
      {"no letters at all", "123 - 456 !", false},
      {"Arabic-Indic digits alone", "\xD9\xA1\xD9\xA2\xD9\xA3", false},
      {"Arabic comma and tatweel are not letters", "\xD8\x8C\xD9\x80", false},
      {"vowel marks do not count", "ab \xD8\xA8\xD9\x8E\xD9\x8F", false},
      {"Greek counts as other", "\xCE\xB1\xCE\xB2 \xD8\xA8", false},
      {"Arabic presentation forms count", "\xEF\xBA\x8D\xEF\xBB\xBB", true},
      {"invalid bytes are not letters", "\xFF\xFE\xD8\xA8", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isArabic(c.text), c.rtl) << c.name;
}

struct EscapeCase {
  const char* name;
  // A std::string, so that a row can hold a NUL; the one that does passes its length, 11, since a
  // plain literal would end at the NUL.
  std::string in;
  std::string want;
};

TEST(XmlEsc, KeepsOnlyWhatXmlCanCarry) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Well-formed characters that XML forbids vanish, while malformed input gives one U+FFFD per
  // byte, not per sequence: the cut-off E2 82 gives two.
  const std::vector<EscapeCase> cases = {
      {"markup characters", "a<b>&c", "a&lt;b&gt;&amp;c"},
      {"existing entity is escaped again", "&amp;", "&amp;amp;"},
      {"quotes stay", "\"l'eau\"", "\"l'eau\""},
      {"tab stays", "a\tb", "a\tb"},
      {"vertical tab, line ends and NUL go",
       std::string("a\vb\nc\rd\0e\x1F"
                   "f",
                   11),
       "abcdef"},
      {"DEL and C1 controls stay", "\x7F\xC2\x85\xC2\x9F", "\x7F\xC2\x85\xC2\x9F"},
      {"U+FFFE and U+FFFF go", "x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},
      {"U+FFFD stays", fffd, fffd},
      {"astral characters stay", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"each stray byte becomes U+FFFD",
       "a\x80\xFF"
       "b",
       "a" + fffd + fffd + "b"},
      {"overlong form", "\xC0\xAF", fffd + fffd},
      {"encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"truncated at the end", "ok\xE2\x82", "ok" + fffd + fffd},
      {"truncated before a good character",
       "\xE2\x82"
       "A",
       fffd + fffd + "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(xmlEsc(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace zimbrel
