// Making the reference glyph table from the Noto Arabic fonts: every symbol
// drawn in three families, two weights and three sizes, cropped to its ink
// and reduced to 20 x 20 cells exactly as the matcher reduces a scanned glyph.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arabic_digits/arabic_digits.h"
#include "base/error.h"
#include "font_face.h"

namespace zimbrel::glyphs {

// Where Debian's fonts-noto-core puts the faces.
inline constexpr const char* kNotoDir = "/usr/share/fonts/truetype/noto";

// Family sections, in table order.
inline constexpr const char* kFamilies[] = {"NotoKufiArabic", "NotoNaskhArabic", "NotoSansArabic"};

// Variant blocks within a family, in table order: heavy weight at three
// sizes, then regular weight at the same sizes. The sizes give Latin digits
// about 27, 39 and 55 pixels of ink height.
struct Variant {
  const char* weight;  // "Bold" or "Regular", as in the font file name
  int emPixels;
};
inline constexpr Variant kVariants[] = {{"Bold", 38},    {"Bold", 54},    {"Bold", 76},
                                        {"Regular", 38}, {"Regular", 54}, {"Regular", 76}};

// The 24 symbols of a block, in order: Arabic-Indic digits, Latin digits,
// full stop, comma, Arabic decimal and thousands separators.
std::vector<uint32_t> tableSymbols();

// Path of one face file under `fontDir`, such as NotoSansArabic-Bold.ttf.
std::string facePath(const std::string& fontDir, std::string_view family, std::string_view weight);

// True when all six faces are present under `fontDir`.
bool facesInstalled(const std::string& fontDir);

// The grey level below which a drawn pixel counts as ink for the table.
inline constexpr uint8_t kTableThreshold = 160;

// One reference: `codePoint` drawn by `face` at `emPixels`.
Result<arabic_digits::GlyphRef> referenceFor(const FontFace& face, std::string_view family, uint32_t codePoint,
                                             int emPixels);

// All 432 references in table order.
Result<std::vector<arabic_digits::GlyphRef>> makeGlyphRefs(const std::string& fontDir);

// The table's JSON form: one compact line and a line feed.
std::string glyphTableJson(const std::vector<arabic_digits::GlyphRef>& refs);

// UTF-8 of one code point.
std::string utf8(uint32_t codePoint);

}  // namespace zimbrel::glyphs
