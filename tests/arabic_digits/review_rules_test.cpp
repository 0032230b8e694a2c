// The wider candidate rules of the review and the matcher's closer look:
// which words they admit, that replacements keep the punctuation around
// them, and that every doubtful case is still refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "arabic_digits/glyph_cells.h"
#include "arabic_digits/review_rules.h"
#include "fixtures.h"

namespace zimbrel::arabic_digits {
namespace {

using testing::arabicIndic;
using testing::face;

TEST(LookAlikeWord, LatinLettersDigitsAndStrokeSymbolsOfTwoToEightCharacters) {
  const struct {
    const char* word;
    bool expected;
  } cases[] =
      {
          {"VIOY", true},       {"NV", true},      {"qoëv", true},     {"£olt", true},
          {"1V", true},         {"100AV", true},   {"\\o", true},      {"A|", true},
          {"Var\"", true},      {"AITIVEA", true}, {"ABCDEFGH", true},  // eight characters
          {"ABCDEFGHI", false},                                         // nine
          {"V", false},                                                 // one digit is never read
          {"12", false},                                                // digits only: the number rule's
          {"", false},          {"m.ali", false},                       // a full stop may be a zero
          {"a@b", false},                                               // an address
          {"12,5", false},      {"رقم", false},                         // Arabic letters
          {"Vرقم", false},      {"V-1", false},    {"V×I", false},      // the multiplication sign is no letter
          {"\xFF\xFE", false},                                          // malformed bytes
      };
  for (const auto& c : cases) EXPECT_EQ(lookAlikeWord(c.word), c.expected) << c.word;
}

TEST(LookAlikeWord, MoreSignsTakeYDiaeresisEuroAndOneCharacter) {
  const struct {
    const char* word;
    bool plain;
    bool more;
  } cases[] = {
      {"VŸ", false, true},         {"AOAŸ", false, true}, {"0€", false, true},  {"€1", false, true},
      {"M", false, true},          {"\\", false, true},   {"VIOY", true, true}, {"ABCDEFGŸ", false, true},
      {"ABCDEFGHŸ", false, false},                                              // nine characters
      {"1", false, false},         {"€.5", false, false}, {"ÿ€", false, true},  // ÿ is a Latin-1 letter
      {"Ÿرقم", false, false},      {"", false, false},    {"$", false, false},  {"€€€€€€€€€", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookAlikeWord(c.word), c.plain) << c.word;
    EXPECT_EQ(lookAlikeWord(c.word, true), c.more) << c.word;
  }
}

TEST(MixedLookAlikeWord, ArabicLettersBesideLatinLettersDigitsOrStrokes) {
  const struct {
    const char* word;
    bool expected;
  } cases[] = {
      {"ع9", true},
      {"1101لا", true},
      {"/ا10", true},
      {"؟9", true},
      {"١لا", true},
      {"Vلا", true},
      {"ا1ا1ا1ا1", true},    // eight characters
      {"ا1ا1ا1ا1ا", false},  // nine
      {"ها", false},
      {"الا", false},
      {"لا", false},
      {"ع", false},  // Arabic letters alone
      {"Il", false},
      {"19", false},
      {"١٢", false},  // no Arabic letter
      {"ع9.5", false},
      {"ع,9", false},
      {"a@ع", false},
      {"عـ9", false},  // full stop, comma, @, tatweel
      {"ع٫9", false},
      {"", false},
      {"\xFF"
       "9ع",
       false},  // separator, malformed byte
  };
  for (const auto& c : cases) EXPECT_EQ(mixedLookAlikeWord(c.word), c.expected) << c.word;
}

TEST(MarkedLookAlikeWord, LookAlikesWithTheMarksTheEngineWritesForZeros) {
  const struct {
    const char* word;
    bool expected;
  } cases[] = {
      {"¥+19", true},
      {"10/0/V::T", true},
      {"-FO", true},
      {"VO)", true},
      {"+.rr", true},
      {"«VA", true},
      {"1:2:3:4:5:67", true},    // twelve characters
      {"1:2:3:4:5:678", false},  // thirteen
      {"VIOY", false},           // no mark: a look-alike word
      {"12", false},
      {"+-", false},  // marks alone
      {".", false},
      {"ع+9", false},  // an Arabic letter
      {"1,5", false},  // a comma is no mark
      {"a@b.", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(markedLookAlikeWord(c.word), c.expected) << c.word;
}

TEST(FrenchMonthName, TheMonthsWithAndWithoutAccentsAndACapital) {
  for (const char* m : {"juillet", "Juillet", "février", "fevrier", "août", "aout", "décembre", "mai"}) {
    EXPECT_TRUE(frenchMonthName(m)) << m;
  }
  for (const char* w : {"JUILLET", "juil.", "mais", "مارس", "", "Mars:"}) EXPECT_FALSE(frenchMonthName(w)) << w;
}

TEST(HasArabicLetter, LettersOfTheArabicScriptOnly) {
  EXPECT_TRUE(hasArabicLetter("رقم"));
  EXPECT_TRUE(hasArabicLetter("Vرقم:"));
  EXPECT_FALSE(hasArabicLetter("١٢٣"));  // Arabic-Indic digits are no letters
  EXPECT_FALSE(hasArabicLetter("٫٬،"));
  EXPECT_FALSE(hasArabicLetter("Total"));
  EXPECT_FALSE(hasArabicLetter(""));
}

TEST(SetPunctuationAside, ColonsAndAPairOfParentheses) {
  const struct {
    const char* word;
    const char* core;
    std::size_t prefix;
    int colons;
    bool parentheses;
  } cases[] = {
      {"VAR:", "VAR", 0, 1, false},   {":VAR", "VAR", 1, 1, false},
      {"::VAR:", "VAR", 2, 3, false}, {"VAR\xEF\xBC\x9A", "VAR", 0, 1, false},  // fullwidth colon
      {"(OVA)", "OVA", 1, 0, true},   {"(OVA):", "(OVA)", 0, 1, false},         // the colon is outside the pair
      {"(OVA", "(OVA", 0, 0, false},                                            // one parenthesis is left alone
      {"OVA.", "OVA.", 0, 0, false},                                            // a full stop may be a zero on the page
      {"OV,A", "OV,A", 0, 0, false},  {":", "", 1, 1, false},
      {"()", "", 1, 0, true},
  };
  for (const auto& c : cases) {
    WordCore w = setPunctuationAside(c.word);
    EXPECT_EQ(w.core, c.core) << c.word;
    EXPECT_EQ(w.prefix, c.prefix) << c.word;
    EXPECT_EQ(w.prefix + w.core.size() + w.suffix, std::string_view(c.word).size()) << c.word;
    EXPECT_EQ(w.colons, c.colons) << c.word;
    EXPECT_EQ(w.parentheses, c.parentheses) << c.word;
  }
}

TEST(NumberLabel, TheSpecifiedListAndTheGrownOne) {
  EXPECT_TRUE(numberLabel("المبلغ:", false));
  EXPECT_FALSE(numberLabel("الطلب:", false));
  EXPECT_TRUE(numberLabel("الطلب:", true));
  EXPECT_FALSE(numberLabel(":", true));
}

// A line drawn piece by piece: each piece in its face, left to right, with
// a space of `gap` pixels after it. Returns the box around the pieces from
// `first` to `last` (grown by 3 pixels, as the engine's boxes are).
struct Piece {
  const char* family;
  std::string text;
  int gap = 0;
};

glyphs::Box drawPieces(glyphs::PageCanvas& canvas, const std::vector<Piece>& pieces, int x, int baseline,
                       std::size_t first, std::size_t last) {
  glyphs::Box box{canvas.image().width, canvas.image().height, 0, 0};
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const glyphs::FontFace& f = face(pieces[k].family, "Bold");
    auto shaped = f.shape(pieces[k].text, 54, false);
    if (!shaped.ok()) throw std::runtime_error(shaped.error().describe());
    glyphs::Box ink = canvas.drawPlaced(shaped.value(), x, baseline);
    for (const auto& g : shaped.value()) x += g.advance;
    x += pieces[k].gap;
    if (k >= first && k <= last) {
      box = {std::min(box.x0, ink.x0 - 3), std::min(box.y0, ink.y0 - 3), std::max(box.x1, ink.x1 + 3),
             std::max(box.y1, ink.y1 + 3)};
    }
  }
  return box;
}

// One page holding the words the rules are tried on, each with the box the
// engine would give it.
struct RulesPage {
  GreyImage image;
  glyphs::Box number;      // ١٢٤ alone
  glyphs::Box withColon;   // ١٢٤:
  glyphs::Box withZero;    // ١٢٤٠, read as if a colon had been set aside
  glyphs::Box inParens;    // (١٢٤)
  glyphs::Box firstHalf;   // ١٢٤ of "١٢٤ ٦٧", the two parts close together
  glyphs::Box secondHalf;  // ٦٧
  glyphs::Box blank;
};

const RulesPage& rulesPage() {
  static const RulesPage page = [] {
    RulesPage p;
    glyphs::PageCanvas canvas(1600, 700);
    const std::string n = arabicIndic("124");
    p.number = drawPieces(canvas, {{"NotoSansArabic", n}}, 60, 100, 0, 0);
    p.withColon = drawPieces(canvas, {{"NotoSansArabic", n + ":"}}, 60, 220, 0, 0);
    p.withZero = drawPieces(canvas, {{"NotoSansArabic", arabicIndic("1240")}}, 60, 340, 0, 0);
    p.inParens = drawPieces(canvas, {{"NotoSans", "(", 2}, {"NotoSansArabic", n, 2}, {"NotoSans", ")"}}, 60, 460, 0, 2);
    p.firstHalf = drawPieces(canvas, {{"NotoSansArabic", n, 14}, {"NotoSansArabic", arabicIndic("67")}}, 60, 580, 0, 0);
    p.secondHalf =
        drawPieces(canvas, {{"NotoSansArabic", n, 14}, {"NotoSansArabic", arabicIndic("67")}}, 60, 580, 1, 1);
    p.blank = {1200, 20, 1260, 60};
    p.image = canvas.image();
    return p;
  }();
  return page;
}

std::string word(int line, int wordNum, const glyphs::Box& b, std::string_view text) {
  return "5\t1\t1\t1\t" + std::to_string(line) + "\t" + std::to_string(wordNum) + "\t" + std::to_string(b.x0) + "\t" +
         std::to_string(b.y0) + "\t" + std::to_string(b.x1 - b.x0) + "\t" + std::to_string(b.y1 - b.y0) + "\t90\t" +
         std::string(text) + "\n";
}

ReviewResult review(std::string_view text, std::string_view table, const ReviewRules& rules = kReviewRules) {
  return reviewPage(text, table, &rulesPage().image, rules, nullptr);
}

class WiderRules : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::fontsInstalled()) GTEST_SKIP() << "fonts-noto-core is not installed";
    const glyphs::Box& b = rulesPage().number;
    ASSERT_EQ(suggestRegion(rulesPage().image, b.x0, b.y0, b.x1, b.y1), arabicIndic("124"));
  }
};

TEST_F(WiderRules, ALookAlikeWordOnALineWithArabicLettersIsReadWithoutALabel) {
  const RulesPage& p = rulesPage();
  const std::string table = word(1, 1, p.blank, "الكمية") + word(1, 2, p.number, "Ier");
  ReviewResult r = review("الكمية Ier\n", table);
  EXPECT_EQ(r.text, "الكمية ١٢٤\n");
  ASSERT_EQ(r.changes.size(), 1u);
  EXPECT_EQ(r.changes[0].Old, "Ier");
  // The same word before the Arabic word of its line.
  EXPECT_EQ(review("Ier الكمية\n", word(1, 1, p.number, "Ier") + word(1, 2, p.blank, "الكمية")).text, "١٢٤ الكمية\n");
  // As first specified, neither is examined.
  EXPECT_TRUE(review("الكمية Ier\n", table, kSpecifiedRules).changes.empty());
}

TEST_F(WiderRules, ALookAlikeWordOnALineWithoutArabicLettersIsLeftAlone) {
  const RulesPage& p = rulesPage();
  const struct {
    const char* name;
    std::string text;
    std::string table;
  } cases[] = {
      {"Latin line", "Total Ier\n", word(1, 1, p.blank, "Total") + word(1, 2, p.number, "Ier")},
      {"Arabic on the next line", "Ier\nالكمية\n", word(1, 1, p.number, "Ier") + word(2, 1, p.blank, "الكمية")},
      {"digits are no letters", "١٢٣ Ier\n", word(1, 1, p.blank, "١٢٣") + word(1, 2, p.number, "Ier")},
  };
  for (const auto& c : cases) EXPECT_TRUE(review(c.text, c.table).changes.empty()) << c.name;
}

TEST_F(WiderRules, ALookAlikeWordOnARowWithArabicLettersIsReadWhenItsLineHoldsOnlyNumbers) {
  const RulesPage& p = rulesPage();
  const glyphs::Box& n = p.number;
  const int h = n.y1 - n.y0;
  // An Arabic word in a block of its own beside the number, at the number's
  // height, half a box higher, and on the row above.
  const glyphs::Box besideIt{1200, n.y0, 1260, n.y1};
  const glyphs::Box halfHigher{1200, n.y0 - h / 2, 1260, n.y1 - h / 2};
  const glyphs::Box rowAbove{1200, n.y0 - h, 1260, n.y0};
  auto arabicAt = [](const glyphs::Box& b) {
    return "5\t1\t2\t1\t1\t1\t" + std::to_string(b.x0) + "\t" + std::to_string(b.y0) + "\t" +
           std::to_string(b.x1 - b.x0) + "\t" + std::to_string(b.y1 - b.y0) + "\t90\tالكمية\n";
  };
  const struct {
    const char* name;
    std::string text;
    std::string table;
    const char* expected;  // nullptr: unchanged
  } cases[] = {
      {"alone on its line", "Ier\nالكمية\n", word(1, 1, n, "Ier") + arabicAt(besideIt), "١٢٤\nالكمية\n"},
      {"beside a number", "Ier 17\nالكمية\n", word(1, 1, n, "Ier") + word(1, 2, p.blank, "17") + arabicAt(besideIt),
       "١٢٤ 17\nالكمية\n"},
      {"half a box higher", "Ier\nالكمية\n", word(1, 1, n, "Ier") + arabicAt(halfHigher), "١٢٤\nالكمية\n"},
      {"two words covering half of it", "Ier\nالكمية\nالكمية\n",
       word(1, 1, n, "Ier") + arabicAt({1200, n.y0 - h, 1260, n.y0 + h / 4 + 1}) +
           arabicAt({1300, n.y1 - h / 4 - 1, 1360, n.y1 + h}),
       "١٢٤\nالكمية\nالكمية\n"},
      {"covering a quarter of it", "Ier\nالكمية\n",
       word(1, 1, n, "Ier") + arabicAt({1200, n.y0 - h, 1260, n.y0 + h / 4}), nullptr},
      {"row above", "Ier\nالكمية\n", word(1, 1, n, "Ier") + arabicAt(rowAbove), nullptr},
      {"Arabic box far off the page", "Ier\nالكمية\n",
       word(1, 1, n, "Ier") + "5\t1\t2\t1\t1\t1\t0\t9223372036854775800\t60\t300\t90\tالكمية\n", nullptr},
      {"no Arabic on the page", "Ier\n", word(1, 1, n, "Ier"), nullptr},
      // A line of Latin text beside Arabic ("Il" would read as ١١).
      {"a Latin word on its line", "Total Ier\nالكمية\n",
       word(1, 1, p.blank, "Total") + word(1, 2, n, "Ier") + arabicAt(besideIt), nullptr},
  };
  for (const auto& c : cases) {
    ReviewResult r = review(c.text, c.table);
    EXPECT_EQ(r.text, c.expected ? c.expected : c.text) << c.name;
    // Without the rule none is examined.
    ReviewRules without = kReviewRules;
    without.lookAlikeRows = false;
    EXPECT_TRUE(review(c.text, c.table, without).changes.empty()) << c.name;
  }
}

TEST_F(WiderRules, ArabicLettersAreReadOnlyWhenMixedWithLatin) {
  const RulesPage& p = rulesPage();
  const glyphs::Box& n = p.number;
  const struct {
    const char* word;
    bool replaced;
  } cases[] = {{"ع9", true}, {"/ا10", true}, {"1101لا", true}, {"ها", false}, {"الا", false}, {"ع9.5", false}};
  for (const auto& c : cases) {
    const std::string text = std::string("الكمية ") + c.word + "\n";
    const std::string table = word(1, 1, p.blank, "الكمية") + word(1, 2, n, c.word);
    ReviewResult r = review(text, table);
    EXPECT_EQ(r.text, c.replaced ? "الكمية ١٢٤\n" : text) << c.word;
    ReviewRules without = kReviewRules;
    without.mixedLookAlikes = false;
    EXPECT_TRUE(review(text, table, without).changes.empty()) << c.word;
  }
}

TEST_F(WiderRules, AFullStopBetweenDigitsKeepsAWordOfMarksADecimalNumber) {
  const RulesPage& p = rulesPage();
  const struct {
    const char* word;
    bool replaced;
  } cases[] = {{"V+.5", true}, {"V9.5", false}, {"+1.5", false}};
  for (const auto& c : cases) {
    const std::string text = std::string("الكمية ") + c.word + "\n";
    const std::string table = word(1, 1, p.blank, "الكمية") + word(1, 2, p.number, c.word);
    EXPECT_EQ(review(text, table).text, c.replaced ? "الكمية ١٢٤\n" : text) << c.word;
  }
}

TEST_F(WiderRules, MoreSignsReadOneCharacterWordsAndTheEuroSign) {
  const RulesPage& p = rulesPage();
  ReviewRules without = kReviewRules;
  without.moreLookAlikeSigns = false;
  for (const char* w : {"M", "0€", "VŸ"}) {
    const std::string text = std::string("الكمية ") + w + "\n";
    const std::string table = word(1, 1, p.blank, "الكمية") + word(1, 2, p.number, w);
    EXPECT_EQ(review(text, table).text, "الكمية ١٢٤\n") << w;
    EXPECT_TRUE(review(text, table, without).changes.empty()) << w;
    // Still only on a line with Arabic letters.
    EXPECT_TRUE(review(std::string("Total ") + w + "\n", word(1, 1, p.blank, "Total") + word(1, 2, p.number, w))
                    .changes.empty())
        << w;
  }
}

TEST_F(WiderRules, ArabicLettersAloneCanLookLikeDigits) {
  // Why words of Arabic letters alone are left to the engine: "ها" in Noto
  // Kufi is two glyphs the matcher takes for "٥١".
  auto drawn = glyphs::drawWord(face("NotoKufiArabic", "Regular"), 38, glyphs::codePoints("ها"));
  ASSERT_TRUE(drawn.ok());
  const GreyImage image = glyphs::jpegRoundTrip(drawn.value().image, 85).value();
  const glyphs::Box& b = drawn.value().box;
  EXPECT_EQ(suggestRegion(image, b.x0, b.y0, b.x1, b.y1), arabicIndic("51"));
  const std::string table = word(1, 1, {0, 0, 1, 1}, "الصفحة") + word(1, 2, b, "ها");
  EXPECT_TRUE(reviewPage("الصفحة ها\n", table, &image, kReviewRules, nullptr).changes.empty());
}

TEST_F(WiderRules, AColonSetAsideStaysAroundTheReplacement) {
  const RulesPage& p = rulesPage();
  ReviewResult r = review("الطلب: VAR:\n", word(1, 1, p.blank, "الطلب:") + word(1, 2, p.withColon, "VAR:"));
  EXPECT_EQ(r.text, "الطلب: ١٢٤:\n");
  ASSERT_EQ(r.changes.size(), 1u);
  EXPECT_EQ(r.changes[0].Old, "VAR");
  EXPECT_EQ(r.changes[0].New, arabicIndic("124"));
  // A number written with its colon is examined too.
  EXPECT_EQ(review("الطلب: 128:\n", word(1, 1, p.blank, "الطلب:") + word(1, 2, p.withColon, "128:")).text,
            "الطلب: ١٢٤:\n");
  // Without the rule the colon spoils the word.
  EXPECT_TRUE(review("الطلب: 128:\n", word(1, 1, p.blank, "الطلب:") + word(1, 2, p.withColon, "128:"),
                     ReviewRules{.lookAlikeLetters = true, .closerLook = true})
                  .changes.empty());
}

TEST_F(WiderRules, AZeroIsNeverTakenForTheColonSetAside) {
  // The engine wrote a colon where the page has a zero: the dot is one mark,
  // not two, so the word is refused rather than read as ١٢٤; where zeros
  // are read, the whole word, colon included, is the number ١٢٤٠.
  const RulesPage& p = rulesPage();
  ReviewRules noZeros = kReviewRules;
  noZeros.zeroDots = false;
  for (const char* w : {"VAR:", "128:", ":128"}) {
    const std::string text = std::string("المبلغ ") + w + "\n";
    const std::string table = word(1, 1, p.blank, "المبلغ") + word(1, 2, p.withZero, w);
    ReviewResult r = review(text, table, noZeros);
    EXPECT_TRUE(r.changes.empty()) << w << " became " << r.text;
    EXPECT_EQ(review(text, table).text, "المبلغ " + arabicIndic("1240") + "\n") << w;
  }
}

TEST_F(WiderRules, ParenthesesAroundANumberArePassedOverAndKept) {
  const RulesPage& p = rulesPage();
  ReviewResult r = review("الصندوق (OVA)\n", word(1, 1, p.blank, "الصندوق") + word(1, 2, p.inParens, "(OVA)"));
  EXPECT_EQ(r.text, "الصندوق (١٢٤)\n");
  // Parentheses the engine saw where the page has none: the box's outer
  // glyphs are digits no taller than the rest, and the word is refused.
  EXPECT_TRUE(
      review("الصندوق (OVA)\n", word(1, 1, p.blank, "الصندوق") + word(1, 2, p.number, "(OVA)")).changes.empty());
}

TEST_F(WiderRules, APartOfANumberCutInTwoIsLeftAlone) {
  const RulesPage& p = rulesPage();
  const std::string table =
      word(1, 1, p.blank, "الحساب") + word(1, 2, p.firstHalf, "Ier") + word(1, 3, p.secondHalf, "TV");
  EXPECT_TRUE(review("الحساب Ier TV\n", table).changes.empty());
  // The two parts stand further apart than the glyphs inside them: where
  // such neighbours are taken for two numbers (groupsApart) each is read,
  // so the guard is seen with that rule off.
  ReviewRules guarded = kReviewRules;
  guarded.groupsApart = false;
  // A number the engine wrote in digits is examined as first specified,
  // and left alone too where numbers in digits beside a part are (a switch
  // the program leaves off) and where zeros are read.
  const std::string digits =
      word(1, 1, p.blank, "الحساب") + word(1, 2, p.firstHalf, "128") + word(1, 3, p.secondHalf, "TV");
  // (The zero rule's look beside the box sees "٦" and refuses it too.)
  ReviewRules examined = guarded;
  examined.splitDigits = false;
  examined.zeroDots = false;
  ReviewRules split = guarded;
  split.zeroDots = false;
  split.splitDigits = true;
  ReviewRules apart = split;
  apart.groupsApart = true;
  EXPECT_EQ(review("الحساب 128 TV\n", digits, apart).text, "الحساب ١٢٤ ٦٧\n");
  EXPECT_EQ(review("الحساب 128 TV\n", digits, examined).text, "الحساب ١٢٤ TV\n");
  EXPECT_EQ(review("الحساب 128 TV\n", digits, kSpecifiedRules).text, "الحساب ١٢٤ TV\n");
  EXPECT_TRUE(review("الحساب 128 TV\n", digits).changes.empty());
  EXPECT_TRUE(review("الحساب 128 TV\n", digits, split).changes.empty());
  // A French word beside it is no part of a number.
  const std::string french =
      word(1, 1, p.blank, "الحساب") + word(1, 2, p.firstHalf, "128") + word(1, 3, p.secondHalf, "le");
  EXPECT_EQ(review("الحساب 128 le\n", french, split).text, "الحساب ١٢٤ le\n");
}

TEST_F(WiderRules, LabelRulesThatAreMeasuredButNotKept) {
  const RulesPage& p = rulesPage();
  // The label after the word, and a label of the grown list.
  const std::string after = word(1, 1, p.number, "IY") + word(1, 2, p.blank, "المبلغ");
  const std::string grown = word(1, 1, p.blank, "الطلب") + word(1, 2, p.number, "IY");
  const ReviewRules labelsOnly{.labelEitherSide = true, .moreLabels = true};
  EXPECT_EQ(review("IY المبلغ\n", after, labelsOnly).text, "١٢٤ المبلغ\n");
  EXPECT_EQ(review("الطلب IY\n", grown, labelsOnly).text, "الطلب ١٢٤\n");
  EXPECT_TRUE(review("IY المبلغ\n", after, kSpecifiedRules).changes.empty());
  EXPECT_TRUE(review("الطلب IY\n", grown, kSpecifiedRules).changes.empty());
  EXPECT_FALSE(kReviewRules.labelEitherSide);
  EXPECT_FALSE(kReviewRules.moreLabels);
}

TEST_F(WiderRules, NotesSayWhatBecameOfEachWord) {
  const RulesPage& p = rulesPage();
  // One word on each line, beside an Arabic word.
  const std::string table = word(1, 1, p.blank, "المبلغ") + word(2, 1, p.number, "Ier") + word(2, 2, p.blank, "م") +
                            word(3, 1, p.number, "1.5") + word(4, 1, p.withZero, "VAR:") + word(4, 2, p.blank, "م") +
                            word(5, 1, p.number, "124");
  std::vector<WordNote> notes;
  reviewPage("المبلغ\nIer م\n1.5\nVAR: م\n124\n", table, &p.image, kReviewRules, &notes);
  ASSERT_EQ(notes.size(), 7u);
  notes.erase(notes.begin() + 5);
  notes.erase(notes.begin() + 2);
  EXPECT_EQ(notes[0].outcome, WordOutcome::notCandidate);
  EXPECT_EQ(notes[1].outcome, WordOutcome::replaced);
  EXPECT_EQ(notes[1].reading, arabicIndic("124"));
  EXPECT_EQ(notes[2].outcome, WordOutcome::separator);
  // The colon the engine wrote is the zero of the page: the whole word is
  // replaced.
  EXPECT_EQ(notes[3].outcome, WordOutcome::replaced);
  EXPECT_EQ(notes[3].replacedPart, "VAR:");
  EXPECT_EQ(notes[3].reading, arabicIndic("1240"));
  EXPECT_EQ(notes[4].outcome, WordOutcome::sameNumber);
  // Where zeros are not read, the zero is a speck that refuses the word.
  ReviewRules noZeros = kReviewRules;
  noZeros.zeroDots = false;
  reviewPage("المبلغ\nIer م\n1.5\nVAR: م\n124\n", table, &p.image, noZeros, &notes);
  ASSERT_EQ(notes.size(), 7u);
  EXPECT_EQ(notes[4].outcome, WordOutcome::refused);
  EXPECT_EQ(notes[4].refusal, Refusal::speck);
}

TEST_F(WiderRules, ABoxHoldingOnlyAPartOfANumberIsRefused) {
  const RulesPage& p = rulesPage();
  const ReadOptions whole{.wholeWord = true};
  const glyphs::Box& b = p.number;
  Refusal why = Refusal::none;
  EXPECT_EQ(readRegion(p.image, b.x0, b.y0, b.x1, b.y1, whole, &why), arabicIndic("124"));
  // The box's right side cuts through the last digit: whatever the rest of
  // it looks like, the stroke crossing the border refuses the word.
  for (int cut = 5; cut <= 9; ++cut) {
    EXPECT_FALSE(readRegion(p.image, b.x0, b.y0, b.x1 - cut, b.y1, whole, nullptr)) << cut;
    EXPECT_TRUE(inkBesideBox(p.image, b.x0, b.y0, b.x1 - cut, b.y1)) << cut;
  }
  EXPECT_FALSE(inkBesideBox(p.image, b.x0, b.y0, b.x1, b.y1));
  // The box ends in the gap before the last digit: ink stands right beside it.
  auto columnHasInk = [&](int x) {
    for (int y = b.y0; y < b.y1; ++y) {
      if (p.image.at(x, y) < 129) return true;
    }
    return false;
  };
  int gapEnd = b.x1 - 4;
  while (gapEnd > b.x0 && columnHasInk(gapEnd - 1)) --gapEnd;  // back over the last digit
  int gapStart = gapEnd;
  while (gapStart > b.x0 && !columnHasInk(gapStart - 1)) --gapStart;  // back over the gap
  ASSERT_GT(gapStart, b.x0);
  EXPECT_FALSE(readRegion(p.image, b.x0, b.y0, gapStart + 1, b.y1, whole, &why));
  EXPECT_EQ(why, Refusal::inkBeside);
  // Without the guard the first two digits alone would be read.
  EXPECT_EQ(readRegion(p.image, b.x0, b.y0, gapStart + 1, b.y1, ReadOptions{}, nullptr), arabicIndic("12"));
  EXPECT_TRUE(kReviewRules.wholeWord);
}

TEST_F(WiderRules, ABoxCutShortIsReadGrownOverTheStrokeItCuts) {
  const RulesPage& p = rulesPage();
  const glyphs::Box& b = p.number;
  // The engine's box ends 2 pixels inside the last digit (the drawn box
  // has 3 pixels of margin).
  const glyphs::Box cut{b.x0, b.y0, b.x1 - 5, b.y1};
  const ReviewRules whole{.wholeWord = true};
  const ReviewRules grown{.wholeWord = true, .cutStrokes = true};
  EXPECT_TRUE(review("128\n", word(1, 1, cut, "128"), whole).changes.empty());
  ReviewResult r = review("128\n", word(1, 1, cut, "128"), grown);
  EXPECT_EQ(r.text, arabicIndic("124") + "\n");
  ASSERT_EQ(r.changes.size(), 1u);
  EXPECT_EQ(r.changes[0].Old, "128");
  // A zero's dot before the number, further than the whole-word test looks
  // and a little nearer than the grown box must stand clear: the box may
  // hold only a part of a longer number ("١٥" of "٢٠١٥").
  GreyImage dotted = p.image;
  const int h = b.y1 - b.y0;
  const int mid = (b.y0 + b.y1) / 2;
  for (int y = mid - 3; y < mid + 3; ++y) {
    for (int x = b.x0 + 3 - h / 2 - 6; x < b.x0 + 3 - h / 2; ++x) {
      dotted.pixels[static_cast<std::size_t>(y) * dotted.width + x] = 0;
    }
  }
  EXPECT_TRUE(reviewPage("128\n", word(1, 1, cut, "128"), &dotted, grown, nullptr).changes.empty());
  // A glyph of the digits' height a box height beside the number, past
  // where the grown box must stand clear and a word's space away: the
  // next group of a longer number, not a word's letter.
  auto withStrokeAt = [&](int left) {
    GreyImage image = p.image;
    for (int y = b.y0 + 3; y < b.y1 - 3; ++y) {
      for (int x = left; x < left + 5; ++x) image.pixels[static_cast<std::size_t>(y) * image.width + x] = 0;
    }
    return image;
  };
  const GreyImage nextGroup = withStrokeAt(b.x1 + h);
  EXPECT_TRUE(reviewPage("128\n", word(1, 1, cut, "128"), &nextGroup, grown, nullptr).changes.empty());
  // Two box heights away it is another word's.
  const GreyImage farGroup = withStrokeAt(b.x1 + 2 * h);
  EXPECT_EQ(reviewPage("128\n", word(1, 1, cut, "128"), &farGroup, grown, nullptr).text, arabicIndic("124") + "\n");
  // A box that ends in the gap before the last digit cuts no stroke: only
  // the wider growth takes the digit beyond it.
  auto columnHasInk = [&](int x) {
    for (int y = b.y0; y < b.y1; ++y) {
      if (p.image.at(x, y) < 129) return true;
    }
    return false;
  };
  int gapEnd = b.x1 - 4;
  while (gapEnd > b.x0 && columnHasInk(gapEnd - 1)) --gapEnd;
  int gapStart = gapEnd;
  while (gapStart > b.x0 && !columnHasInk(gapStart - 1)) --gapStart;
  const glyphs::Box part{b.x0, b.y0, gapStart + 1, b.y1};
  EXPECT_TRUE(review("12\n", word(1, 1, part, "12"), grown).changes.empty());
  const ReviewRules nearGlyphs{.wholeWord = true, .grownBoxes = true};
  EXPECT_EQ(review("12\n", word(1, 1, part, "12"), nearGlyphs).text, arabicIndic("124") + "\n");
  EXPECT_TRUE(kReviewRules.cutStrokes);
  EXPECT_FALSE(kReviewRules.grownBoxes);
}

TEST_F(WiderRules, ALetterOfTheNextWordIsNoDigitBesideTheBox) {
  const RulesPage& p = rulesPage();
  const glyphs::Box& b = p.number;
  // A stroke a word's space beside the number (past the whole-word test,
  // and 19 blank columns from its last digit: more than three times the 6
  // between its one and two), as close as the digit-gap tests look for the
  // next digit: as high as the digits (an alef, or a one), or rising far
  // above them (the stem of a lam). The drawn box has 3 pixels of margin.
  const int h = b.y1 - b.y0;
  const int x0 = b.x1 + h / 4 + 6;
  auto withStroke = [&](int left, int top) {
    GreyImage image = p.image;
    for (int y = top; y < b.y1 - 3; ++y) {
      for (int x = left; x < left + 5; ++x) image.pixels[static_cast<std::size_t>(y) * image.width + x] = 0;
    }
    return image;
  };
  const GreyImage alef = withStroke(x0, b.y0 + 3);
  const GreyImage lam = withStroke(x0, b.y0 - h / 2);
  const ReviewRules guarded{.wholeWord = true, .digitGap = true, .zeroDots = true};
  ReviewRules letters = guarded;
  letters.lettersBeside = true;
  auto table = [&](int left, int top) {
    return word(1, 1, b, "128") + word(1, 2, glyphs::Box{left - 3, top - 3, left + 8, b.y1}, "ل");
  };
  for (const GreyImage* image : {&alef, &lam}) {
    std::vector<WordNote> notes;
    EXPECT_TRUE(reviewPage("128 ل\n", table(x0, b.y0), image, guarded, &notes).changes.empty());
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].refusal, Refusal::inkBeside);
    // Without the word in the table the ink beside is no one's letters.
    EXPECT_TRUE(reviewPage("128\n", word(1, 1, b, "128"), image, letters, nullptr).changes.empty());
  }
  EXPECT_EQ(reviewPage("128 ل\n", table(x0, b.y0 - h / 2), &lam, letters, nullptr).text, arabicIndic("124") + " ل\n");
  EXPECT_TRUE(reviewPage("128 ل\n", table(x0, b.y0), &alef, letters, nullptr).changes.empty());
  // The lam 3 columns nearer, 16 from the last digit, stands no further
  // from it than three gaps inside the number: it may be the next part of
  // a number, and the box is not read.
  const GreyImage nearLam = withStroke(x0 - 3, b.y0 - h / 2);
  EXPECT_TRUE(reviewPage("128 ل\n", table(x0 - 3, b.y0 - h / 2), &nearLam, letters, nullptr).changes.empty());
  EXPECT_TRUE(kReviewRules.lettersBeside);
}

// ---- The closer look ---------------------------------------------------------

class CloserLook : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::fontsInstalled()) GTEST_SKIP() << "fonts-noto-core is not installed";
  }
};

struct Tally {
  int read = 0;
  int readOnlyWhenWidened = 0;
  std::vector<std::string> wrong;
};

// Every word of `texts` (ASCII digits; drawn as Arabic-Indic digits when
// `arabic`), drawn in every family of `families` and every weight and size
// of `variants`, blurred by `blur` (glyphs::blurred's radius) and read
// through JPEG at 85 under `plain` and under `widened`. Any reading of a
// Latin word is wrong. A word `widened` reads must be read so by `plain`
// too, or be counted in readOnlyWhenWidened.
Tally readDrawnWords(const std::vector<std::string>& texts, bool arabic, const std::vector<std::string>& families,
                     const std::vector<glyphs::Variant>& variants, int blur, const ReadOptions& plain,
                     const ReadOptions& widened) {
  Tally t;
  for (const std::string& family : families) {
    for (const glyphs::Variant& v : variants) {
      for (const std::string& ascii : texts) {
        const std::string text = arabic ? arabicIndic(ascii) : ascii;
        auto drawn = glyphs::drawWord(face(family, v.weight), v.emPixels, glyphs::codePoints(text));
        if (!drawn.ok()) throw std::runtime_error(drawn.error().describe());
        GreyImage image = glyphs::jpegRoundTrip(glyphs::blurred(drawn.value().image, blur), 85).value();
        const glyphs::Box& box = drawn.value().box;
        auto before = readRegion(image, box.x0, box.y0, box.x1, box.y1, plain, nullptr);
        auto after = readRegion(image, box.x0, box.y0, box.x1, box.y1, widened, nullptr);
        const std::string what = family + " " + v.weight + " " + std::to_string(v.emPixels) + " " + text;
        if (after && (!arabic || *after != text)) t.wrong.push_back(what + " read as " + *after);
        if (after && *after == text) {
          ++t.read;
          if (!before) ++t.readOnlyWhenWidened;
        }
        // Widening only ever adds readings.
        if (before) {
          EXPECT_EQ(after, before) << what;
        }
      }
    }
  }
  return t;
}

// The same, sharp, in the weights and sizes of the table.
Tally readWords(const std::vector<std::string>& texts, bool arabic, const std::vector<std::string>& families,
                const ReadOptions& plain, const ReadOptions& widened) {
  return readDrawnWords(texts, arabic, families, {std::begin(glyphs::kVariants), std::end(glyphs::kVariants)}, 0, plain,
                        widened);
}

// Every two-digit word of `digits`, with and without the closer look.
Tally readPairs(const std::string& digits, bool arabic, const std::vector<std::string>& families) {
  std::vector<std::string> texts;
  for (char a : digits) {
    for (char b : digits) texts.push_back({a, b});
  }
  return readWords(texts, arabic, families, ReadOptions{}, ReadOptions{.closerLook = true});
}

TEST_F(CloserLook, TellsTwoFromThreeAndFiveFromZeroWithoutAWrongReading) {
  const std::vector<std::string> families(std::begin(glyphs::kFamilies), std::end(glyphs::kFamilies));
  Tally t = readPairs("235", true, families);
  EXPECT_TRUE(t.wrong.empty()) << t.wrong.size() << " wrong, first: " << t.wrong.front();
  // The plain rule refuses these words at many sizes; the closer look reads
  // a good part of them.
  EXPECT_GT(t.readOnlyWhenWidened, 20) << t.read << " read";
}

TEST_F(CloserLook, LatinZerosAndFivesAreNeverReadAsArabicIndic) {
  Tally t = readPairs("0235", false, {"NotoSansArabic", "NotoKufiArabic", "NotoNaskhArabic", "NotoSans", "NotoSerif"});
  EXPECT_TRUE(t.wrong.empty()) << t.wrong.size() << " wrong, first: " << t.wrong.front();
}

// ---- "٥" beside Arabic-Indic digits -----------------------------------------

const std::vector<std::string> kAllFaces = {"NotoSansArabic", "NotoKufiArabic", "NotoNaskhArabic", "NotoSans",
                                            "NotoSerif"};
const ReadOptions kCloser{.closerLook = true};
const ReadOptions kCloserAndFive{.closerLook = true, .fiveBesideDigits = true};

TEST_F(CloserLook, AFiveBesideArabicIndicDigitsIsReadWhereItsShapeAloneCannotTell) {
  const std::vector<std::string> families(std::begin(glyphs::kFamilies), std::end(glyphs::kFamilies));
  // Each word holds a digit no Latin digit resembles.
  Tally t = readWords({"25", "52", "53", "57", "75", "85", "59", "45", "65", "525", "5753", "9585"}, true, families,
                      kCloser, kCloserAndFive);
  EXPECT_TRUE(t.wrong.empty()) << t.wrong.size() << " wrong, first: " << t.wrong.front();
  EXPECT_GT(t.readOnlyWhenWidened, 10) << t.read << " read";
}

TEST_F(CloserLook, AFiveWithoutAWitnessOrALatinZeroStaysRefused) {
  const std::vector<std::string> families(std::begin(glyphs::kFamilies), std::end(glyphs::kFamilies));
  // "١" is no witness: the Latin "1" comes close to it. (A "٥" read at the
  // full gap is one: "١٥٥" may be read where one of its fives is clear.)
  Tally alone = readWords({"15", "51", "151", "115", "5115"}, true, families, kCloser, kCloserAndFive);
  EXPECT_TRUE(alone.wrong.empty()) << alone.wrong.front();
  EXPECT_EQ(alone.readOnlyWhenWidened, 0);
  // Latin numbers with zeros, in the Arabic faces' Latin digits and in the
  // Latin faces, are never read.
  Tally latin = readWords({"10", "50", "90", "70", "80", "105", "150", "500", "2050", "1900", "3070", "6080"}, false,
                          kAllFaces, kCloser, kCloserAndFive);
  EXPECT_TRUE(latin.wrong.empty()) << latin.wrong.size() << " wrong, first: " << latin.wrong.front();
}

// ---- Teeth of "٢" and "٣" ------------------------------------------------------

const ReadOptions kCloserAndTeeth{.closerLook = true, .countTeeth = true};

TEST_F(CloserLook, CountingTeethTellsTwoFromThreeWithoutAWrongReading) {
  const std::vector<std::string> families(std::begin(glyphs::kFamilies), std::end(glyphs::kFamilies));
  Tally t = readWords({"23", "32", "22", "33", "232", "323", "2233", "123", "372", "9382", "4236", "2813"}, true,
                      families, kCloser, kCloserAndTeeth);
  EXPECT_TRUE(t.wrong.empty()) << t.wrong.size() << " wrong, first: " << t.wrong.front();
  EXPECT_GT(t.readOnlyWhenWidened, 0) << t.read << " read";
  // Latin digits are never read, whatever their teeth.
  Tally latin = readWords({"23", "32", "33", "22", "E3", "W2"}, false, kAllFaces, kCloser, kCloserAndTeeth);
  EXPECT_TRUE(latin.wrong.empty()) << latin.wrong.size() << " wrong, first: " << latin.wrong.front();
}

// ---- A close pair clear as one symbol ------------------------------------------

// The matcher as the program runs it, with and without the widening under test.
constexpr ReadOptions kProgramMatcher{.closerLook = true,
                                      .fiveBesideDigits = true,
                                      .countTeeth = true,
                                      .moreFaces = true,
                                      .splitOverlaps = true,
                                      .calibratedScore = true};
constexpr ReadOptions withPairAsOne(ReadOptions o) {
  o.pairAsOne = true;
  return o;
}
const std::vector<std::string> kSixFamilies = {"NotoKufiArabic", "NotoNaskhArabic", "NotoSansArabic",
                                               "Amiri",          "Scheherazade",    "DejaVuSans"};
// Small type as a scan of 9 to 14 pt at 200 dpi shows it.
const std::vector<glyphs::Variant> kSmallType = {{"Bold", 31}, {"Regular", 31}, {"Bold", 38}, {"Regular", 38}};

TEST_F(CloserLook, AClosePairClearAsOneSymbolIsToldWithoutAWrongReading) {
  const std::vector<std::string> words = {"25", "52", "53", "235", "523", "2233", "9585", "3253", "45", "65", "32"};
  Tally t = readDrawnWords(words, true, kSixFamilies, kSmallType, 1, kProgramMatcher, withPairAsOne(kProgramMatcher));
  EXPECT_TRUE(t.wrong.empty()) << t.wrong.size() << " wrong, first: " << t.wrong.front();
  EXPECT_GT(t.readOnlyWhenWidened, 0) << t.read << " read";
  // Latin numbers of the same digits and with zeros are never read.
  Tally latin = readDrawnWords({"25", "52", "53", "50", "105", "2050", "32", "33"}, false, kAllFaces, kSmallType, 1,
                               kProgramMatcher, withPairAsOne(kProgramMatcher));
  EXPECT_TRUE(latin.wrong.empty()) << latin.wrong.size() << " wrong, first: " << latin.wrong.front();
  EXPECT_TRUE(kReviewRules.pairAsOne);
}

// ---- Small twos and threes --------------------------------------------------------

// Small blurred threes whose teeth run together pass for twos by the closer
// look and the count of teeth; in glyphs under kMinToldHeight rows neither
// decides.
TEST_F(CloserLook, SmallTwosAndThreesAreNotToldByTheirTeeth) {
  ReadOptions tall = kProgramMatcher;
  tall.toldTwoThreeTall = true;
  const std::vector<std::string> words = {"34", "32", "23", "83", "31", "93"};
  const std::vector<glyphs::Variant> small = {{"Bold", 25}, {"Regular", 25}, {"Bold", 31}, {"Regular", 31}};
  const std::vector<std::string> faces = {"NotoNaskhArabic", "Amiri"};
  const Tally program = readDrawnWords(words, true, faces, small, 1, kProgramMatcher, kProgramMatcher);
  ASSERT_FALSE(program.wrong.empty()) << "the fixture no longer shows the misreading";
  // Fewer wrong readings, and none that the program did not make already
  // (a "٨٣" of Noto Naskh at 31 pixels per em is still read "٨٢": its
  // glyphs are taller than the limit).
  const Tally t = readDrawnWords(words, true, faces, small, 1, tall, tall);
  EXPECT_LT(t.wrong.size(), program.wrong.size());
  for (const std::string& w : t.wrong) {
    EXPECT_NE(std::find(program.wrong.begin(), program.wrong.end(), w), program.wrong.end()) << w;
  }
  // Type large enough to show its teeth still reads.
  const std::vector<glyphs::Variant> large = {{"Regular", 54}, {"Bold", 54}};
  const Tally big = readDrawnWords(words, true, faces, large, 0, kProgramMatcher, tall);
  EXPECT_TRUE(big.wrong.empty()) << big.wrong.size() << " wrong, first: " << big.wrong.front();
  EXPECT_GT(big.read, 0);
  EXPECT_TRUE(kReviewRules.smallTwoThree);
}

// ---- Soft references -------------------------------------------------------------

TEST_F(CloserLook, SoftReferencesReadSmallBlurredNumbersWithoutANewWrongReading) {
  ReadOptions soft = kProgramMatcher;
  soft.softRefs = true;
  const std::vector<std::string> words = {"12", "34", "67", "89", "124", "679", "1467", "2019", "9841", "7642"};
  const std::vector<glyphs::Variant> small = {{"Bold", 25}, {"Regular", 25}, {"Bold", 31}, {"Regular", 31}};
  int widened = 0;
  for (int blur : {0, 1}) {
    // The sharp references alone already take a few threes of the smallest
    // blurred type for twos; the soft ones must add no other.
    const Tally sharp = readDrawnWords(words, true, kSixFamilies, small, blur, kProgramMatcher, kProgramMatcher);
    const Tally t = readDrawnWords(words, true, kSixFamilies, small, blur, kProgramMatcher, soft);
    EXPECT_EQ(t.wrong, sharp.wrong) << blur;
    widened += t.readOnlyWhenWidened;
    const Tally latin = readDrawnWords(words, false, kAllFaces, small, blur, kProgramMatcher, soft);
    EXPECT_TRUE(latin.wrong.empty()) << latin.wrong.size() << " wrong, first: " << latin.wrong.front();
  }
  EXPECT_GT(widened, 0);
  EXPECT_TRUE(kReviewRules.softRefs);
}

// ---- Slashes -----------------------------------------------------------------------

// "١٢/٤٦" in Noto Naskh with a slash drawn by hand, `widthShare` percent of
// its height wide and leaning right, through JPEG; `box` is the word's box.
// With `sign` '-', "١٢-٤٦" with a flat dash at mid height instead; with
// ':', "١٢:٤٦" with two square dots one above the other.
struct SlashedDate {
  GreyImage image;
  glyphs::Box box;
};

SlashedDate slashedDate(int widthShare, char sign = '/') {
  const bool dash = sign == '-';
  glyphs::PageCanvas canvas(400, 120);
  const glyphs::FontFace& naskh = face("NotoNaskhArabic", "Regular");
  auto left = canvas.draw(naskh, 54, glyphs::codePoints(arabicIndic("12")), 20, 80);
  if (!left.ok()) throw std::runtime_error(left.error().describe());
  const int top = left.value().y0 - 6;
  const int bottom = left.value().y1 + 4;
  const int height = bottom - top;
  const int width = height * widthShare / 100;
  const int x0 = left.value().x1 + 8;
  for (int y = top; y < bottom; ++y) {
    // A stroke of 3 pixels whose left edge runs from x0 + width - 3 at the
    // top to x0 at the bottom; a dash 4 pixels high in the middle rows.
    const int middle = (left.value().y0 + left.value().y1) / 2;
    const int from = dash ? x0 : x0 + (width - 3) * (bottom - 1 - y) / (height - 1);
    const int to = dash ? (y >= middle - 2 && y < middle + 2 ? x0 + width : x0) : from + 3;
    if (sign == ':') continue;
    for (int x = from; x < to; ++x) canvas.image().pixels[static_cast<std::size_t>(y) * 400 + x] = 0;
  }
  for (int dot = 0; sign == ':' && dot < 2; ++dot) {
    const int dy = left.value().y0 + (left.value().y1 - left.value().y0) * (dot == 0 ? 30 : 70) / 100;
    for (int y = dy - 2; y < dy + 2; ++y) {
      for (int x = x0; x < x0 + 4; ++x) canvas.image().pixels[static_cast<std::size_t>(y) * 400 + x] = 0;
    }
  }
  auto right = canvas.draw(naskh, 54, glyphs::codePoints(arabicIndic("46")), x0 + width + 8, 80);
  if (!right.ok()) throw std::runtime_error(right.error().describe());
  return {glyphs::jpegRoundTrip(canvas.image(), 85).value(),
          {left.value().x0 - 2, top - 2, right.value().x1 + 2, bottom + 2}};
}

TEST_F(CloserLook, ANarrowSlashBetweenTheDigitsIsFoundByItsLean) {
  const SlashedDate d = slashedDate(25);
  const glyphs::Box& b = d.box;
  ReadOptions plain{.separators = "/"};
  EXPECT_FALSE(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, plain, nullptr));
  ReadOptions narrow = plain;
  narrow.narrowSlashes = true;
  EXPECT_EQ(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, narrow, nullptr), arabicIndic("12/46"));
  EXPECT_TRUE(kReviewRules.narrowSlashes);
}

TEST_F(CloserLook, ASlashTheTextLacksIsKeptInTheReadingAndNoDigitIsTakenForOne) {
  const SlashedDate d = slashedDate(40);
  const glyphs::Box& b = d.box;
  const ReadOptions unwritten{.narrowSlashes = true, .unwrittenSlashes = true};
  EXPECT_FALSE(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, ReadOptions{}, nullptr));
  EXPECT_EQ(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, unwritten, nullptr), arabicIndic("12/46"));
  // The digits of every face read as they are: no "١" or "٧" is a slash.
  const std::vector<std::string> words = {"121", "171", "1714", "2117", "91819", "7171", "4161"};
  Tally t = readDrawnWords(words, true, kSixFamilies, kSmallType, 1, kProgramMatcher, [] {
    ReadOptions o = kProgramMatcher;
    o.narrowSlashes = true;
    o.unwrittenSlashes = true;
    return o;
  }());
  EXPECT_TRUE(t.wrong.empty()) << t.wrong.size() << " wrong, first: " << t.wrong.front();
  EXPECT_TRUE(kReviewRules.unwrittenSlashes);
}

TEST_F(CloserLook, ADashTheTextLacksIsKeptInTheReading) {
  const SlashedDate d = slashedDate(25, '-');
  const glyphs::Box& b = d.box;
  EXPECT_FALSE(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, ReadOptions{.zeroDots = true}, nullptr));
  EXPECT_EQ(
      readRegion(d.image, b.x0, b.y0, b.x1, b.y1, ReadOptions{.zeroDots = true, .unwrittenDashes = true}, nullptr),
      arabicIndic("12-46"));
  EXPECT_TRUE(kReviewRules.unwrittenDashes);
}

TEST_F(CloserLook, AColonTheTextLacksIsKeptInTheReadingWhenAsked) {
  const SlashedDate d = slashedDate(10, ':');
  const glyphs::Box& b = d.box;
  EXPECT_FALSE(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, ReadOptions{.zeroDots = true}, nullptr));
  EXPECT_EQ(
      readRegion(d.image, b.x0, b.y0, b.x1, b.y1, ReadOptions{.zeroDots = true, .unwrittenColons = true}, nullptr),
      arabicIndic("12:46"));
  // Measured and not run: a wrong reading held out.
  EXPECT_FALSE(kReviewRules.unwrittenColons);
}

// "١٢٠٤٦" in Noto Naskh through JPEG, its zero a round dot `rowsShare`
// percent of the digits' height high, or with `rowsShare` 0 the face's own
// zero, its bottom moved to `bottomShare` percent of the digits' height;
// with `atEnd` the zero follows "٤٦" instead ("١٢٤٦٠").
SlashedDate dottedNumber(int rowsShare, int bottomShare, bool atEnd = false) {
  glyphs::PageCanvas canvas(400, 120);
  const glyphs::FontFace& naskh = face("NotoNaskhArabic", "Regular");
  const int baseline = 80;
  auto left = canvas.draw(naskh, 54, glyphs::codePoints(arabicIndic(atEnd ? "1246" : "12")), 20, baseline);
  if (!left.ok()) throw std::runtime_error(left.error().describe());
  const glyphs::Box l = left.value();
  const int height = l.y1 - l.y0;
  const int bottom = l.y0 + height * bottomShare / 100;
  const int x0 = l.x1 + 8;
  int x1 = x0;
  if (rowsShare > 0) {
    const int rows = std::max(3, (height * rowsShare + 99) / 100);
    const double r = rows / 2.0;
    for (int y = bottom - rows; y < bottom; ++y) {
      for (int x = x0; x < x0 + rows; ++x) {
        const double dx = x - x0 + 0.5 - r;
        const double dy = y - (bottom - rows) + 0.5 - r;
        if (dx * dx + dy * dy <= r * r + 0.5) canvas.image().pixels[static_cast<std::size_t>(y) * 400 + x] = 0;
      }
    }
    x1 = x0 + rows;
  } else {
    glyphs::PageCanvas scratch(400, 120);
    auto zero = scratch.draw(naskh, 54, glyphs::codePoints(arabicIndic("0")), x0, baseline);
    if (!zero.ok()) throw std::runtime_error(zero.error().describe());
    auto moved = canvas.draw(naskh, 54, glyphs::codePoints(arabicIndic("0")), x0, baseline + bottom - zero.value().y1);
    if (!moved.ok()) throw std::runtime_error(moved.error().describe());
    x1 = moved.value().x1;
  }
  if (!atEnd) {
    auto right = canvas.draw(naskh, 54, glyphs::codePoints(arabicIndic("46")), x1 + 8, baseline);
    if (!right.ok()) throw std::runtime_error(right.error().describe());
    x1 = right.value().x1;
  }
  return {glyphs::jpegRoundTrip(canvas.image(), 85).value(), {l.x0 - 2, l.y0 - 4, x1 + 2, l.y1 + 4}};
}

TEST_F(CloserLook, AZeroSmallerThanASixthOfTheDigitsIsReadByItsPlace) {
  // A ninth of the digits' height at mid height: too small for the sharp
  // rule and for the comparison with the table's zeros.
  const SlashedDate d = dottedNumber(12, 62);
  const glyphs::Box& b = d.box;
  const ReadOptions zeros{.zeroDots = true};
  Refusal why = Refusal::none;
  EXPECT_FALSE(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, zeros, &why));
  EXPECT_EQ(why, Refusal::speck);
  ReadOptions small = zeros;
  small.smallZeros = true;
  EXPECT_EQ(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, small, nullptr), arabicIndic("12046"));
  // The same dot on the baseline is no zero.
  const SlashedDate low = dottedNumber(12, 100);
  EXPECT_FALSE(readRegion(low.image, low.box.x0, low.box.y0, low.box.x1, low.box.y1, small, nullptr));
  EXPECT_TRUE(kReviewRules.smallZeros);
}

TEST_F(CloserLook, ALowZeroIsReadBetweenTwoDigitsOnly) {
  const SlashedDate d = dottedNumber(0, 85);
  const glyphs::Box& b = d.box;
  const ReadOptions zeros{.zeroDots = true};
  EXPECT_FALSE(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, zeros, nullptr));
  ReadOptions low = zeros;
  low.lowZeros = true;
  EXPECT_EQ(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, low, nullptr), arabicIndic("12046"));
  // At the word's end such a mark may be a full stop.
  const SlashedDate end = dottedNumber(0, 85, true);
  EXPECT_FALSE(readRegion(end.image, end.box.x0, end.box.y0, end.box.x1, end.box.y1, low, nullptr));
  EXPECT_TRUE(kReviewRules.lowZeros);
}

// "١٢/٤٦" in Noto Naskh through JPEG with a slash reaching `over` pixels
// above and below the digits; `box` is the slash's rows and the digits.
SlashedDate tallSlashDate(int over) {
  glyphs::PageCanvas canvas(400, 200);
  const glyphs::FontFace& naskh = face("NotoNaskhArabic", "Regular");
  auto left = canvas.draw(naskh, 54, glyphs::codePoints(arabicIndic("12")), 20, 120);
  if (!left.ok()) throw std::runtime_error(left.error().describe());
  const int top = left.value().y0 - over;
  const int bottom = left.value().y1 + over;
  const int height = bottom - top;
  const int width = height * 40 / 100;
  const int x0 = left.value().x1 + 8;
  for (int y = top; y < bottom; ++y) {
    const int from = x0 + (width - 3) * (bottom - 1 - y) / (height - 1);
    for (int x = from; x < from + 3; ++x) canvas.image().pixels[static_cast<std::size_t>(y) * 400 + x] = 0;
  }
  auto right = canvas.draw(naskh, 54, glyphs::codePoints(arabicIndic("46")), x0 + width + 8, 120);
  if (!right.ok()) throw std::runtime_error(right.error().describe());
  return {glyphs::jpegRoundTrip(canvas.image(), 85).value(),
          {left.value().x0 - 2, top - 2, right.value().x1 + 2, bottom + 2}};
}

TEST_F(CloserLook, DigitsUnderHalfABoxATallSlashSetsAreMeasuredAgainstTheGlyphs) {
  const SlashedDate d = tallSlashDate(20);
  const glyphs::Box& b = d.box;
  const ReadOptions plain{.separators = "/"};
  Refusal why = Refusal::none;
  EXPECT_FALSE(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, plain, &why));
  EXPECT_EQ(why, Refusal::speck);
  ReadOptions glyphRows = plain;
  glyphRows.lowByGlyphs = true;
  EXPECT_EQ(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, glyphRows, nullptr), arabicIndic("12/46"));
  // A box twice as high as every glyph in it stays refused: it may hold
  // the part of a number the engine cut off.
  const SlashedDate low = dottedNumber(12, 62);
  const glyphs::Box& l = low.box;
  EXPECT_FALSE(readRegion(low.image, l.x0, l.y0 - (l.y1 - l.y0), l.x1, l.y1 + (l.y1 - l.y0) / 2,
                          ReadOptions{.zeroDots = true, .smallZeros = true, .lowByGlyphs = true}, nullptr));
  EXPECT_TRUE(kReviewRules.lowByGlyphs);
}

// `before`, the Latin "1" of DejaVu Sans and `after` in Noto Naskh on one
// line through JPEG; `box` is the word's box.
SlashedDate latinOneBetween(const std::string& before, const std::string& after) {
  glyphs::PageCanvas canvas(400, 120);
  const glyphs::FontFace& naskh = face("NotoNaskhArabic", "Regular");
  auto left = canvas.draw(naskh, 54, glyphs::codePoints(arabicIndic(before)), 20, 80);
  if (!left.ok()) throw std::runtime_error(left.error().describe());
  auto one = canvas.draw(face("DejaVuSans", "Regular"), 40, glyphs::codePoints("1"), left.value().x1 + 8, 80);
  if (!one.ok()) throw std::runtime_error(one.error().describe());
  auto right = canvas.draw(naskh, 54, glyphs::codePoints(arabicIndic(after)), one.value().x1 + 8, 80);
  if (!right.ok()) throw std::runtime_error(right.error().describe());
  const int top = std::min({left.value().y0, one.value().y0, right.value().y0});
  const int bottom = std::max({left.value().y1, one.value().y1, right.value().y1});
  return {glyphs::jpegRoundTrip(canvas.image(), 85).value(),
          {left.value().x0 - 2, top - 2, right.value().x1 + 2, bottom + 2}};
}

TEST_F(CloserLook, AStrokeNearestTheLatinOneIsReadBesideArabicIndicDigitsOnly) {
  ReadOptions ones = kProgramMatcher;
  ones.oneBesideDigits = true;
  const SlashedDate d = latinOneBetween("2", "4");
  const glyphs::Box& b = d.box;
  Refusal why = Refusal::none;
  EXPECT_FALSE(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, kProgramMatcher, &why));
  EXPECT_EQ(why, Refusal::notDigit);
  EXPECT_EQ(readRegion(d.image, b.x0, b.y0, b.x1, b.y1, ones, nullptr), arabicIndic("214"));
  // Beside ones only there is no Arabic-Indic digit to witness for it.
  const SlashedDate alone = latinOneBetween("1", "1");
  const glyphs::Box& a = alone.box;
  EXPECT_FALSE(readRegion(alone.image, a.x0, a.y0, a.x1, a.y1, ones, &why));
  EXPECT_EQ(why, Refusal::notDigit);
  // Drawn words of every face read as before, and Latin numbers never.
  const std::vector<std::string> words = {"21", "12", "214", "1914", "2019", "1612", "417", "81", "1991"};
  const Tally t = readDrawnWords(words, true, kSixFamilies, kSmallType, 1, kProgramMatcher, ones);
  EXPECT_TRUE(t.wrong.empty()) << t.wrong.size() << " wrong, first: " << t.wrong.front();
  const Tally latin = readDrawnWords(words, false, kSixFamilies, kSmallType, 1, kProgramMatcher, ones);
  EXPECT_TRUE(latin.wrong.empty()) << latin.wrong.size() << " wrong, first: " << latin.wrong.front();
  EXPECT_TRUE(kReviewRules.oneBesideDigits);
}

// ---- A digit beside the box ------------------------------------------------------

TEST_F(WiderRules, ABoxWithADigitBesideItAsCloseAsItsOwnGlyphsIsRefused) {
  const RulesPage& p = rulesPage();
  const glyphs::Box& b = p.number;
  const ReadOptions gap{.digitGap = true};
  // The whole number, and the first part of "١٢٤ ٦٧" whose second part
  // stands a word's space away, are read.
  EXPECT_EQ(readRegion(p.image, b.x0, b.y0, b.x1, b.y1, gap, nullptr), arabicIndic("124"));
  const glyphs::Box& first = p.firstHalf;
  EXPECT_EQ(readRegion(p.image, first.x0, first.y0, first.x1, first.y1, gap, nullptr), arabicIndic("124"));
  // A box that ends right after the second digit, as the engine's box of a
  // part of a number does: the third digit stands as close as the first two
  // stand to each other.
  auto columnHasInk = [&](int x) {
    for (int y = b.y0; y < b.y1; ++y) {
      if (p.image.at(x, y) < 129) return true;
    }
    return false;
  };
  int x = b.x0 + 3;
  for (int glyph = 0; glyph < 2; ++glyph) {
    while (!columnHasInk(x)) ++x;  // to the glyph
    while (columnHasInk(x)) ++x;   // over it
  }
  Refusal why = Refusal::none;
  EXPECT_EQ(readRegion(p.image, b.x0, b.y0, x + 1, b.y1, ReadOptions{}, nullptr), arabicIndic("12"));
  EXPECT_FALSE(readRegion(p.image, b.x0, b.y0, x + 1, b.y1, gap, &why));
  EXPECT_EQ(why, Refusal::inkBeside);
  EXPECT_TRUE(kReviewRules.digitGap);
}

// ---- The count of digits ---------------------------------------------------------

TEST_F(WiderRules, AReadingWithAnotherCountOfDigitsThanTheEnginesNumberIsNotProposed) {
  const RulesPage& p = rulesPage();
  // The box holds "١٢٤"; an engine's "٢٠٢٤" on it stands for a box the
  // matcher read only a part of, as a year beside a French date.
  const std::string year = arabicIndic("2024");
  const std::string table = word(1, 1, p.blank, "le") + word(1, 2, p.number, year);
  const std::string text = "le " + year + "\n";
  ReviewRules guarded = kReviewRules;
  guarded.sameDigitCount = true;
  EXPECT_TRUE(review(text, table, guarded).changes.empty());
  // The program refuses it too, by its guard on fewer digits than the
  // engine's number; without that guard it is proposed.
  EXPECT_TRUE(review(text, table).changes.empty());
  ReviewRules unguarded = kReviewRules;
  unguarded.fewerDigits = false;
  ASSERT_EQ(review(text, table, unguarded).changes.size(), 1u);
  // A reading with the engine's count of digits is still proposed.
  const std::string misread = arabicIndic("125");
  ReviewResult same =
      review("le " + misread + "\n", word(1, 1, p.blank, "le") + word(1, 2, p.number, misread), guarded);
  EXPECT_EQ(same.text, "le " + arabicIndic("124") + "\n");
}

}  // namespace
}  // namespace zimbrel::arabic_digits
