// The whole number around a word box of the engine's table: the engine often
// ends a number's box a few pixels short of its last stroke, or leaves a
// digit or a zero's dot of it out of every word. Not part of the subsystem's
// door: the review pass uses it (ReviewRules::cutStrokes, grownBoxes and lettersBeside).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "arabic_digits/arabic_digits.h"

namespace zimbrel::arabic_digits {

// A box in image pixels: [x0, x1) x [y0, y1).
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const PixelBox&) const = default;
};

// How far a box grows: over the strokes its sides cut only (the engine's
// box ends a few pixels short of the glyph), or also over the glyphs that
// stand beyond them closer than a word's space.
enum class Growth { cutStrokes, nearGlyphs };

// The box grown along its text line over the ink that goes on from it: a
// stroke its side cuts, and with Growth::nearGlyphs the glyphs standing
// closer to it, and to each other, than a word's space (a quarter of the box
// height, where the whole-word test of the matcher looks). Every glyph taken
// must lie within the box's rows widened by a fifth of its height on either
// side, as a digit or a zero's dot on the box's baseline does, and the box
// may grow by at most kGrowMaxGlyphs glyphs on either side; the rows of the
// grown box cover the ink taken. Nothing when no ink goes on from the box,
// or when what goes on is not such ink (a letter reaching above the digits),
// or when the grown box would be larger than the matcher reads.
std::optional<PixelBox> grownNumberBox(const GreyImage& image, const PixelBox& box, Growth reach);

inline constexpr int kGrowMaxGlyphs = 8;

// A word of the table whose box the grown box overlaps.
struct NearWord {
  std::size_t index = 0;  // its place in the table's words
  PixelBox box;
  bool sameLine = false;    // on the grown word's text line
  bool numberPart = false;  // digits or what the engine writes for them
};

// The words, in table order [first, last], that a grown box holds: the
// grown word and the words beside it in the table that it swallows. Every
// word the grown box overlaps (`near`, the grown word left out) must stand
// on its line, be a part of a number and lie inside it, and together with
// the grown word they must follow each other in the table; otherwise the
// ink is another word's and nothing is given.
struct HeldWords {
  std::size_t first = 0;
  std::size_t last = 0;
};
std::optional<HeldWords> wordsInGrownBox(std::size_t self, const PixelBox& grown, const std::vector<NearWord>& near);

// True when every column within `reach` pixels beside the box that holds
// ink in the box's rows lies within the columns of one of `words` whose rows
// overlap the box's: the ink beside the number is the letters of those
// words, not a digit the engine left out.
bool inkBesideHeldBy(const GreyImage& image, const PixelBox& box, int reach, const std::vector<PixelBox>& words);

// True when no glyph run, however small (noise aside), stands within
// `reach` pixels beside the box in the band of grownNumberBox: no mark of a
// number (a zero's dot, a separator, a digit) goes on from it.
bool standsClear(const GreyImage& image, const PixelBox& box, int reach);

// True when the nearest glyph run beside the box on either side, within
// `reach` pixels, reaches out of the rows a digit of the box's line may take
// (the band of grownNumberBox): an Arabic letter's stem or tail, not a digit
// or a zero's dot. No ink within reach counts as such.
bool lettersNearest(const GreyImage& image, const PixelBox& box, int reach);

// True when the box ends at a word's space on both sides: the blank
// columns between its outermost ink and the nearest glyph run beside it (in
// the band of grownNumberBox, noise aside, within `reach` of its side) are
// at least one and at least kWordGapTenths tenths of the widest gap between
// the glyph runs inside it. The glyphs of one number stand evenly apart,
// the next word further: a box that ends at a gap little wider than those
// inside it holds a part of a number ("١٥" of "٢٠١٥", "٤٨" of "٠٤٨").
bool endsAtWordGap(const GreyImage& image, const PixelBox& box, int reach);
inline constexpr int kWordGapTenths = 30;

// True when the nearest glyph run beside the box on either side, within
// `reach` pixels and noise aside, is digit-sized: at least half the box
// height and within the band of grownNumberBox, as the next digit of a
// longer number stands.
bool digitBeside(const GreyImage& image, const PixelBox& box, int reach);

// True when the boxes share a pixel.
bool boxesOverlap(const PixelBox& a, const PixelBox& b);

}  // namespace zimbrel::arabic_digits
