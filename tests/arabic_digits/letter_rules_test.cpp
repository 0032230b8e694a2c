// The review on numbers in the running text of letters: what the engine
// writes for them there (Latin look-alikes, a colon for a zero, one-digit
// numbers, identity numbers with a slash), drawn in Noto Naskh as a letter
// is, and the guards that keep a year and a French word as they are.
#include <gtest/gtest.h>

#include <span>

#include "arabic_digits/glyph_cells.h"
#include "arabic_digits/review_rules.h"
#include "fixtures.h"

namespace zimbrel::arabic_digits {
namespace {

using testing::arabicIndic;
using testing::face;

constexpr int kEm = 50;

// The rules the program ran before the rules for letters.
constexpr ReviewRules kBefore{.punctuationAside = true,
                              .lookAlikeLetters = true,
                              .closerLook = true,
                              .wholeWord = true,
                              .fiveBesideDigits = true,
                              .lookAlikeRows = true,
                              .mixedLookAlikes = true,
                              .moreLookAlikeSigns = true,
                              .countTeeth = true,
                              .digitGap = true};

// One word of a line: what the page shows, what the engine wrote, its
// confidence, and how much of the word the engine's box holds (the last
// `glyphsInBox` glyph runs, 0 for all of it).
struct Word {
  std::string page{};
  std::string engine{};
  std::string reviewed{};  // the word after the review; empty: as the engine wrote it
  int confidence = 90;
  int glyphsInBox = 0;
};

struct DrawnLine {
  GreyImage image;
  std::string text;   // the engine's words in table order
  std::string table;  // the word table, left to right
};

// Column runs of ink of `image` within `box`.
std::vector<std::pair<int, int>> inkRuns(const GreyImage& image, const glyphs::Box& box) {
  std::vector<std::pair<int, int>> runs;
  for (int x = box.x0; x < box.x1;) {
    auto inked = [&](int cx) {
      for (int y = box.y0; y < box.y1; ++y) {
        if (image.at(cx, y) < 160) return true;
      }
      return false;
    };
    if (!inked(x)) {
      ++x;
      continue;
    }
    int end = x;
    while (end < box.x1 && inked(end)) ++end;
    runs.emplace_back(x, end);
    x = end;
  }
  return runs;
}

// Draws one word with the pen from `x`: Arabic letters shaped and digits in
// Noto Naskh, "/" and "-" (which Noto Naskh lacks) in Noto Sans. Gives its
// ink box and the pen's movement.
std::pair<glyphs::Box, int> drawWord(glyphs::PageCanvas& canvas, const std::string& text, int x, int baseline) {
  glyphs::Box ink{canvas.image().width, canvas.image().height, 0, 0};
  const int start = x;
  std::string piece;
  auto flush = [&](const glyphs::FontFace& f) {
    if (piece.empty()) return;
    const std::vector<uint32_t> visual = glyphs::shapeArabic(glyphs::codePoints(piece));
    auto drawn = canvas.draw(f, kEm, visual, x, baseline);
    if (!drawn.ok()) throw std::runtime_error(drawn.error().describe());
    x += canvas.advance(f, kEm, visual).value();
    const glyphs::Box& b = drawn.value();
    ink = {std::min(ink.x0, b.x0), std::min(ink.y0, b.y0), std::max(ink.x1, b.x1), std::max(ink.y1, b.y1)};
    piece.clear();
  };
  for (uint32_t c : glyphs::codePoints(text)) {
    if (c == '/' || c == '-') {
      flush(face("NotoNaskhArabic", "Regular"));
      piece = glyphs::utf8(c);
      flush(face("NotoSans", "Regular"));
    } else {
      piece += glyphs::utf8(c);
    }
  }
  flush(face("NotoNaskhArabic", "Regular"));
  return {ink, x - start};
}

std::string tableRow(int column, glyphs::Box b, const Word& w) {
  return "5\t1\t1\t1\t1\t" + std::to_string(column) + "\t" + std::to_string(b.x0) + "\t" + std::to_string(b.y0) + "\t" +
         std::to_string(b.x1 - b.x0) + "\t" + std::to_string(b.y1 - b.y0) + "\t" + std::to_string(w.confidence) +
         ".25\t" + w.engine + "\n";
}

// `words` in logical order, drawn right to left as one line of a letter;
// the table lists them left to right, as the engine does for such lines.
DrawnLine drawLine(const std::vector<Word>& words) {
  glyphs::PageCanvas canvas(2000, 220);
  int right = 1950;
  std::vector<glyphs::Box> boxes;
  for (const Word& w : words) {
    glyphs::PageCanvas scratch(2000, 220);
    const int width = drawWord(scratch, w.page, 0, 120).second;
    boxes.push_back(drawWord(canvas, w.page, right - width, 120).first);
    right -= width + kEm / 3;
  }
  DrawnLine line;
  line.image = canvas.image();
  int column = 1;
  for (std::size_t k = words.size(); k-- > 0;) {
    glyphs::Box b = boxes[k];
    if (words[k].glyphsInBox > 0) {
      const auto runs = inkRuns(line.image, b);
      b.x0 = runs[runs.size() - static_cast<std::size_t>(words[k].glyphsInBox)].first;
    }
    line.table += tableRow(column++, {b.x0 - 3, b.y0 - 3, b.x1 + 3, b.y1 + 3}, words[k]);
    line.text += (line.text.empty() ? "" : " ") + words[k].engine;
  }
  line.text += "\n";
  return line;
}

// The text the review should give: the engine's words, reviewed.
std::string reviewedText(const std::vector<Word>& words) {
  std::string text;
  for (std::size_t k = words.size(); k-- > 0;) {
    text += (text.empty() ? "" : " ") + (words[k].reviewed.empty() ? words[k].engine : words[k].reviewed);
  }
  return text + "\n";
}

ReviewRules with(ReviewRules rules, const std::vector<bool ReviewRules::*>& switches) {
  for (bool ReviewRules::*s : switches) rules.*s = true;
  return rules;
}

bool allOn(const std::vector<bool ReviewRules::*>& switches) {
  for (bool ReviewRules::*s : switches) {
    if (!(kReviewRules.*s)) return false;
  }
  return true;
}

struct LetterCase {
  const char* name;
  std::vector<Word> words;                    // logical order
  std::vector<bool ReviewRules::*> switches;  // the rules that find it
};

// Each case is missed by the rules `before`, found with its switches added,
// and found by the program when it runs them all.
void expectEachFoundByItsRules(std::span<const LetterCase> cases, const ReviewRules& before) {
  for (const LetterCase& c : cases) {
    const DrawnLine line = drawLine(c.words);
    const std::string expected = reviewedText(c.words);
    EXPECT_NE(reviewPage(line.text, line.table, &line.image, before, nullptr).text, expected) << c.name;
    EXPECT_EQ(reviewPage(line.text, line.table, &line.image, with(before, c.switches), nullptr).text, expected)
        << c.name;
    if (allOn(c.switches)) {
      EXPECT_EQ(rewriteArabicDigits(line.text, line.table, &line.image).text, expected) << c.name;
    }
  }
}

const std::string kYear = arabicIndic("2024");

class LetterRules : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::fontsInstalled()) GTEST_SKIP() << "fonts-noto-core is not installed";
  }
};

// What the engine wrote for numbers of a French and Arabic letter in Noto
// Naskh: each is missed by the rules that came before and found by its own.
TEST_F(LetterRules, EachMisreadingIsFoundByItsRuleAndWasMissedBefore) {
  const LetterCase cases[] = {
      {"one digit after a number label",
       {{"الشباك", "الشباك"}, {"رقم", "رقم"}, {"٣", "Ÿ", "٣"}},
       {&ReviewRules::singleDigits}},
      {"one digit before a month name",
       {{"يوم", "يوم"}, {"٨", "À", "٨"}, {"مارس", "مارس"}},
       {&ReviewRules::singleDigits}},
      {"a zero written as a colon",
       {{"مبلغ", "مبلغ"}, {arabicIndic("150"), "Vo:", arabicIndic("150")}, {"دينارا", "دينارا"}},
       {&ReviewRules::zeroDots}},
      {"a year mixing both digit sets",
       {{"مارس", "مارس"}, {kYear, "٠١75", kYear}, {"الجاري", "الجاري"}},
       {&ReviewRules::zeroDots}},
      {"an identity number with a slash",
       {{"الهوية", "الهوية"}, {arabicIndic("42071/81917"), "02071/81917", arabicIndic("42071/81917")}},
       {&ReviewRules::zeroDots, &ReviewRules::separatorsInside}},
      // In Noto Naskh "٨" and "٧" share columns: no ink-free column parts them.
      {"two digits sharing columns",
       {{"الملف", "الملف"}, {"رقم", "رقم"}, {arabicIndic("1187"), "AMV", arabicIndic("1187")}},
       {&ReviewRules::overlapSplit}},
      {"a file number with a dash",
       {{"الملف", "الملف"}, {arabicIndic("42-36"), "EY-31", arabicIndic("42-36")}},
       {&ReviewRules::separatorsInside}},
  };
  expectEachFoundByItsRules(cases, kBefore);
}

// Misreadings the rules before already find on such a line.
TEST_F(LetterRules, LatinLookAlikesBetweenArabicWordsWereAlreadyFound) {
  const LetterCase cases[] = {
      {"LL", {{"الطابق", "الطابق"}, {arabicIndic("11"), "LL", arabicIndic("11")}, {"مكتب", "مكتب"}}, {}},
  };
  for (const LetterCase& c : cases) {
    const DrawnLine line = drawLine(c.words);
    EXPECT_EQ(reviewPage(line.text, line.table, &line.image, kBefore, nullptr).text, reviewedText(c.words)) << c.name;
    EXPECT_EQ(rewriteArabicDigits(line.text, line.table, &line.image).text, reviewedText(c.words)) << c.name;
  }
}

// ---- Guards ------------------------------------------------------------------

struct GuardCase {
  const char* name;
  std::vector<Word> words;
  bool ReviewRules::*guard;
  bool changedBefore;  // the rules before the guard change the line
};

// Each line is reviewed with all the rules for letters; with its guard the
// line comes out as `reviewed` says, and without it the review differs.
TEST_F(LetterRules, GuardsKeepAYearReadInPartAndAConfidentFrenchWord) {
  const ReviewRules letters = with(kBefore, {&ReviewRules::zeroDots, &ReviewRules::singleDigits,
                                             &ReviewRules::separatorsInside, &ReviewRules::lookAlikeBesideDigits});
  const GuardCase cases[] = {
      // The engine's box holds only "٢٤" of the year: reading it would drop
      // two digits. Where zeros are read, the box widened over the zero's
      // dot reads on ("٠٢٤") and refuses it as well.
      {"a year the box holds half of", {{"مارس", "مارس"}, {kYear, kYear, "", 90, 2}}, &ReviewRules::fewerDigits, false},
      {"the same with the engine's own misreading",
       {{"مارس", "مارس"}, {kYear, "٠١75", "", 90, 2}},
       &ReviewRules::fewerDigits,
       false},
      // A reading with more digits than the engine wrote is kept.
      {"the engine dropped a digit",
       {{"المبلغ", "المبلغ"}, {arabicIndic("124"), "12", arabicIndic("124")}},
       &ReviewRules::fewerDigits,
       true},
      // "Il" of a French sentence beside an Arabic word, its box on ink
      // that reads as "١١".
      {"a French word read with confidence",
       {{"Le", "Le"}, {"dossier", "dossier"}, {"مكتب", "مكتب"}, {arabicIndic("11"), "Il", "", 96}},
       &ReviewRules::confidentLatin,
       true},
      {"a French word the engine doubted",
       {{"Le", "Le"}, {"dossier", "dossier"}, {"مكتب", "مكتب"}, {arabicIndic("11"), "Il", arabicIndic("11"), 60}},
       &ReviewRules::confidentLatin,
       true},
      {"a Latin word on an Arabic line",
       {{"الطابق", "الطابق"}, {arabicIndic("11"), "Il", arabicIndic("11"), 96}, {"مكتب", "مكتب"}},
       &ReviewRules::confidentLatin,
       true},
  };
  for (const GuardCase& c : cases) {
    const DrawnLine line = drawLine(c.words);
    const std::string expected = reviewedText(c.words);
    ReviewRules guarded = letters;
    guarded.*c.guard = true;
    EXPECT_EQ(reviewPage(line.text, line.table, &line.image, guarded, nullptr).text, expected) << c.name;
    EXPECT_EQ(reviewPage(line.text, line.table, &line.image, letters, nullptr).text != line.text, c.changedBefore)
        << c.name;
    // Without zeros the widened box reads no further: the guard alone
    // stops the year.
    ReviewRules noZeros = guarded;
    noZeros.zeroDots = false;
    noZeros.*c.guard = false;
    if (c.guard == &ReviewRules::fewerDigits && !c.changedBefore) {
      EXPECT_NE(reviewPage(line.text, line.table, &line.image, noZeros, nullptr).text, expected) << c.name;
    }
    if (kReviewRules.*c.guard && allOn({&ReviewRules::zeroDots})) {
      EXPECT_EQ(rewriteArabicDigits(line.text, line.table, &line.image).text, expected) << c.name;
    }
  }
  // The same-count guard refuses the reading the engine dropped a digit of.
  const DrawnLine dropped = drawLine({{"المبلغ", "المبلغ"}, {arabicIndic("124"), "12"}});
  ReviewRules same = letters;
  same.sameDigitCount = true;
  EXPECT_TRUE(reviewPage(dropped.text, dropped.table, &dropped.image, same, nullptr).changes.empty());
}

// ---- Rules for times, labels and sentence ends ------------------------------

// The rules the program ran with the rules for letters above.
constexpr ReviewRules kLetters{.punctuationAside = true,
                               .lookAlikeLetters = true,
                               .closerLook = true,
                               .wholeWord = true,
                               .fiveBesideDigits = true,
                               .lookAlikeRows = true,
                               .mixedLookAlikes = true,
                               .moreLookAlikeSigns = true,
                               .countTeeth = true,
                               .digitGap = true,
                               .fewerDigits = true,
                               .confidentLatin = true,
                               .singleDigits = true,
                               .separatorsInside = true,
                               .zeroDots = true,
                               .moreFaces = true,
                               .overlapSplit = true,
                               .calibratedScore = true};

// Each line is missed by the rules for letters and found with its rules
// added (and by the program when it runs them).
TEST_F(LetterRules, TimesLabelsAndSentenceEndsAreFoundByTheirRules) {
  const LetterCase cases[] = {
      {"a time",
       {{"الساعة", "الساعة"}, {arabicIndic("10:30"), "٠١:60", arabicIndic("10:30")}, {"صباحا", "صباحا"}},
       {&ReviewRules::timeColons}},
      {"a time in Latin look-alikes",
       {{"من", "من"}, {arabicIndic("9:45"), "9:50", arabicIndic("9:45")}, {"إلى", "إلى"}},
       {&ReviewRules::timeColons}},
      {"a time whose colon the engine set at its end",
       {{"الساعة", "الساعة"}, {arabicIndic("7:00"), "Vie:", arabicIndic("7:00")}},
       {&ReviewRules::timeColons, &ReviewRules::colonAtEnd}},
      {"a year ending a sentence", {{"سنة", "سنة"}, {kYear + ".", "FTFF.", kYear + "."}}, {&ReviewRules::stopAtEnd}},
      {"a year whose full stop the engine left out",
       {{"سنة", "سنة"}, {kYear + ".", "FTFF", kYear}},
       {&ReviewRules::unwrittenStop}},
      {"one digit beside a counting word",
       {{"الطابق", "الطابق"}, {"٣", "Ÿ", "٣"}, {"قبل", "قبل"}},
       {&ReviewRules::moreDigitPlaces}},
      {"one digit after a form's label", {{"الشباك:", "الشباك:"}, {"٧", "V", "٧"}}, {&ReviewRules::moreDigitPlaces}},
      {"one digit written as a question mark",
       {{"الشباك", "الشباك"}, {"رقم", "رقم"}, {"٢", "؟", "٢"}, {"في", "في"}},
       {&ReviewRules::marksInDigitPlace}},
  };
  expectEachFoundByItsRules(cases, kLetters);
}

// Marks the engine writes for zeros and strokes, and numbers a word's space
// apart: each line is missed by the rules for letters and found with its
// rule added (and by the program when it runs it).
TEST_F(LetterRules, MarkedLookAlikesAndNumbersASpaceApartAreFound) {
  const LetterCase cases[] = {
      {"a year with a plus for its zero",
       {{"سنة", "سنة"}, {kYear, "¥+YE", kYear}, {"الجاري", "الجاري"}},
       {&ReviewRules::zeroMarks}},
      {"a date with a dash for a zero",
       {{"المولود", "المولود"}, {arabicIndic("27/06/1956"), "FV/-1/1401", arabicIndic("27/06/1956")}, {"في", "في"}},
       {&ReviewRules::zeroMarks}},
      {"two groups of a telephone number",
       {{"الهاتف", "الهاتف"},
        {arabicIndic("35"), "FO", arabicIndic("35")},
        {arabicIndic("39"), "YA", arabicIndic("39")}},
       {&ReviewRules::groupsApart}},
      {"a year ending a sentence, its stop listed first",
       {{"سنة", "سنة"}, {kYear + ".", ".FTFF", "." + kYear}},
       {&ReviewRules::stopAtStart}},
      {"an amount whose zero the engine wrote as a full stop",
       {{"المبلغ", "المبلغ"}, {arabicIndic("306"), "3.6", arabicIndic("306")}, {"دينارا", "دينارا"}},
       {&ReviewRules::stopsAsZeros}},
      // Listed in logical order, drawn right to left: the table gives "le
      // juillet YoYE", as the engine gives a French line.
      {"the year of a French date",
       {{kYear, "YoYE", kYear}, {"juillet", "juillet"}, {"le", "le"}},
       {&ReviewRules::yearAfterFrenchMonth}},
  };
  expectEachFoundByItsRules(cases, kLetters);
}

// The program's rules without `off`.
ReviewRules programWithout(bool ReviewRules::*off) {
  ReviewRules rules = kReviewRules;
  rules.*off = false;
  return rules;
}

// An identity number of nine digits written in look-alikes is read; a
// French word of that length on the line stays.
TEST_F(LetterRules, NineLookAlikesAreAnIdentityNumber) {
  const std::vector<Word> words = {
      {"رقم", "رقم"}, {arabicIndic("914743731"), "AAVETVETY", arabicIndic("914743731")}, {"الهوية", "الهوية"}};
  const DrawnLine line = drawLine(words);
  const ReviewRules on = with(programWithout(&ReviewRules::longLookAlikes), {&ReviewRules::longLookAlikes});
  EXPECT_EQ(reviewPage(line.text, line.table, &line.image, programWithout(&ReviewRules::longLookAlikes), nullptr).text,
            line.text);
  EXPECT_EQ(reviewPage(line.text, line.table, &line.image, on, nullptr).text, reviewedText(words));
  const DrawnLine french = drawLine({{"رقم", "رقم"}, {arabicIndic("914743731"), "avratevor"}});
  EXPECT_EQ(reviewPage(french.text, french.table, &french.image, on, nullptr).text, french.text);
}

// A stop opening a word is set aside as a sentence's; where the page shows
// a zero there instead, the word is read again whole, its stop the zero.
TEST_F(LetterRules, AnOpeningStopThatIsAZeroIsReadWithTheWord) {
  const std::vector<Word> words = {{"الطابق", "الطابق"}, {arabicIndic("035"), ".FO", arabicIndic("035")}};
  const DrawnLine line = drawLine(words);
  const ReviewRules stops = programWithout(&ReviewRules::leadingStopWhole);
  ReviewRules noStops = stops;
  noStops.stopAtStart = false;
  EXPECT_EQ(reviewPage(line.text, line.table, &line.image, noStops, nullptr).text, reviewedText(words));
  EXPECT_EQ(reviewPage(line.text, line.table, &line.image, stops, nullptr).text, line.text);
  EXPECT_EQ(reviewPage(line.text, line.table, &line.image, with(stops, {&ReviewRules::leadingStopWhole}), nullptr).text,
            reviewedText(words));
}

// A full stop the page shows between the digits sits on the baseline, where
// no zero does: the decimal number stays as the engine wrote it.
TEST_F(LetterRules, ADecimalPointOnThePageIsNoZero) {
  const DrawnLine line = drawLine({{"المبلغ", "المبلغ"}, {arabicIndic("12") + "." + arabicIndic("5"), "12.5"}});
  EXPECT_EQ(reviewPage(line.text, line.table, &line.image, with(kLetters, {&ReviewRules::stopsAsZeros}), nullptr).text,
            line.text);
}

// A word after a month cased as French writes it stays, whatever its box
// shows.
TEST_F(LetterRules, AFrenchWordAfterAMonthIsNoYear) {
  const DrawnLine line = drawLine({{kYear, "prochain"}, {"mars", "mars"}});
  EXPECT_EQ(
      reviewPage(line.text, line.table, &line.image, with(kLetters, {&ReviewRules::yearAfterFrenchMonth}), nullptr)
          .text,
      line.text);
  const DrawnLine year = drawLine({{kYear, "YoYE"}, {"mars", "mars"}});
  EXPECT_NE(
      reviewPage(year.text, year.table, &year.image, with(kLetters, {&ReviewRules::yearAfterFrenchMonth}), nullptr)
          .text,
      year.text);
}

// The row of `table` at `index` (0 first) as a box.
glyphs::Box tableBox(const std::string& table, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < index; ++k) at = table.find('\n', at) + 1;
  std::vector<int> f;
  for (int field = 0; field < 10; ++field) {
    const std::size_t tab = table.find('\t', at);
    f.push_back(std::stoi(table.substr(at, tab - at)));
    at = tab + 1;
  }
  return {f[6], f[7], f[6] + f[8], f[7] + f[9]};
}

// The engine cut a number into two words, each box holding two of its
// digits: each alone is refused (ink beside it), both together read.
TEST_F(LetterRules, TwoPartsOfANumberAreReadAsOne) {
  const DrawnLine drawn = drawLine({{"الملف", "الملف"}, {arabicIndic("1985"), "1985"}});
  const glyphs::Box number = tableBox(drawn.table, 0);
  const glyphs::Box label = tableBox(drawn.table, 1);
  const auto runs = inkRuns(drawn.image, number);
  ASSERT_EQ(runs.size(), 4u);
  const glyphs::Box left{number.x0, number.y0, runs[1].second + 1, number.y1};
  const glyphs::Box right{runs[2].first - 1, number.y0, number.x1, number.y1};
  const std::string table =
      tableRow(1, left, {"", "19"}) + tableRow(2, right, {"", "A0"}) + tableRow(3, label, {"الملف", "الملف"});
  const std::string text = "19 A0 الملف\n";
  const std::string expected = arabicIndic("1985") + " الملف\n";
  EXPECT_EQ(reviewPage(text, table, &drawn.image, kLetters, nullptr).text, text);
  // Their glyphs stand as close as those inside each part: no two numbers.
  EXPECT_EQ(reviewPage(text, table, &drawn.image, with(kLetters, {&ReviewRules::groupsApart}), nullptr).text, text);
  std::vector<WordNote> notes;
  EXPECT_EQ(reviewPage(text, table, &drawn.image, with(kLetters, {&ReviewRules::joinParts}), &notes).text, expected);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[1].outcome, WordOutcome::joined);
  if (allOn({&ReviewRules::joinParts})) {
    EXPECT_EQ(rewriteArabicDigits(text, table, &drawn.image).text, expected);
  }
  // Two numbers a word's space apart stay two numbers, each read alone.
  const DrawnLine two = drawLine({{"الهاتف", "الهاتف"}, {arabicIndic("12"), "13"}, {arabicIndic("34"), "35"}});
  const ReviewRules joining = with(kLetters, {&ReviewRules::joinParts});
  const ReviewResult apart = reviewPage(two.text, two.table, &two.image, joining, nullptr);
  EXPECT_EQ(apart.text, arabicIndic("34") + " " + arabicIndic("12") + " الهاتف\n");
}

// The engine's box holds "٠:٣٠" of "١٠:٣٠" and its word has two digits
// before the colon: the reading has one there and is not proposed.
TEST_F(LetterRules, ATimeReadInPartKeepsTheEnginesWord) {
  const std::vector<Word> words = {{"الساعة", "الساعة"}, {arabicIndic("10:30"), "٠١:٠", "", 90, 4}};
  const DrawnLine line = drawLine(words);
  // Without the guards that see the "١" beside the box, as on the scanned
  // page where the benchmark found this reading.
  ReviewRules times = with(kLetters, {&ReviewRules::timeColons});
  times.wholeWord = false;
  times.digitGap = false;
  EXPECT_NE(reviewPage(line.text, line.table, &line.image, times, nullptr).text, line.text);
  times.fewerDigitsInParts = true;
  EXPECT_EQ(reviewPage(line.text, line.table, &line.image, times, nullptr).text, line.text);
}

// A colon the engine wrote where the page shows none is not kept: the
// number is read without it, as for a "/".
TEST_F(LetterRules, ATimesColonIsOnlyKeptWhereThePageShowsIt) {
  const std::vector<Word> words = {{"الساعة", "الساعة"}, {arabicIndic("1030"), "10:30", arabicIndic("1030")}};
  const DrawnLine line = drawLine(words);
  EXPECT_EQ(reviewPage(line.text, line.table, &line.image, with(kLetters, {&ReviewRules::timeColons}), nullptr).text,
            reviewedText(words));
}

// A currency or unit the engine wrote in Latin capitals stays the word it
// is, though the page shows ink the matcher would read as digits there.
TEST_F(LetterRules, AUnitTheEngineWroteInCapitalsIsNeverReadAsANumber) {
  const std::vector<Word> words = {{"المبلغ", "المبلغ"}, {arabicIndic("58"), "DA"}};
  const DrawnLine line = drawLine(words);
  ReviewRules without = kReviewRules;
  without.unitWords = false;
  EXPECT_EQ(reviewPage(line.text, line.table, &line.image, without, nullptr).text,
            reviewedText({{"المبلغ", "المبلغ"}, {"", "DA", arabicIndic("58")}}));
  EXPECT_EQ(reviewPage(line.text, line.table, &line.image, kReviewRules, nullptr).text, line.text);
  EXPECT_TRUE(kReviewRules.unitWords);
  for (std::string_view unit : {"DA", "DZD", "DH", "TND", "EUR", "TTC"}) EXPECT_TRUE(unitWord(unit)) << unit;
  for (std::string_view other : {"Da", "DAA", "AMV", "LL", "D", ""}) EXPECT_FALSE(unitWord(other)) << other;
}

}  // namespace
}  // namespace zimbrel::arabic_digits
