// Drawing words and pages from the fonts, and the damage a scan does to them
// (blur, noise, JPEG), for the tests and benchmarks of the digit review.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arabic_digits/arabic_digits.h"
#include "base/error.h"
#include "font_face.h"

namespace zimbrel::glyphs {

using arabic_digits::GreyImage;

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Code points of UTF-8 text (which must be valid).
std::vector<uint32_t> codePoints(std::string_view text);

// An Arabic word in logical order turned into presentation forms (joined
// letters, lam-alef ligatures) in visual order, left to right. Characters
// that are not Arabic letters are kept and left in their logical order, so a
// number stays readable.
std::vector<uint32_t> shapeArabic(const std::vector<uint32_t>& logical);

// A white page on which text is drawn in dark ink.
class PageCanvas {
 public:
  PageCanvas(int width, int height);

  // Draws `visual` left to right with the pen starting at (x, baseline) and
  // `tracking` extra pixels after each glyph. Returns the ink box (grey below
  // 160) of what it drew, or an error when a glyph cannot be drawn.
  Result<Box> draw(const FontFace& face, int emPixels, const std::vector<uint32_t>& visual, int x, int baseline,
                   int tracking = 0, uint8_t ink = 0);

  // Draws shaped glyphs (FontFace::shape) left to right from (x, baseline).
  // Returns the ink box of what it drew.
  Box drawPlaced(const std::vector<PlacedGlyph>& glyphs, int x, int baseline, uint8_t ink = 0);

  // Width in pixels the pen covers for `visual`.
  Result<int> advance(const FontFace& face, int emPixels, const std::vector<uint32_t>& visual, int tracking = 0) const;

  const GreyImage& image() const { return image_; }
  GreyImage& image() { return image_; }

 private:
  GreyImage image_;
};

// One word of an Arabic line as drawn, with its ink box.
struct DrawnToken {
  std::string text;
  Box ink;
};

// Draws `words` (logical order) as one right-to-left line: the first word
// ends at `right`, each next one stands `gap` pixels to the left of the one
// before. Arabic words are shaped; numbers keep their digit order.
Result<std::vector<DrawnToken>> drawArabicLine(PageCanvas& page, const FontFace& face, int emPixels,
                                               const std::vector<std::string>& words, int right, int baseline, int gap);

// A word in visual order, left to right: runs of the characters the Arabic
// face draws (Arabic letters and digits) in that face, everything else (Latin
// letters, and punctuation the Arabic face lacks) in the Latin face. A word
// with Arabic letters runs right to left.
Result<std::vector<PlacedGlyph>> shapeMixedWord(const FontFace& arabic, const FontFace& latin, std::string_view text,
                                                int emPixels);
// Pen movement over shaped glyphs, pixels.
int advanceOf(const std::vector<PlacedGlyph>& glyphs);
// True when `text` holds a letter of the basic Arabic block (U+0621..U+064A).
bool holdsArabicLetter(std::string_view text);

// A word drawn alone on a white canvas with `margin` pixels around it, and the
// box the OCR engine would give it: its ink box grown by `pad` pixels.
struct DrawnWord {
  GreyImage image;
  Box box;
};
Result<DrawnWord> drawWord(const FontFace& face, int emPixels, const std::vector<uint32_t>& visual, int margin = 12,
                           int pad = 2, int tracking = 0);

// Scan damage. A box blur of radius `radius` (0: none).
GreyImage blurred(const GreyImage& image, int radius);
// Adds uniform noise of +-`amplitude` levels from a seeded generator.
void addNoise(GreyImage& image, int amplitude, uint32_t seed);
// Encodes as JPEG at `quality` and decodes it again.
Result<GreyImage> jpegRoundTrip(const GreyImage& image, int quality);
// The image turned by `radians` (counter-clockwise as seen) about its centre,
// same size, bilinear, white where nothing was.
GreyImage rotated(const GreyImage& image, double radians);
// Where a box of an image of that size lands after the same turn: the bounds
// of its turned corners, clipped to the image.
Box rotatedBox(const Box& box, int width, int height, double radians);
// A camera or a loose sheet on the scanner glass: the page turned by
// `radians` about its centre, then pulled as a slight perspective does, its
// width changing by `keystoneX` (a fraction) from top to bottom and its
// height by `keystoneY` from left to right. Same size, bilinear, white where
// nothing was.
struct Warp {
  double radians = 0;
  double keystoneX = 0;
  double keystoneY = 0;
};
GreyImage warped(const GreyImage& image, const Warp& warp);
// Where a box of an image of that size lands after the same warp: the bounds
// of its warped outline, clipped to the image.
Box warpedBox(const Box& box, int width, int height, const Warp& warp);
// Light of a photograph: the ink lifted to `inkLevel`, then every level
// dimmed by up to `drop` (a fraction) away from a bright spot at
// (`spotX`, `spotY`), fractions of the width and height.
void unevenLight(GreyImage& image, int inkLevel, double drop, double spotX, double spotY);
// A light blur: each pixel weighed 4, its four neighbours 2, the corners 1.
GreyImage softBlurred(const GreyImage& image);
// Writes the image as a PNG file, or as a baseline JPEG file at `quality`.
Error writePng(const GreyImage& image, const std::string& path);
Error writeJpeg(const GreyImage& image, const std::string& path, int quality);

}  // namespace zimbrel::glyphs
