/*
 * Builds the matcher's reference glyphs by drawing symbols from the fonts and cutting their ink
 * into cells. makeGlyphRefs draws each symbol sharp at the table sizes through referenceFor, while
 * makeSoftGlyphRefs draws smaller ones, blurs them, cuts them at several thresholds and drops near
 * duplicates. Both end in cutReference, which finds the ink box and records its shape and its
 * ratio. glyphTableJson then writes a list of references as text, in the order given.
 */
#include "glyph_table_gen.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "arabic_digits/glyph_cells.h"
#include "word_render.h"

namespace zimbrel::glyphs {

using arabic_digits::GlyphRef;

std::vector<uint32_t> tableSymbols() {
  std::vector<uint32_t> symbols;
  for (uint32_t c = 0x0660; c <= 0x0669; ++c) symbols.push_back(c);
  for (uint32_t c = '0'; c <= '9'; ++c) symbols.push_back(c);
  for (uint32_t c : {uint32_t{'.'}, uint32_t{','}, uint32_t{0x066B}, uint32_t{0x066C}}) symbols.push_back(c);
  return symbols;
}

std::string facePath(const std::string& fontDir, std::string_view family, std::string_view weight) {
  return fontDir + "/" + std::string(family) + "-" + std::string(weight) + ".ttf";
}

// A family listed in kOtherFamilies uses its own full path and ignores notoDir; a name not listed
// there is taken for a Noto one. A weight other than "Bold" gives the regular file of a listed
// family.
std::string familyFacePath(const std::string& notoDir, std::string_view family, std::string_view weight) {
  for (const OtherFamily& other : kOtherFamilies) {
    if (family == other.family) return weight == "Bold" ? other.boldPath : other.regularPath;
  }
  return facePath(notoDir, family, weight);
}

bool allFacesInstalled(const std::string& notoDir) {
  // With an error_code the file test does not throw, so a path that cannot be examined counts as
  // not installed.
  std::error_code ec;
  for (const OtherFamily& other : kOtherFamilies) {
    for (const char* path : {other.boldPath, other.regularPath}) {
      if (!std::filesystem::is_regular_file(path, ec)) return false;
    }
  }
  return facesInstalled(notoDir);
}

bool facesInstalled(const std::string& fontDir) {
  std::error_code ec;
  for (const char* family : kFamilies) {
    for (const char* weight : {"Bold", "Regular"}) {
      if (!std::filesystem::is_regular_file(facePath(fontDir, family, weight), ec)) return false;
    }
  }
  return true;
}

std::string utf8(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes: the top five bits go into the lead byte and the low six into the next. U+0663
    // gives 0xC0 | 0x19 = 0xD9, then 0x80 | 0x23 = 0xA3.
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

namespace {

// The glyph as dark ink on white with `margin` white pixels around it.
arabic_digits::GreyImage inkOnWhite(const GlyphBitmap& g, int margin) {
  arabic_digits::GreyImage image;
  image.width = g.width + 2 * margin;
  image.height = g.height + 2 * margin;
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 255);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      // Coverage is inverted into grey: full coverage 255 becomes black 0, and no coverage stays
      // white 255.
      image.pixels[static_cast<std::size_t>(y + margin) * image.width + x + margin] =
          static_cast<uint8_t>(255 - g.coverage[static_cast<std::size_t>(y) * g.width + x]);
    }
  }
  return image;
}

// The reference of the ink of `image` below `threshold`: its ink box cut
// into cells as the matcher cuts a glyph.
Result<GlyphRef> cutReference(const arabic_digits::GreyImage& image, std::string_view family, uint32_t codePoint,
                              uint8_t threshold) {
  arabic_digits::InkMask mask = arabic_digits::inkMask(image, 0, 0, image.width, image.height, threshold);
  // The box is half open, x0 to x1 - 1 and y0 to y1 - 1. It starts inside out, with x0 at the
  // width and x1 at 0, so a mask without ink leaves x0 >= x1 and is reported as an error below.
  int x0 = mask.width, x1 = 0, y0 = mask.height, y1 = 0;
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      if (!mask.at(x, y)) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y + 1);
    }
  }
  if (x0 >= x1 || y0 >= y1)
    return Error::fail(ErrorCode::kOther, std::string(family) + " draws no ink for U+" + std::to_string(codePoint));
  arabic_digits::CellRows cells = arabic_digits::cellRows(mask, x0, x1, y0, y1);
  GlyphRef ref;
  ref.Symbol = utf8(codePoint);
  ref.Family = std::string(family);
  // Width over height of the ink box. The cells alone lose the proportions, since boxes of
  // different shapes are cut into the same grid.
  ref.Ratio = static_cast<double>(x1 - x0) / static_cast<double>(y1 - y0);
  ref.Rows.assign(cells.begin(), cells.end());
  return ref;
}

}  // namespace

Result<GlyphRef> referenceFor(const FontFace& face, std::string_view family, uint32_t codePoint, int emPixels) {
  Result<GlyphBitmap> drawn = face.render(codePoint, emPixels);
  if (!drawn.ok()) return drawn.error();
  // Dark ink on white, as a clean scan of the glyph.
  return cutReference(inkOnWhite(drawn.value(), 0), family, codePoint, kTableThreshold);
}

namespace {

arabic_digits::GreyImage blurredAs(const arabic_digits::GreyImage& image, int blur) {
  if (blur == 1) return softBlurred(image);
  if (blur == 2) return blurred(image, 1);
  return image;
}

// Counts the cells that are ink in just one of the two references, as the set bits of each row's
// XOR. Both must have the same number of rows.
int differingCells(const GlyphRef& a, const GlyphRef& b) {
  int d = 0;
  for (std::size_t l = 0; l < a.Rows.size(); ++l) d += std::popcount(a.Rows[l] ^ b.Rows[l]);
  return d;
}

// True when `kept` holds a reference of the same symbol and nearly the same
// shape and ratio as `ref`.
bool alreadyKept(const std::vector<GlyphRef>& kept, std::size_t from, const GlyphRef& ref) {
  // The search starts at `from`, the beginning of the current family section, so equal shapes in
  // different families are both kept. The logarithm makes the ratio test symmetric: 0.50 against
  // 0.52 differs by 0.039 and counts as the same, 0.50 against 0.53 differs by 0.058 and does not.
  for (std::size_t k = from; k < kept.size(); ++k) {
    const GlyphRef& o = kept[k];
    if (o.Symbol == ref.Symbol && differingCells(o, ref) < kSoftSameCells &&
        std::fabs(std::log(o.Ratio / ref.Ratio)) < 0.05) {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<std::vector<GlyphRef>> makeSoftGlyphRefs(const std::string& fontDir) {
  std::vector<std::string> families(std::begin(kFamilies), std::end(kFamilies));
  for (const OtherFamily& other : kOtherFamilies) families.emplace_back(other.family);
  std::vector<GlyphRef> refs;
  for (const std::string& family : families) {
    // Taken once per family, before the weights, so a regular glyph is also compared with the bold
    // ones already kept. The first of several look-alikes stays, which makes the loop order part
    // of the result.
    const std::size_t section = refs.size();
    for (const char* weight : {"Bold", "Regular"}) {
      Result<FontFace> face = FontFace::open(familyFacePath(fontDir, family, weight));
      if (!face.ok()) return face.error();
      for (int em : kSoftEmPixels) {
        for (int blur : kSoftBlurs) {
          for (uint8_t threshold : kSoftThresholds) {
            for (uint32_t symbol : tableSymbols()) {
              // A face without the sign would draw its missing-glyph box.
              if (!face.value().covers(symbol)) continue;
              Result<GlyphBitmap> drawn = face.value().render(symbol, em);
              if (!drawn.ok()) return drawn.error();
              // The margin of 2 gives the blur white pixels to spread into; without it the ink
              // could not grow past the glyph's own box.
              const arabic_digits::GreyImage image = blurredAs(inkOnWhite(drawn.value(), 2), blur);
              Result<GlyphRef> ref = cutReference(image, std::string(kSoftPrefix) + family, symbol, threshold);
              // A thin sign may vanish at the darkest threshold.
              if (!ref.ok()) continue;
              if (alreadyKept(refs, section, ref.value())) continue;
              refs.push_back(std::move(ref).value());
            }
          }
        }
      }
    }
  }
  return refs;
}

// Six families, six variants and 24 symbols give 864 entries. A failure ends the whole run instead
// of skipping an entry, so positions stay fixed: family f, variant v and symbol s stand at 144 f +
// 24 v + s. For Amiri (3), the second variant (1) and the digit at 2, that is 432 + 24 + 2 = 458.
Result<std::vector<GlyphRef>> makeGlyphRefs(const std::string& fontDir) {
  std::vector<std::string> families(std::begin(kFamilies), std::end(kFamilies));
  for (const OtherFamily& other : kOtherFamilies) families.emplace_back(other.family);
  std::vector<GlyphRef> refs;
  for (const std::string& family : families) {
    for (const Variant& v : kVariants) {
      Result<FontFace> face = FontFace::open(familyFacePath(fontDir, family, v.weight));
      if (!face.ok()) return face.error();
      for (uint32_t symbol : tableSymbols()) {
        // A missing-glyph box would be taken for the digit. (The Noto
        // Arabic faces lack some Latin signs; their entries are what the
        // table always held.)
        if (symbol >= 0x0660 && symbol <= 0x0669 && !face.value().covers(symbol)) {
          return Error::fail(ErrorCode::kOther, family + " has no glyph for U+" + std::to_string(symbol));
        }
        Result<GlyphRef> ref = referenceFor(face.value(), family, symbol, v.emPixels);
        if (!ref.ok()) return ref.error();
        refs.push_back(std::move(ref).value());
      }
    }
  }
  return refs;
}

std::string glyphTableJson(const std::vector<GlyphRef>& refs) {
  std::string out = "[";
  for (std::size_t n = 0; n < refs.size(); ++n) {
    const GlyphRef& r = refs[n];
    if (n > 0) out += ",";
    // Symbols and family names need no escaping: no quote, backslash or control.
    out += "{\"symbol\":\"" + r.Symbol + "\",\"family\":\"" + r.Family + "\",\"ratio\":";
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, r.Ratio);  // shortest round trip
    // to_chars writes no terminating zero, so the text ends at res.ptr.
    out.append(buf, res.ptr);
    out += ",\"rows\":[";
    for (std::size_t l = 0; l < r.Rows.size(); ++l) {
      if (l > 0) out += ",";
      out += std::to_string(r.Rows[l]);
    }
    out += "]}";
  }
  out += "]\n";
  return out;
}

}  // namespace zimbrel::glyphs
