// Making the reference glyph table from the Arabic fonts: every symbol drawn
// in six families (the three Noto Arabic ones, then Amiri, Scheherazade and
// DejaVu Sans), two weights and three sizes, cropped to its ink and reduced
// to 20 x 20 cells exactly as the matcher reduces a scanned glyph.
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

// The Noto family sections, first in table order.
inline constexpr const char* kFamilies[] = {"NotoKufiArabic", "NotoNaskhArabic", "NotoSansArabic"};

// The family sections after them, from other Debian packages
// (fonts-hosny-amiri, fonts-sil-scheherazade, fonts-dejavu-core): typefaces
// that letters and certificates are set in. Files are given whole since each
// package has its own folder and naming.
struct OtherFamily {
  const char* family;
  const char* boldPath;
  const char* regularPath;
};
inline constexpr OtherFamily kOtherFamilies[] = {
    {"Amiri", "/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Bold.ttf",
     "/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf"},
    {"Scheherazade", "/usr/share/fonts/truetype/scheherazade/Scheherazade-Bold.ttf",
     "/usr/share/fonts/truetype/scheherazade/Scheherazade-Regular.ttf"},
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
     "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
};

// Path of one face of any table family ("Amiri", "NotoSansArabic") and
// weight ("Bold" or "Regular"), the Noto ones under `notoDir`.
std::string familyFacePath(const std::string& notoDir, std::string_view family, std::string_view weight);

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

// True when the faces of kOtherFamilies are present as well.
bool allFacesInstalled(const std::string& notoDir);

// The grey level below which a drawn pixel counts as ink for the table.
inline constexpr uint8_t kTableThreshold = 160;

// One reference: `codePoint` drawn by `face` at `emPixels`.
Result<arabic_digits::GlyphRef> referenceFor(const FontFace& face, std::string_view family, uint32_t codePoint,
                                             int emPixels);

// All 864 references in table order.
Result<std::vector<arabic_digits::GlyphRef>> makeGlyphRefs(const std::string& fontDir);

// The soft references: the symbols drawn as the pages of small type show them
// after a scan, at the sizes below the table's (9 to 11 pt at 200 dpi), sharp
// and blurred as the scanner blurs, cut at each of the matcher's grey
// thresholds, so that a thin stroke lost at the darkest threshold or two
// strokes run together at the lightest is a look the matcher knows. Each
// family section holds its blocks of 24 (fewer where a reference differs in
// fewer than kSoftSameCells cells from one kept before it in the section).
struct SoftVariant {
  const char* weight;
  int emPixels;
  int blur;  // 0 none, 1 the light blur, 2 a box of radius 1
  uint8_t threshold;
};
inline constexpr int kSoftEmPixels[] = {25, 31};
inline constexpr int kSoftBlurs[] = {0, 1, 2};
inline constexpr uint8_t kSoftThresholds[] = {129, 160, 185};
inline constexpr int kSoftSameCells = 6;
// The family name of a soft section: "soft " and the face's family.
inline constexpr std::string_view kSoftPrefix = "soft ";

// All soft references in table order: the six families, each weight, size,
// blur and threshold.
Result<std::vector<arabic_digits::GlyphRef>> makeSoftGlyphRefs(const std::string& fontDir);

// The table's JSON form: one compact line and a line feed.
std::string glyphTableJson(const std::vector<arabic_digits::GlyphRef>& refs);

// UTF-8 of one code point.
std::string utf8(uint32_t codePoint);

}  // namespace zimbrel::glyphs
