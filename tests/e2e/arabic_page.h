// The invoice-like Arabic page of the document tests as a PNG file, drawn
// from the Noto Naskh face.
#pragma once

#include <stdexcept>
#include <string>

#include "common/invoice_page.h"
#include "font_face.h"
#include "glyph_table_gen.h"
#include "word_render.h"

namespace zimbrel::e2e {

inline void arabicPage(const std::string& path) {
  auto face = glyphs::FontFace::open(glyphs::facePath(glyphs::kNotoDir, "NotoNaskhArabic", "Regular"));
  if (!face.ok()) throw std::runtime_error(face.error().describe());
  Error e = glyphs::writePng(testing::drawInvoicePage(face.value()), path);
  if (!e.ok()) throw std::runtime_error(e.describe());
}

}  // namespace zimbrel::e2e
