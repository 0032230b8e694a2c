/*
 * Rasterises characters and shaped words from one font file, with HarfBuzz doing the shaping.
 * open() fills a State with the library and the face, and copies of a FontFace share it. render()
 * and shape() each set the pixel size, let FreeType draw into the face's single glyph slot, and
 * copy that slot out through slotBitmap before the next load overwrites it.
 */
#include "font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

namespace zimbrel::glyphs {

// Released from user to used: the shaper holds a reference to the face, and the face belongs to
// the library. The null checks let a State that open() only partly filled be destroyed.
struct FontFace::State {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* shaper = nullptr;
  ~State() {
    if (shaper) hb_font_destroy(shaper);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

// The bitmap FreeType left in the face's glyph slot.
GlyphBitmap slotBitmap(FT_Face face) {
  const FT_Bitmap& b = face->glyph->bitmap;
  GlyphBitmap out;
  out.width = static_cast<int>(b.width);
  out.height = static_cast<int>(b.rows);
  out.left = face->glyph->bitmap_left;
  out.top = face->glyph->bitmap_top;
  // The advance is in 1/64 pixel; adding 32 before the shift rounds to the nearest pixel, so 95
  // gives 1 and 96 gives 2.
  out.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
  out.coverage.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    // Rows are pitch bytes apart, which can exceed the width because of padding.
    const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
    for (int x = 0; x < out.width; ++x) out.coverage[static_cast<std::size_t>(y) * out.width + x] = row[x];
  }
  return out;
}

int roundedPixels(hb_position_t p) { return static_cast<int>((p + 32) >> 6); }

}  // namespace

Result<FontFace> FontFace::open(const std::string& path) {
  auto state = std::make_shared<State>();
  if (FT_Init_FreeType(&state->library) != 0) return Error::fail(ErrorCode::kOther, "FreeType does not start");
  if (FT_New_Face(state->library, path.c_str(), 0, &state->face) != 0) {
    return Error::fail(ErrorCode::kOther, "cannot open font " + path);
  }
  return FontFace(std::move(state));
}

Result<GlyphBitmap> FontFace::render(uint32_t codePoint, int emPixels) const {
  FT_Face face = state_->face;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(emPixels)) != 0 ||
      FT_Load_Char(face, codePoint, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0 ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    return Error::fail(ErrorCode::kOther, "cannot draw U+" + std::to_string(codePoint));
  }
  return slotBitmap(face);
}

bool FontFace::covers(uint32_t codePoint) const { return FT_Get_Char_Index(state_->face, codePoint) != 0; }

Result<std::vector<PlacedGlyph>> FontFace::shape(std::string_view text, int emPixels, bool rightToLeft) const {
  FT_Face face = state_->face;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(emPixels)) != 0) return Error::fail(ErrorCode::kOther, "cannot size font");
  // The shaper is made on first use and kept in the shared State. Later calls must tell it that
  // the face's size changed, or it would go on using the old scale.
  if (state_->shaper == nullptr) {
    state_->shaper = hb_ft_font_create_referenced(face);
  } else {
    hb_ft_font_changed(state_->shaper);
  }
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  // Set after the guess, so that the caller's direction replaces the guessed one.
  hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_shape(state_->shaper, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  std::vector<PlacedGlyph> out;
  for (unsigned k = 0; k < count; ++k) {
    // After shaping, codepoint holds a glyph index and no longer a character, hence FT_Load_Glyph.
    if (FT_Load_Glyph(face, info[k].codepoint, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      hb_buffer_destroy(buffer);
      return Error::fail(ErrorCode::kOther, "cannot draw glyph " + std::to_string(info[k].codepoint));
    }
    PlacedGlyph g = slotBitmap(face);
    g.left += roundedPixels(pos[k].x_offset);
    g.top += roundedPixels(pos[k].y_offset);
    // The shaper's advance replaces the slot's, so kerning counts.
    g.advance = roundedPixels(pos[k].x_advance);
    out.push_back(std::move(g));
  }
  hb_buffer_destroy(buffer);
  return out;
}

}  // namespace zimbrel::glyphs
