// Growing a number's box over the ink the engine left out of it, on pages
// of plain rectangles standing for glyphs: what counts as the rest of a
// number, and what stops the growth.
#include "arabic_digits/number_box.h"

#include <gtest/gtest.h>

#include <vector>

namespace zimbrel::arabic_digits {
namespace {

// A white page with black rectangles [x0, x1) x [y0, y1).
GreyImage page(const std::vector<PixelBox>& inks, int width = 200, int height = 100) {
  GreyImage image{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height, 255)};
  for (const PixelBox& b : inks) {
    for (int y = b.y0; y < b.y1; ++y) {
      for (int x = b.x0; x < b.x1; ++x) image.pixels[static_cast<std::size_t>(y) * width + x] = 0;
    }
  }
  return image;
}

// Three glyphs 20 pixels high on one baseline, 3 pixels apart (15% of the
// height, as the digits of one number stand), and a word 12 pixels away.
const PixelBox kFirst{40, 30, 50, 50};
const PixelBox kSecond{53, 30, 63, 50};
const PixelBox kThird{66, 30, 76, 50};
const PixelBox kNextWord{88, 30, 110, 50};

TEST(GrownNumberBox, AStrokeTheBoxCutsIsTakenWhole) {
  const GreyImage image = page({kFirst, kSecond, kThird, kNextWord});
  // The box ends 2 pixels short of the third glyph's right side.
  const PixelBox cut{40, 30, 74, 50};
  EXPECT_EQ(grownNumberBox(image, cut, Growth::cutStrokes), (PixelBox{40, 30, 76, 50}));
  EXPECT_EQ(grownNumberBox(image, cut, Growth::nearGlyphs), (PixelBox{40, 30, 76, 50}));
  // Cut on the left, the same.
  EXPECT_EQ(grownNumberBox(image, {43, 30, 76, 50}, Growth::cutStrokes), (PixelBox{40, 30, 76, 50}));
  // A whole number with the next word a space away does not grow.
  EXPECT_FALSE(grownNumberBox(image, {40, 30, 76, 50}, Growth::cutStrokes));
  EXPECT_FALSE(grownNumberBox(image, {40, 30, 76, 50}, Growth::nearGlyphs));
}

TEST(GrownNumberBox, GlyphsCloserThanAWordSpaceAreTakenOnlyWhenAsked) {
  const GreyImage image = page({kFirst, kSecond, kThird, kNextWord});
  // The box holds the first glyph only.
  const PixelBox first{40, 30, 50, 50};
  EXPECT_FALSE(grownNumberBox(image, first, Growth::cutStrokes));
  EXPECT_EQ(grownNumberBox(image, first, Growth::nearGlyphs), (PixelBox{40, 30, 76, 50}));
  // From the middle glyph it grows both ways.
  EXPECT_EQ(grownNumberBox(image, {53, 30, 63, 50}, Growth::nearGlyphs), (PixelBox{40, 30, 76, 50}));
}

TEST(GrownNumberBox, AZerosDotIsTakenAndNoiseIsPassedOver) {
  // A dot at mid height beside the number, then a speck of two pixels.
  const PixelBox dot{79, 38, 83, 42};
  const PixelBox speck{85, 40, 87, 41};
  const GreyImage image = page({kFirst, kSecond, dot, speck});
  const auto grown = grownNumberBox(image, {40, 30, 63, 50}, Growth::nearGlyphs);
  // The dot stands 16 pixels from the second glyph: more than a word space
  // of 5 pixels, so it is not taken.
  EXPECT_FALSE(grown);
  const PixelBox nearDot{66, 38, 70, 42};
  const GreyImage close = page({kFirst, kSecond, nearDot, {73, 40, 75, 41}});
  EXPECT_EQ(grownNumberBox(close, {40, 30, 63, 50}, Growth::nearGlyphs), (PixelBox{40, 30, 70, 50}));
}

TEST(GrownNumberBox, InkReachingOutOfTheDigitsRowsStopsTheGrowth) {
  // A letter rising 10 pixels above the digits, 3 pixels from the number.
  const GreyImage image = page({kFirst, kSecond, {66, 20, 70, 50}});
  EXPECT_FALSE(grownNumberBox(image, {40, 30, 63, 50}, Growth::nearGlyphs));
  // The same letter cut by the box's side: no part of a number either.
  EXPECT_FALSE(grownNumberBox(image, {40, 30, 68, 50}, Growth::cutStrokes));
  // A digit a little taller than the box (3 pixels, within a fifth of its
  // height) is taken, and the grown box covers it.
  const GreyImage taller = page({kFirst, kSecond, {66, 27, 76, 50}});
  EXPECT_EQ(grownNumberBox(taller, {40, 30, 63, 50}, Growth::nearGlyphs), (PixelBox{40, 27, 76, 50}));
}

TEST(GrownNumberBox, BadBoxesGiveNothing) {
  const GreyImage image = page({kFirst, kSecond});
  EXPECT_FALSE(grownNumberBox(image, {-1, 30, 45, 50}, Growth::nearGlyphs));
  EXPECT_FALSE(grownNumberBox(image, {40, 30, 201, 50}, Growth::nearGlyphs));
  EXPECT_FALSE(grownNumberBox(image, {45, 30, 45, 50}, Growth::nearGlyphs));
  EXPECT_FALSE(grownNumberBox(image, {40, 50, 45, 50}, Growth::nearGlyphs));
  EXPECT_FALSE(grownNumberBox(GreyImage{}, {0, 0, 1, 1}, Growth::nearGlyphs));
}

TEST(WordsInGrownBox, NeighboursThatArePartsOfTheNumberAndInsideIt) {
  const PixelBox grown{40, 30, 76, 50};
  const struct {
    const char* name;
    std::vector<NearWord> near;
    bool held;
    std::size_t first, last;
  } cases[] = {
      {"nothing else", {}, true, 5, 5},
      {"a number part before", {{4, {40, 30, 50, 50}, true, true}}, true, 4, 5},
      {"parts on both sides", {{4, {40, 30, 50, 50}, true, true}, {6, {66, 30, 76, 50}, true, true}}, true, 4, 6},
      {"a word of letters", {{6, {66, 30, 76, 50}, true, false}}, false, 0, 0},
      {"on another line", {{6, {66, 30, 76, 50}, false, true}}, false, 0, 0},
      {"reaching out of the box", {{6, {66, 30, 90, 50}, true, true}}, false, 0, 0},
      {"a pixel of rounding", {{6, {66, 30, 78, 50}, true, true}}, true, 5, 6},
      {"not next in the table", {{7, {66, 30, 76, 50}, true, true}}, false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto held = wordsInGrownBox(5, grown, c.near);
    ASSERT_EQ(held.has_value(), c.held) << c.name;
    if (!held) continue;
    EXPECT_EQ(held->first, c.first) << c.name;
    EXPECT_EQ(held->last, c.last) << c.name;
  }
}

TEST(InkBesideHeldBy, InkBesideTheBoxMustLieInTheGivenWords) {
  const GreyImage image = page({kFirst, kSecond, kNextWord});
  const PixelBox number{40, 30, 63, 50};
  EXPECT_FALSE(inkBesideHeldBy(image, number, 40, {}));
  EXPECT_TRUE(inkBesideHeldBy(image, number, 40, {{86, 28, 112, 52}}));
  // A word box on another row does not hold it.
  EXPECT_FALSE(inkBesideHeldBy(image, number, 40, {{86, 60, 112, 80}}));
  // Ink beyond the reach does not count.
  EXPECT_TRUE(inkBesideHeldBy(image, number, 20, {}));
}

TEST(StandsClear, AnyMarkWithinReachBesideTheBox) {
  const PixelBox number{40, 30, 63, 50};
  // Nothing but the number, and a two-pixel speck of noise.
  EXPECT_TRUE(standsClear(page({kFirst, kSecond, {70, 40, 72, 41}}), number, 12));
  // A zero's dot 8 pixels to the right, or a slash 8 pixels to the left.
  EXPECT_FALSE(standsClear(page({kFirst, kSecond, {71, 38, 75, 42}}), number, 12));
  EXPECT_FALSE(standsClear(page({kFirst, kSecond, {28, 30, 32, 50}}), number, 12));
  // The same marks beyond the reach.
  EXPECT_TRUE(standsClear(page({kFirst, kSecond, {71, 38, 75, 42}}), number, 8));
  // Ink on another line does not count.
  EXPECT_TRUE(standsClear(page({kFirst, kSecond, {66, 80, 76, 95}}), number, 12));
}

TEST(LettersNearest, TheNearestGlyphOnEachSideLeavesTheDigitsRows) {
  const PixelBox number{40, 30, 63, 50};
  // A stem rising 10 pixels above the digits, and one of their height.
  EXPECT_TRUE(lettersNearest(page({kFirst, kSecond, {70, 20, 74, 50}}), number, 40));
  EXPECT_FALSE(lettersNearest(page({kFirst, kSecond, {70, 30, 74, 50}}), number, 40));
  // A tail falling below them on the left, a digit on the right.
  EXPECT_FALSE(lettersNearest(page({kFirst, kSecond, {20, 40, 34, 60}, {70, 30, 74, 50}}), number, 40));
  EXPECT_TRUE(lettersNearest(page({kFirst, kSecond, {20, 40, 34, 60}}), number, 40));
  // Nothing within reach counts as letters.
  EXPECT_TRUE(lettersNearest(page({kFirst, kSecond, {90, 30, 94, 50}}), number, 20));
}

TEST(EndsAtWordGap, TheGapsBesideTheBoxAreWiderThanThoseInsideIt) {
  // The glyphs of kFirst, kSecond and kThird stand 3 pixels apart: a box
  // must end 9 pixels or more from the next glyph on either side.
  const PixelBox whole{40, 30, 76, 50};
  const PixelBox firstTwo{40, 30, 63, 50};
  struct Case {
    const char* name;
    std::vector<PixelBox> inks;
    PixelBox box;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"the next word 12 pixels away", {kFirst, kSecond, kThird, kNextWord}, whole, true},
      {"a glyph of the number beyond", {kFirst, kSecond, kThird, kNextWord}, firstTwo, false},
      {"a zero's dot 8 pixels away", {kFirst, kSecond, kThird, {84, 38, 88, 42}}, whole, false},
      {"the same dot 9 pixels away", {kFirst, kSecond, kThird, {85, 38, 89, 42}}, whole, true},
      {"a slash 8 pixels to the left", {{28, 28, 32, 50}, kFirst, kSecond, kThird}, whole, false},
      {"noise 2 pixels away", {kFirst, kSecond, kThird, {78, 40, 80, 41}, kNextWord}, whole, true},
      {"nothing within reach", {kFirst, kSecond, {90, 30, 94, 50}}, firstTwo, true},
      {"ink on another line", {kFirst, kSecond, kThird, {78, 80, 88, 95}}, whole, true},
      // One glyph has no gap inside, but a stroke running on from its side
      // is no word's space.
      {"one glyph, the next word away", {kFirst, kNextWord}, {40, 30, 50, 50}, true},
      {"a stroke at the box's side", {{40, 30, 60, 50}, kNextWord}, {40, 30, 50, 50}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(endsAtWordGap(page(c.inks), c.box, 27), c.ends) << c.name;
  }
  EXPECT_FALSE(endsAtWordGap(page({kFirst}), {190, 30, 201, 50}, 27));
}

TEST(DigitBeside, TheNearestGlyphOnEitherSideIsDigitSizedOnTheLine) {
  const PixelBox number{40, 30, 63, 50};
  struct Case {
    const char* name;
    std::vector<PixelBox> inks;
    bool digit;
  };
  const std::vector<Case> cases = {
      {"a digit 20 pixels to the right", {kFirst, kSecond, {83, 30, 90, 50}}, true},
      {"one of half the height to the left", {{20, 40, 26, 50}, kFirst, kSecond}, true},
      {"a zero's dot", {kFirst, kSecond, {83, 38, 87, 42}}, false},
      {"a stem rising above the digits", {kFirst, kSecond, {83, 20, 87, 50}}, false},
      {"a tail falling below them", {kFirst, kSecond, {83, 40, 90, 60}}, false},
      {"a digit beyond a letter", {kFirst, kSecond, {70, 20, 74, 50}, {80, 30, 86, 50}}, false},
      {"a digit beyond the reach", {kFirst, kSecond, {95, 30, 100, 50}}, false},
      {"a speck, then a digit", {kFirst, kSecond, {70, 40, 72, 41}, {83, 30, 90, 50}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(digitBeside(page(c.inks), number, 30), c.digit) << c.name;
}

}  // namespace
}  // namespace zimbrel::arabic_digits
