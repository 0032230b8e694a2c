// Shared helpers of the digit review tests: fonts, digit strings and words
// drawn from the fonts.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "arabic_digits/arabic_digits.h"
#include "font_face.h"
#include "glyph_table_gen.h"
#include "word_render.h"

namespace zimbrel::arabic_digits::testing {

inline bool fontsInstalled() { return glyphs::facesInstalled(glyphs::kNotoDir); }

// The face of one family ("NotoSansArabic", "Amiri") and weight ("Bold"),
// opened once.
inline const glyphs::FontFace& face(const std::string& family, const std::string& weight) {
  static std::map<std::string, glyphs::FontFace> faces;
  const std::string path = glyphs::familyFacePath(glyphs::kNotoDir, family, weight);
  auto it = faces.find(path);
  if (it == faces.end()) {
    auto opened = glyphs::FontFace::open(path);
    if (!opened.ok()) throw std::runtime_error(opened.error().describe());
    it = faces.emplace(path, std::move(opened).value()).first;
  }
  return it->second;
}

// "123" as Arabic-Indic digits "١٢٣"; other characters are kept.
inline std::string arabicIndic(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    if (c >= '0' && c <= '9') {
      out += glyphs::utf8(0x0660 + static_cast<uint32_t>(c - '0'));
    } else {
      out += c;
    }
  }
  return out;
}

// A word drawn alone in Noto Sans Arabic Bold, with its box.
inline glyphs::DrawnWord sansWord(std::string_view text, int em = 54, int tracking = 0) {
  auto drawn = glyphs::drawWord(face("NotoSansArabic", "Bold"), em, glyphs::codePoints(text), 12, 2, tracking);
  if (!drawn.ok()) throw std::runtime_error(drawn.error().describe());
  return std::move(drawn).value();
}

}  // namespace zimbrel::arabic_digits::testing
