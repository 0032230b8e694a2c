// The invisible text layer: each word in rendering mode 3 on its box, as
// tall as its line and scaled to its box's width, so that selecting and
// searching highlight it where it stands on the image.
#include "pdf/layer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/text.h"

namespace zimbrel::pdf {
namespace {

// Every glyph of the layer font advances half an em.
constexpr double kAdvance = 0.5;

// A number as content streams write it: at most three decimals, no
// trailing zeros.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// The code points of UTF-8 text; a byte that does not start a valid
// sequence becomes U+FFFD.
std::vector<char32_t> codePoints(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    CodePoint cp = codePointAt(s, i);
    out.push_back(cp.value < 0 ? U'\uFFFD' : static_cast<char32_t>(cp.value));
    i += cp.size;
  }
  return out;
}

// The UTF-16 code units of the text as hexadecimal: the layer font's
// character codes, which its ToUnicode map takes back to the text.
std::string hexUnits(const std::vector<char32_t>& text) {
  std::string hex;
  char buf[12];
  auto unit = [&](unsigned u) {
    std::snprintf(buf, sizeof buf, "%04X", u);
    hex += buf;
  };
  for (char32_t c : text) {
    if (c < 0x10000) {
      unit(static_cast<unsigned>(c));
    } else {
      unit(0xD800 + ((static_cast<unsigned>(c) - 0x10000) >> 10));
      unit(0xDC00 + ((static_cast<unsigned>(c) - 0x10000) & 0x3FF));
    }
  }
  return hex;
}

std::size_t unitCount(const std::vector<char32_t>& text) {
  std::size_t n = 0;
  for (char32_t c : text) n += c < 0x10000 ? 1 : 2;
  return n;
}

bool arabicCode(char32_t c) {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
         (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// One word: its codes placed by the text matrix.
std::string wordOps(const std::string& hex, const Matrix& tm) {
  return num(tm.a) + " " + num(tm.b) + " " + num(tm.c) + " " + num(tm.d) + " " + num(tm.e) + " " + num(tm.f) + " Tm <" +
         hex + "> Tj\n";
}

// A character written right to left: a letter or mark of the Arabic script
// (Arabic-Indic digits run left to right, like Latin ones).
bool rightToLeftCode(char32_t c) {
  return arabicCode(c) && !(c >= 0x0660 && c <= 0x0669) && !(c >= 0x06F0 && c <= 0x06F9);
}

// The code points in the order they are shown in a right-to-left line:
// reversed, with each run of left-to-right characters (digits, Latin) kept
// in its own order.
std::vector<char32_t> visualOrder(std::vector<char32_t> text) {
  std::reverse(text.begin(), text.end());
  for (auto it = text.begin(); it != text.end();) {
    if (rightToLeftCode(*it)) {
      ++it;
      continue;
    }
    auto end = std::find_if(it, text.end(), rightToLeftCode);
    std::reverse(it, end);
    it = end;
  }
  return text;
}

// The codes of a word as written, glyph by glyph from its box's left edge.
// A right-to-left word is written in the order it is shown: Poppler, pdf.js
// and PDFium read it back in its logical order (code points in logical order
// came out reversed in all three).
std::vector<char32_t> writtenCodes(std::vector<char32_t> text) {
  if (std::any_of(text.begin(), text.end(), rightToLeftCode)) return visualOrder(std::move(text));
  return text;
}

}  // namespace

bool rightToLeft(std::string_view utf8) {
  for (char32_t c : codePoints(utf8)) {
    if (arabicCode(c)) return true;
  }
  return false;
}

Matrix imageToPage(double llx, double lly, double urx, double ury, int rotate, int width, int height) {
  const double w = urx - llx, h = ury - lly;
  const double W = width > 0 ? width : 1, H = height > 0 ? height : 1;
  switch (rotate) {
    case 90:
      return {0, h / W, w / H, 0, llx, lly};
    case 180:
      return {-w / W, 0, 0, h / H, urx, lly};
    case 270:
      return {0, -h / W, -w / H, 0, urx, ury};
    default:
      return {w / W, 0, 0, -h / H, llx, ury};
  }
}

namespace {

// The text matrix that puts `units` glyphs of the line's size across `box`.
Matrix wordMatrix(const Matrix& m, const Box& box, double lineBottom, double size, std::size_t units) {
  // Text space: one unit along the image's x is the glyph scale, the text's
  // up is the image's -y, the baseline sits at the line's bottom.
  const double sx = (box.x1 - box.x0) / (kAdvance * static_cast<double>(units));
  const double ox = box.x0, oy = lineBottom;
  return {m.a * sx, m.b * sx, -m.c * size, -m.d * size, m.a * ox + m.c * oy + m.e, m.b * ox + m.d * oy + m.f};
}

}  // namespace

std::string layerContent(const TextLayer& layer, const Matrix& m, const std::string& font) {
  std::string ops;
  for (const Line& line : layer.lines) {
    const double size = line.box.y1 - line.box.y0;
    if (size <= 0) continue;
    for (const Word& word : line.words) {
      std::vector<char32_t> text = codePoints(word.text);
      if (text.empty() || word.box.x1 <= word.box.x0) continue;
      std::vector<char32_t> codes = writtenCodes(std::move(text));
      ops += wordOps(hexUnits(codes), wordMatrix(m, word.box, line.box.y1, size, unitCount(codes)));
    }
  }
  if (ops.empty()) return "";
  return "q\nBT\n3 Tr\n/" + font + " 1 Tf\n" + ops + "ET\nQ\n";
}

}  // namespace zimbrel::pdf
