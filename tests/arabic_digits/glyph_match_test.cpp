#include <gtest/gtest.h>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/glyph_cells.h"
#include "fixtures.h"

namespace zimbrel::arabic_digits {
namespace {

using testing::arabicIndic;
using testing::face;
using testing::sansWord;

struct DecisionCase {
  const char* name;
  std::vector<SymbolScore> scores;
  std::optional<std::string_view> expected;
};

TEST(DecideGlyph, ScoreAndGapBoundaries) {
  const DecisionCase cases[] = {
      {"gap 0.09 refused", {{"٢", 0.10}, {"٣", 0.19}}, std::nullopt},
      {"gap 0.10 accepted", {{"٢", 0.10}, {"٣", 0.20}}, "٢"},
      {"gap exactly 0.095 accepted", {{"٣", 0.195}, {"٢", 0.10}}, "٢"},
      {"best exactly 0.175 accepted", {{"٩", 0.175}, {"8", 0.6}}, "٩"},
      {"best 0.18 refused whatever the gap", {{"٩", 0.18}, {"8", 0.9}}, std::nullopt},
      {"second-best decides, not the order", {{"٥", 0.30}, {"٤", 0.05}, {"٦", 0.12}}, std::nullopt},
      {"lone symbol has the whole gap", {{"٧", 0.05}}, "٧"},
      {"exact tie refused", {{"٧", 0.05}, {"٨", 0.05}}, std::nullopt},
      {"Arabic-Indic zero never accepted", {{"٠", 0.01}, {"١", 0.5}}, std::nullopt},
      {"Latin digit never accepted", {{"7", 0.01}, {"٧", 0.5}}, std::nullopt},
      {"separator never accepted", {{"٫", 0.01}, {"١", 0.5}}, std::nullopt},
      {"no symbol", {}, std::nullopt},
  };
  for (const DecisionCase& c : cases) {
    EXPECT_EQ(decideGlyph(c.scores), c.expected) << c.name;
  }
}

TEST(CellRows, OverlappingBordersAndThirtyNinePercent) {
  // A 10 x 10 box: every cell covers one pixel when 20 > size, so borders
  // overlap; ink in the left half sets the left ten columns of every row.
  InkMask mask;
  mask.width = 10;
  mask.height = 10;
  mask.ink.assign(100, 0);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 5; ++x) mask.ink[y * 10 + x] = 1;
  }
  CellRows rows = cellRows(mask, 0, 10, 0, 10);
  for (uint32_t row : rows) EXPECT_EQ(row, 0x3FFu);

  // 40 x 40 with one ink pixel of four in the top-left cell (25%), then
  // two of four (50%): only the second sets the cell.
  mask.width = 40;
  mask.height = 40;
  mask.ink.assign(1600, 0);
  mask.ink[0] = 1;
  EXPECT_EQ(cellRows(mask, 0, 40, 0, 40)[0], 0u);
  mask.ink[1] = 1;
  EXPECT_EQ(cellRows(mask, 0, 40, 0, 40)[0], 1u);
}

class DrawnWords : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::fontsInstalled()) GTEST_SKIP() << "fonts-noto-core is not installed";
  }
};

struct WordOutcome {
  int read = 0;
  int refused = 0;
  std::vector<std::string> refusals;
  std::vector<std::string> wrong;
};

// Draws each number in every family, weight and size, clean or through JPEG
// at quality 85, and reads it back.
WordOutcome readBack(const std::vector<std::string>& numbers, bool throughJpeg) {
  WordOutcome out;
  for (const char* family : glyphs::kFamilies) {
    for (const glyphs::Variant& v : glyphs::kVariants) {
      for (const std::string& n : numbers) {
        const std::string truth = arabicIndic(n);
        auto drawn = glyphs::drawWord(face(family, v.weight), v.emPixels, glyphs::codePoints(truth));
        if (!drawn.ok()) {
          ADD_FAILURE() << drawn.error().describe();
          continue;
        }
        GreyImage image = drawn.value().image;
        if (throughJpeg) image = glyphs::jpegRoundTrip(image, 85).value();
        const glyphs::Box& b = drawn.value().box;
        {
          auto reading = suggestRegion(image, b.x0, b.y0, b.x1, b.y1);
          const std::string what =
              std::string(family) + " " + v.weight + " " + std::to_string(v.emPixels) + " " + truth;
          if (reading == truth) {
            ++out.read;
          } else if (!reading) {
            ++out.refused;
            out.refusals.push_back(what);
          } else {
            out.wrong.push_back(what + " read as " + *reading);
          }
        }
      }
    }
  }
  return out;
}

TEST_F(DrawnWords, NumbersOfTwoToTenDigitsReadBackInEveryFontSizeAndAfterJpeg) {
  // ٣ and ٥ are left out here: at some sizes they come within the 0.095 gap
  // of ٢ and of the Latin zero, and are refused (see the next test). So are
  // the pairs that touch in some face and size (٧ or ٨ before ٧, ٨ or ٦,
  // and ٢ before ٦), since touching digits form one glyph.
  const std::vector<std::string> numbers = {"12",     "46",      "914",      "2719",      "64192",
                                            "918427", "1469271", "29164718", "719642817", "1924671962"};
  WordOutcome clean = readBack(numbers, false);
  EXPECT_TRUE(clean.wrong.empty()) << clean.wrong.front();
  EXPECT_EQ(clean.read, 3 * 6 * 10) << ::testing::PrintToString(clean.refusals);
  // JPEG's ringing moves a few borderline glyphs (Naskh's heavy ٢ at the
  // largest size) out of the safe gap; they are refused, never misread.
  WordOutcome jpeg = readBack(numbers, true);
  EXPECT_TRUE(jpeg.wrong.empty()) << jpeg.wrong.front();
  EXPECT_GE(jpeg.read, 3 * 6 * 10 * 95 / 100) << ::testing::PrintToString(jpeg.refusals);
}

TEST_F(DrawnWords, AllDigitsOneToNineAreReadOrRefusedNeverMisread) {
  std::vector<std::string> numbers;
  for (int a = 1; a <= 9; ++a) {
    for (int b = 1; b <= 9; ++b) numbers.push_back(std::to_string(a) + std::to_string(b));
  }
  numbers.push_back("123456789");
  numbers.push_back("3535353535");
  for (bool throughJpeg : {false, true}) {
    WordOutcome out = readBack(numbers, throughJpeg);
    EXPECT_TRUE(out.wrong.empty()) << out.wrong.size() << " wrong, first: " << out.wrong.front();
    // Most pairs still read; the refusals are the doubtful ٣ and ٥ cases.
    EXPECT_GT(out.read, 3 * out.refused);
  }
}

TEST_F(DrawnWords, WordsThatAreNotPlainArabicIndicNumbersGiveNoReading) {
  // Each word is refused, while its control, the same kind of word without
  // the fault, reads: so the refusal is the fault's doing.
  const struct {
    const char* name;
    std::string text;
    std::string control;
  } cases[] = {
      {"Latin digits", "1246", arabicIndic("1246")},
      {"a zero inside", arabicIndic("1042"), arabicIndic("142")},
      {"ten", arabicIndic("10"), arabicIndic("12")},
      {"decimal separator", arabicIndic("4") + "٫" + arabicIndic("29"), arabicIndic("429")},
      {"thousands separator", arabicIndic("4") + "٬" + arabicIndic("912"), arabicIndic("4912")},
      {"full stop", arabicIndic("12") + "." + arabicIndic("9"), arabicIndic("129")},
      {"comma", arabicIndic("12") + "," + arabicIndic("9"), arabicIndic("129")},
      {"single digit", arabicIndic("7"), arabicIndic("71")},
      {"eleven digits", arabicIndic("12467912467"), arabicIndic("1246791246")},
  };
  for (const auto& c : cases) {
    for (const char* family : glyphs::kFamilies) {
      for (const std::string* text : {&c.text, &c.control}) {
        auto drawn = glyphs::drawWord(face(family, "Bold"), 54, glyphs::codePoints(*text));
        ASSERT_TRUE(drawn.ok());
        const glyphs::Box& b = drawn.value().box;
        const auto expected = text == &c.control ? std::optional<std::string>(c.control) : std::nullopt;
        EXPECT_EQ(suggestRegion(drawn.value().image, b.x0, b.y0, b.x1, b.y1), expected)
            << c.name << " " << family << (text == &c.control ? " control" : "");
      }
    }
  }
}

TEST_F(DrawnWords, EverySingleDigitAloneGivesNoReading) {
  for (int d = 0; d <= 9; ++d) {
    glyphs::DrawnWord w = sansWord(arabicIndic(std::to_string(d)));
    for (uint8_t threshold : {uint8_t{129}, uint8_t{160}, uint8_t{185}}) {
      EXPECT_EQ(wordGlyphs(w.image, w.box.x0, w.box.y0, w.box.x1, w.box.y1, threshold), std::nullopt) << d;
    }
  }
}

TEST_F(DrawnWords, BoxesOutsideTheImageOrOfTheWrongSizeGiveNoReading) {
  // The word stands on a page wide and tall enough for the largest boxes.
  glyphs::PageCanvas page(1300, 400);
  auto ink = page.draw(face("NotoSansArabic", "Bold"), 54, glyphs::codePoints(arabicIndic("123")), 20, 60);
  ASSERT_TRUE(ink.ok());
  const glyphs::Box b = ink.value();
  const GreyImage& img = page.image();
  ASSERT_EQ(suggestRegion(img, b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2), arabicIndic("123"));
  const struct {
    const char* name;
    int x0, y0, x1, y1;
  } cases[] = {
      {"3 wide", b.x0, b.y0, b.x0 + 3, b.y1},
      {"10 high", b.x0 - 2, b.y0, b.x1 + 2, b.y0 + 10},
      {"1201 wide", 0, b.y0 - 2, 1201, b.y1 + 2},
      {"301 high", b.x0 - 2, 0, b.x1 + 2, 301},
      {"left of the image", -1, b.y0 - 2, b.x1 + 2, b.y1 + 2},
      {"reversed", b.x1 + 2, b.y0 - 2, b.x0 - 2, b.y1 + 2},
      {"blank", 600, 200, 900, 260},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(suggestRegion(img, c.x0, c.y0, c.x1, c.y1), std::nullopt) << c.name;
  }
}

TEST_F(DrawnWords, ABoxMayReachTheImageEdgeButNotOnePixelPast) {
  glyphs::DrawnWord w = sansWord(arabicIndic("124"));
  const glyphs::Box& b = w.box;
  // Cut the image two rows below the digits so its bottom edge is near.
  GreyImage img = w.image;
  img.height = b.y1 + 2;
  img.pixels.resize(static_cast<std::size_t>(img.width) * img.height);
  EXPECT_EQ(suggestRegion(img, b.x0, b.y0, img.width, img.height), arabicIndic("124"));
  EXPECT_EQ(suggestRegion(img, b.x0, b.y0, img.width + 1, img.height), std::nullopt);
  EXPECT_EQ(suggestRegion(img, b.x0, b.y0, img.width, img.height + 1), std::nullopt);
}

TEST_F(DrawnWords, AStrayDotInColumnsOfItsOwnSpoilsTheWord) {
  glyphs::DrawnWord w = sansWord(arabicIndic("4697"));
  ASSERT_EQ(suggestRegion(w.image, w.box.x0, w.box.y0, w.box.x1 + 12, w.box.y1), arabicIndic("4697"));
  // A 3 x 3 speck to the right of the digits, inside the widened box.
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      w.image.pixels[static_cast<std::size_t>(w.box.y0 + 10 + y) * w.image.width + w.box.x1 + 5 + x] = 0;
    }
  }
  EXPECT_EQ(suggestRegion(w.image, w.box.x0, w.box.y0, w.box.x1 + 12, w.box.y1), std::nullopt);
}

TEST_F(DrawnWords, TouchingDigitsWiderThanTallAreRefused) {
  const std::string text = arabicIndic("44444");
  glyphs::DrawnWord apart = sansWord(text);
  ASSERT_EQ(suggestRegion(apart.image, apart.box.x0, apart.box.y0, apart.box.x1, apart.box.y1), text);
  glyphs::DrawnWord touching = sansWord(text, 54, -8);
  const glyphs::Box& b = touching.box;
  // The digits now form one run of ink more than 1.9 times its height.
  InkMask mask = inkMask(touching.image, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0, 129);
  int first = mask.width, last = -1, top = mask.height, bottom = -1;
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      if (!mask.at(x, y)) continue;
      first = std::min(first, x), last = std::max(last, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  for (int x = first; x <= last; ++x) {
    bool inked = false;
    for (int y = 0; y < mask.height; ++y) inked = inked || mask.at(x, y);
    ASSERT_TRUE(inked) << "column " << x << " is blank: the digits do not touch";
  }
  ASSERT_GT(10 * (last - first + 1), 19 * (bottom - top + 1));
  EXPECT_EQ(suggestRegion(touching.image, b.x0, b.y0, b.x1, b.y1), std::nullopt);
}

TEST_F(DrawnWords, FaintInkThatOnlyTheLighterThresholdsSeeIsRefused) {
  glyphs::PageCanvas page(400, 120);
  // Full coverage gives grey 140: ink below 160 and 185, not below 129.
  auto ink = page.draw(face("NotoSansArabic", "Bold"), 54, glyphs::codePoints(arabicIndic("28")), 20, 80, 0, 140);
  ASSERT_TRUE(ink.ok());
  glyphs::Box b = ink.value();
  const GreyImage& img = page.image();
  EXPECT_EQ(wordGlyphs(img, b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2, 129), std::nullopt);
  EXPECT_EQ(wordGlyphs(img, b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2, 160), arabicIndic("28"));
  EXPECT_EQ(wordGlyphs(img, b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2, 185), arabicIndic("28"));
  EXPECT_EQ(suggestRegion(img, b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2), std::nullopt);
}

TEST(WordGlyphs, AnImageWhosePixelsDoNotMatchItsSizeIsNotRead) {
  GreyImage broken;
  broken.width = 100;
  broken.height = 100;
  broken.pixels.assign(10, 0);
  EXPECT_EQ(wordGlyphs(broken, 0, 0, 50, 50, 160), std::nullopt);
}

}  // namespace
}  // namespace zimbrel::arabic_digits
