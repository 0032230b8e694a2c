#include "font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace zimbrel::glyphs {

struct FontFace::State {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~State() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

Result<FontFace> FontFace::open(const std::string& path) {
  auto state = std::make_shared<State>();
  if (FT_Init_FreeType(&state->library) != 0) return Error::fail("FreeType does not start");
  if (FT_New_Face(state->library, path.c_str(), 0, &state->face) != 0) {
    return Error::fail("cannot open font " + path);
  }
  return FontFace(std::move(state));
}

Result<GlyphBitmap> FontFace::render(uint32_t codePoint, int emPixels) const {
  FT_Face face = state_->face;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(emPixels)) != 0 ||
      FT_Load_Char(face, codePoint, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0 ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    return Error::fail("cannot draw U+" + std::to_string(codePoint));
  }
  const FT_Bitmap& b = face->glyph->bitmap;
  GlyphBitmap out;
  out.width = static_cast<int>(b.width);
  out.height = static_cast<int>(b.rows);
  out.left = face->glyph->bitmap_left;
  out.top = face->glyph->bitmap_top;
  out.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
  out.coverage.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
    for (int x = 0; x < out.width; ++x) out.coverage[static_cast<std::size_t>(y) * out.width + x] = row[x];
  }
  return out;
}

}  // namespace zimbrel::glyphs
