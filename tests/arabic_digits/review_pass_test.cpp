/*
 * Draws one page holding three Arabic-Indic numbers, pairs it with hand-written engine text and
 * word tables, and checks which words the review replaces with what the image shows. The helper
 * word() turns a box into a table row, and review() hands text, table and the shared page to
 * rewriteArabicDigits. The fixture first makes sure that the fonts are there and the first number
 * is readable, so later failures point at the walk through text and table rather than at the
 * matcher. The last two tests drive WordTableReader directly and need neither page nor fonts.
 */
#include <thread>

#include <gtest/gtest.h>

#include "arabic_digits/arabic_digits.h"
#include "fixtures.h"

namespace zimbrel::arabic_digits {
namespace {

using testing::arabicIndic;

// A page with three Arabic-Indic numbers drawn on it: ١٢٤, ٤٦٧ and ٨٩٦.
struct NumberPage {
  GreyImage image;
  glyphs::Box boxes[3];
};

// The page is built on the first call and then shared by the tests, which is sound across threads
// because a function's static is initialised once. Building it throws when drawing fails, so the
// font check has to come before the first call.
const NumberPage& numberPage() {
  static const NumberPage page = [] {
    NumberPage p;
    glyphs::PageCanvas canvas(900, 140);
    const char* numbers[] = {"124", "467", "896"};
    for (int k = 0; k < 3; ++k) {
      // The numbers start at x = 40, 340 and 640 on the baseline y = 90, far enough apart that
      // their boxes do not meet.
      auto ink = canvas.draw(testing::face("NotoSansArabic", "Bold"), 54, glyphs::codePoints(arabicIndic(numbers[k])),
                             40 + 300 * k, 90);
      if (!ink.ok()) throw std::runtime_error(ink.error().describe());
      glyphs::Box b = ink.value();
      // Three pixels of margin on each side, so a number's box is 6 pixels wider and higher than
      // its ink.
      p.boxes[k] = {b.x0 - 3, b.y0 - 3, b.x1 + 3, b.y1 + 3};
    }
    p.image = canvas.image();
    return p;
  }();
  return page;
}

// One word line of the table.
std::string word(int line, int wordNum, const glyphs::Box& b, std::string_view text, int block = 1) {
  // The table wants left, top, width and height, while a Box holds two corners: kNoNumber {600, 0,
  // 640, 20} is written as 600, 0, 40, 20. Level 5 marks a word row; page and paragraph stay 1, so
  // block and line alone tell lines apart.
  return "5\t1\t" + std::to_string(block) + "\t1\t" + std::to_string(line) + "\t" + std::to_string(wordNum) + "\t" +
         std::to_string(b.x0) + "\t" + std::to_string(b.y0) + "\t" + std::to_string(b.x1 - b.x0) + "\t" +
         std::to_string(b.y1 - b.y0) + "\t96.5\t" + std::string(text) + "\n";
}

constexpr glyphs::Box kNoNumber{600, 0, 640, 20};  // a blank part of the page

const glyphs::Box& box(int k) { return numberPage().boxes[k]; }

ReviewResult review(std::string_view text, std::string_view table) {
  return rewriteArabicDigits(text, table, &numberPage().image);
}

// Holds back the page tests where the page cannot be drawn or its first number cannot be read.
// Boxes 1 and 2 are not checked here, so a matcher that fails on ٤٦٧ or ٨٩٦ shows up in the tests
// that use them.
class ReviewPass : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::fontsInstalled()) GTEST_SKIP() << "fonts-noto-core is not installed";
    ASSERT_EQ(suggestRegion(numberPage().image, box(0).x0, box(0).y0, box(0).x1, box(0).y1), arabicIndic("124"));
  }
};

TEST_F(ReviewPass, ADifferentReadingReplacesTheWord) {
  std::string table = word(1, 1, kNoNumber, "المبلغ") + word(1, 2, box(0), "128") + word(1, 3, kNoNumber, "دينار");
  ReviewResult r = review("المبلغ 128 دينار\n", table);
  EXPECT_EQ(r.text, "المبلغ ١٢٤ دينار\n");
  ASSERT_EQ(r.changes.size(), 1u);
  EXPECT_EQ(r.changes[0].Old, "128");
  EXPECT_EQ(r.changes[0].New, "١٢٤");
}

// Numbers are compared by value, whatever the script: ASCII, Arabic-Indic and the extended
// Arabic-Indic digits all equal the ١٢٤ on the page. The text keeps the digits it had and is not
// normalised.
TEST_F(ReviewPass, TheSameNumberInAnyDigitsChangesNothing) {
  for (std::string same : {std::string("124"), arabicIndic("124"), std::string("۱۲۴")}) {
    ReviewResult r = review("x " + same + "\n", word(1, 1, kNoNumber, "x") + word(1, 2, box(0), same));
    EXPECT_EQ(r.text, "x " + same + "\n");
    EXPECT_TRUE(r.changes.empty()) << same;
  }
}

TEST_F(ReviewPass, ChangesFollowTheTableAndTheRestOfTheTextIsKept) {
  std::string text = "أ ١٢٨\nب 450 ج\n\tد 781  \n";
  // The three table lines point at boxes that stand side by side on the page. Order comes from the
  // table, so 450 must be change 1 and the reading of 781 change 2.
  std::string table = word(1, 1, kNoNumber, "أ") + word(1, 2, box(0), "١٢٨") + word(2, 1, kNoNumber, "ب") +
                      word(2, 2, box(1), "450") + word(2, 3, kNoNumber, "ج") + word(3, 1, kNoNumber, "د") +
                      word(3, 2, box(2), "781");
  ReviewResult r = review(text, table);
  EXPECT_EQ(r.text, "أ ١٢٤\nب ٤٦٧ ج\n\tد ٨٩٦  \n");
  ASSERT_EQ(r.changes.size(), 3u);
  EXPECT_EQ(r.changes[1].Old, "450");
  EXPECT_EQ(r.changes[2].New, "٨٩٦");
}

TEST_F(ReviewPass, SeparatorsKeepTheWordButASolidusIsExamined) {
  // Box 0 reads ١٢٤, which differs from each of these words, so it is the separator alone that
  // keeps them: full stop, comma, and the Arabic decimal and thousands signs.
  for (const char* w : {"12.8", "1,28", "١٢٫٨", "١٬٢٨"}) {
    ReviewResult r = review(std::string(w) + "\n", word(1, 1, box(0), w));
    EXPECT_TRUE(r.changes.empty()) << w;
    EXPECT_EQ(r.text, std::string(w) + "\n");
  }
  // The solidus goes with the word: all of "12/3" gives way to ١٢٤.
  ReviewResult r = review("12/3\n", word(1, 1, box(0), "12/3"));
  EXPECT_EQ(r.text, "١٢٤\n");
}

TEST_F(ReviewPass, LatinLettersAfterALabelOnTheSameLineOnly) {
  const std::string sameLine = word(1, 1, kNoNumber, "المبلغ:") + word(1, 2, box(0), "IY");
  EXPECT_EQ(review("المبلغ: IY\n", sameLine).text, "المبلغ: ١٢٤\n");

  // The text still has the label right before the word; only the table's line number differs, and
  // that is what decides.
  const std::string nextLine = word(1, 1, kNoNumber, "المبلغ:") + word(2, 1, box(0), "IY");
  EXPECT_TRUE(review("المبلغ:\nIY\n", nextLine).changes.empty());

  // Same line number in another block is another line.
  const std::string otherBlock = word(1, 1, kNoNumber, "المبلغ:") + word(1, 2, box(0), "IY", 2);
  EXPECT_TRUE(review("المبلغ: IY\n", otherBlock).changes.empty());

  // Nine letters, one more than a look-alike word may have.
  const std::string nineLetters = word(1, 1, kNoNumber, "المبلغ") + word(1, 2, box(0), "IYIYIYIYI");
  EXPECT_TRUE(review("المبلغ IYIYIYIYI\n", nineLetters).changes.empty());

  // A word of only format characters is skipped and leaves the label in place.
  const std::string withEmpty =
      word(1, 1, kNoNumber, "المبلغ") + word(1, 2, kNoNumber, "\xE2\x80\x8F") + word(1, 3, box(0), "IY");
  EXPECT_EQ(review("المبلغ IY\n", withEmpty).text, "المبلغ ١٢٤\n");
}

TEST_F(ReviewPass, OnlyEightyCandidatesAreExamined) {
  // A refused candidate uses up a place too. After 79 of them "128" is the eightieth and is
  // replaced; after 80 it is the eighty-first and stays.
  for (int before : {79, 80}) {
    std::string text;
    std::string table;
    for (int k = 0; k < before; ++k) {
      text += "1.5 ";
      table += word(1, k + 1, box(0), "1.5");  // examined, then refused for its separator
    }
    text += "128\n";
    table += word(1, before + 1, box(0), "128");
    ReviewResult r = review(text, table);
    EXPECT_EQ(r.changes.size(), before == 79 ? 1u : 0u) << before << " candidates before";
  }
}

TEST_F(ReviewPass, AWordOutOfStepWithTheTextUndoesThePage) {
  // The control: with a plain space between the words the same table does change the text, so the
  // refusals below come from the gap.
  const std::string table = word(1, 1, box(0), "128") + word(1, 2, kNoNumber, "دينار");
  EXPECT_EQ(review("128 دينار\n", table).text, "١٢٤ دينار\n");
  // A no-break space, a vertical tab and a word unknown to the table each break the step between
  // text and table. The second word is then not found where expected, and the change already made
  // to "128" is dropped along with its entry in the list.
  for (std::string gap : {std::string("\xC2\xA0"), std::string("\v"), std::string(" x ")}) {
    std::string text = "128" + gap + "دينار\n";
    ReviewResult r = review(text, table);
    EXPECT_EQ(r.text, text);
    EXPECT_TRUE(r.changes.empty());
  }
  // A table word running past the end of the text.
  EXPECT_TRUE(review("128 دين", table).changes.empty());
}

TEST_F(ReviewPass, TextLeftAfterTheLastWordUndoesThePage) {
  const std::string table = word(1, 1, box(0), "128");
  // After the last word the rule is wider than between words: a no-break space and an em space are
  // accepted here and kept as they are.
  EXPECT_EQ(review("128 \n\t \xC2\xA0\xE2\x80\x83\n", table).text, "١٢٤ \n\t \xC2\xA0\xE2\x80\x83\n");
  EXPECT_EQ(review("128 دينار\n", table).text, "128 دينار\n");
  // A single full stop left over is enough to undo the page.
  EXPECT_EQ(review("128 .", table).text, "128 .");
}

TEST_F(ReviewPass, FormatCharactersInsideGoWithTheWordThoseBeforeStay) {
  const std::string rlm = "\xE2\x80\x8F";
  // The mark stands between digits that are replaced, so it disappears with them.
  EXPECT_EQ(review("1" + rlm + "28\n", word(1, 1, box(0), "1" + rlm + "28")).text, "١٢٤\n");
  EXPECT_EQ(review(rlm + "128" + rlm + "\n", word(1, 1, box(0), "128")).text, rlm + "١٢٤" + rlm + "\n");
  // The table may carry marks that the text lacks; Old is the plain word.
  ReviewResult r = review("128\n", word(1, 1, box(0), rlm + " 12" + rlm + "8 "));
  // The spaces and marks inside the table's word are ignored when it is matched against the plain
  // "128" of the text.
  EXPECT_EQ(r.text, "١٢٤\n");
  ASSERT_EQ(r.changes.size(), 1u);
  EXPECT_EQ(r.changes[0].Old, "128");
}

TEST_F(ReviewPass, HeaderAndOtherLevelsAreIgnoredAndLineEndsMayCarryReturns) {
  // The level 4 row carries the text "128" as well; were it taken for a word, the table would ask
  // for "128" twice and fall out of step with the text. The last row has no line end, and its word
  // "x\ty" must match across the tab in the text.
  std::string table =
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\r\n"
      "1\t1\t0\t0\t0\t0\t0\t0\t900\t140\t-1\t\r\n"
      "2\t1\t1\t0\t0\t0\t30\t30\t800\t80\t-1\t\r\n"
      "3\t1\t1\t1\t0\t0\t30\t30\t800\t80\t-1\t\r\n"
      "4\t1\t1\t1\t1\t0\t30\t30\t800\t80\t-1\t128\r\n"
      "5\t1\t1\t1\t1\t1\t" +
      std::to_string(box(0).x0) + "\t" + std::to_string(box(0).y0) + "\t" + std::to_string(box(0).x1 - box(0).x0) +
      "\t" + std::to_string(box(0).y1 - box(0).y0) + "\t91\t128\r\n" +
      "5\t1\t1\t1\t1\t2\t0\t0\t10\t10\t91\tx\ty";  // tabs after the eleventh belong to the word
  ReviewResult r = review("128 x\ty\n", table);
  EXPECT_EQ(r.text, "١٢٤ x\ty\n");
}

TEST_F(ReviewPass, BadBoxesKeepTheirWordWhileOthersChange) {
  const glyphs::Box& b = box(0);
  // Takes the columns as strings, so that a case can hold what word() could not write, such as an
  // empty field or a number too long for 64 bits.
  auto line = [&](std::string left, std::string top, std::string width, std::string height) {
    return "5\t1\t1\t1\t1\t1\t" + left + "\t" + top + "\t" + width + "\t" + height + "\t90\t128\n";
  };
  const std::string w = std::to_string(b.x1 - b.x0);
  const std::string h = std::to_string(b.y1 - b.y0);
  const std::string x = std::to_string(b.x0);
  const std::string y = std::to_string(b.y0);
  const struct {
    const char* name;
    std::string line;
    bool changes;
  } cases[] = {
      {"good", line(x, y, w, h), true},
      {"plus sign", line("+" + x, y, w, h), true},
      {"not a number", line(x + "px", y, w, h), false},
      {"empty", line("", y, w, h), false},
      {"two signs", line("+-" + x, y, w, h), false},
      {"negative left", line("-1", y, w, h), false},
      {"left past the image", line("901", y, w, h), false},
      {"top past the image", line(x, "141", w, h), false},
      {"zero width", line(x, y, "0", h), false},
      {"too wide", line(x, y, "1201", h), false},
      {"too high", line(x, y, w, "301"), false},
      {"overflow", line("99999999999999999999", y, w, h), false},
      {"box past the edge", line(x, y, w, "100"), false},
  };
  // A bad box costs its own word alone. "128" is still matched in the text, so the walk stays in
  // step and the second word becomes ٤٦٧ in every case.
  for (const auto& c : cases) {
    std::string table = c.line + word(1, 2, box(1), "450");
    ReviewResult r = review("128 450\n", table);
    EXPECT_EQ(r.text, c.changes ? "١٢٤ ٤٦٧\n" : "128 ٤٦٧\n") << c.name;
  }
}

TEST_F(ReviewPass, GuardsAndOverlongLines) {
  const std::string good = word(1, 1, box(0), "128");
  EXPECT_EQ(rewriteArabicDigits("128\n", good, nullptr).text, "128\n");
  EXPECT_TRUE(review("128\n", "").changes.empty());

  // A table of 16 MiB is read; one byte more is refused.
  std::string table = good;
  // 16 × 1024 × 1024 bytes. The padding is empty lines, which add no words, so size is the one
  // thing that changes between the two checks.
  table.resize(16777216, '\n');
  EXPECT_EQ(review("128\n", table).changes.size(), 1u);
  table += "\n";
  EXPECT_TRUE(review("128\n", table).changes.empty());

  std::string text = "128";
  // 8 × 1024 × 1024 bytes, padded with spaces because white space may follow the last word. One
  // space more and the text is refused.
  text.resize(8388608, ' ');
  EXPECT_EQ(review(text, good).changes.size(), 1u);
  text += " ";
  EXPECT_TRUE(review(text, good).changes.empty());

  // A line fits with its line feed in 256 KiB.
  std::string longest(262143, 'x');
  // 262143 characters and a line feed make 262144 bytes, exactly 256 KiB. A last line without a
  // line feed has the same limit of 262143 characters.
  EXPECT_EQ(review("128\n", good + longest + "\n").changes.size(), 1u);
  EXPECT_EQ(review("128\n", good + longest).changes.size(), 1u);
  // One character too many, in a line that is no word row, still discards the good change found
  // before it.
  EXPECT_TRUE(review("128\n", good + longest + "x\n").changes.empty());
  EXPECT_TRUE(review("128\n", good + longest + "x").changes.empty());
}

TEST_F(ReviewPass, PagesMayBeReviewedSideBySide) {
  const std::string table = word(1, 1, box(0), "128") + word(1, 2, box(1), "450");
  std::vector<ReviewResult> results(4);
  {
    // Each task writes to its own element, and the vector is not resized while they run. The inner
    // block matters: the jthreads join as it closes, so the results are finished before they are
    // compared.
    std::vector<std::jthread> tasks;
    for (ReviewResult& r : results) tasks.emplace_back([&r, &table] { r = review("128 450\n", table); });
  }
  for (const ReviewResult& r : results) EXPECT_EQ(r.text, "١٢٤ ٤٦٧\n");
}

TEST_F(ReviewPass, NothingToChangeGivesTheTextBack) {
  ReviewResult r = review("كلمة ١٢٤\n", word(1, 1, kNoNumber, "كلمة") + word(1, 2, box(0), "١٢٤"));
  EXPECT_EQ(r.text, "كلمة ١٢٤\n");
  EXPECT_TRUE(r.changes.empty());
}

}  // namespace
}  // namespace zimbrel::arabic_digits

namespace zimbrel::arabic_digits {
namespace {

// The word numbers that tie the review's changes to the text layer's words
// count the word rows only, and only those that are rows at all.
TEST(WordTable, WordRowsAreNumberedInOrderAndOtherLinesSkipped) {
  const std::string table =
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
      "1\t1\t0\t0\t0\t0\t0\t0\t900\t140\t-1\t\n"
      "4\t1\t2\t3\t4\t0\t30\t30\t800\t80\t-1\t\r\n"
      "5\t1\t2\t3\t4\t1\t30\t31\t40\t20\t91\tun\r\n"
      "5\t1\t2\t3\t4\t2\t30\t31\t40\n"  // too few columns: no row, not counted
      "5\t1\t2\t3\t4\t3\tx\t31\t40\t20\t91\tdeux\n"
      "05\t1\t2\t3\t4\t4\t30\t31\t40\t20\t91\tautre\n"
      "5\t1\t2\t3\t4\t5\t-3\t0\t0\t-1\t91\ttrois\tquatre";
  struct Row {
    int level;
    int64_t word;
    std::optional<int64_t> left;
    std::string text;
  };
  // An unreadable level, such as the header's or "05", gives level 0. Words count from 0 in table
  // order, not by the word_num column: "deux" has word_num 3 but is word 1, because the short row
  // before it is no row. Rows of other levels get -1. A left that is not a number leaves the row
  // without a box yet still counted, while negative numbers pass here and are left for the review
  // to refuse.
  const std::vector<Row> want = {
      {0, -1, std::nullopt, "text"}, {1, -1, 0, ""}, {4, -1, 30, ""}, {5, 0, 30, "un"}, {5, 1, std::nullopt, "deux"},
      {0, -1, 30, "autre"}, {5, 2, -3, "trois\tquatre"},
  };
  WordTableReader reader(table);
  WordRow row;
  std::vector<Row> got;
  while (reader.next(row)) {
    got.push_back({row.level, row.word, row.box ? std::optional(row.box->left) : std::nullopt, std::string(row.text)});
  }
  // next() returns false both at the end of the table and on an overlong line; failed() tells the
  // two apart.
  EXPECT_FALSE(reader.failed());
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].level, want[i].level);
    EXPECT_EQ(got[i].word, want[i].word);
    EXPECT_EQ(got[i].left, want[i].left);
    EXPECT_EQ(got[i].text, want[i].text);
  }
}

TEST(WordTable, ALineOverTheLimitStopsTheReading) {
  const std::string row = "5\t1\t1\t1\t1\t1\t0\t0\t1\t1\t90\tun\n";
  // The limit includes the line feed: 99 characters and a line feed make 100 bytes and fit, 100
  // and a line feed make 101 and do not.
  const std::string fitting = row + std::string(99, 'x') + "\n" + row;
  const std::string overlong = row + std::string(100, 'x') + "\n" + row;
  WordTableReader fits(fitting, 100);
  WordRow r;
  EXPECT_TRUE(fits.next(r));
  // The line of x's has too few columns, so this call passes over it and returns the third line as
  // word 1.
  EXPECT_TRUE(fits.next(r));
  EXPECT_EQ(r.word, 1);
  EXPECT_FALSE(fits.failed());

  WordTableReader over(overlong, 100);
  EXPECT_TRUE(over.next(r));
  // An overlong line ends the reading instead of being skipped, so the good row after it is not
  // returned.
  EXPECT_FALSE(over.next(r));
  EXPECT_TRUE(over.failed());
}

}  // namespace
}  // namespace zimbrel::arabic_digits
