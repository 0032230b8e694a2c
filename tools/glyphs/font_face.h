// One font face rasterised by FreeType, as the glyph table and the test words
// are drawn: hinted outlines, anti-aliased, at a size in pixels per em.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zimbrel::glyphs {

// Coverage of one glyph: 0 (none) to 255 (full), row by row, and where the
// bitmap stands relative to the pen on the baseline.
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  int left = 0;     // pen to the bitmap's left edge, pixels
  int top = 0;      // baseline up to the bitmap's top row, pixels
  int advance = 0;  // pen movement, pixels
  std::vector<uint8_t> coverage;
};

// One glyph of a shaped run: its bitmap, with `left` and `top` already
// including the shaper's offsets, and the pen movement after it.
using PlacedGlyph = GlyphBitmap;

// Copies share one face; a face draws on one thread at a time.
class FontFace {
 public:
  static Result<FontFace> open(const std::string& path);

  // Draws the glyph the font maps `codePoint` to (its missing-glyph box when
  // it has none) at `emPixels` pixels per em.
  Result<GlyphBitmap> render(uint32_t codePoint, int emPixels) const;

  // True when the face has a glyph of its own for `codePoint`.
  bool covers(uint32_t codePoint) const;

  // Shapes `text` (UTF-8, one direction run) with HarfBuzz as a text engine
  // would lay it out, joined letters and ligatures included, and draws its
  // glyphs in visual order, left to right. `rightToLeft` orders the run.
  Result<std::vector<PlacedGlyph>> shape(std::string_view text, int emPixels, bool rightToLeft) const;

 private:
  struct State;
  explicit FontFace(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace zimbrel::glyphs
