// The invisible text layer: each word in rendering mode 3 on its box, as
// tall as its line and scaled to its box's width, so that selecting and
// searching highlight it where it stands on the image.
//
// The form was chosen by reading candidate forms back in Poppler
// (pdftotext), MuPDF, pdf.js and PDFium: each word is its own text object
// whose codes are its characters in the order they are shown (the Unicode
// bidirectional algorithm over the line, without mirroring), the words of a
// line left to right, a blank filling each gap between them, and on a line
// with right-to-left text a font size that pdf.js takes the line as one run
// at (see lineSize). Poppler, pdf.js and PDFium then read right-to-left lines
// in their logical order; codes in logical order came out reversed in all
// three. MuPDF reads code order and gives right-to-left lines in visual
// order; no form suits it and PDFium together.
#include "pdf/layer.h"

#include <unicode/ubidi.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <vector>

#include "base/text.h"

namespace zimbrel::pdf {
namespace {

// Every glyph of the layer font advances half an em; its box runs from 0.2
// em below the baseline to 0.8 em above (the font's descent and ascent).
constexpr double kAdvance = 0.5;
constexpr double kDescent = 0.2;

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

// Bidirectional marks and embeddings: they have no glyph, and left in a
// word they make pdf.js order the words of its line wrongly.
bool bidiControl(uint32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The UTF-16 code units of UTF-8 text without its bidirectional controls; a
// byte that does not start a valid sequence becomes U+FFFD.
std::u16string utf16(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    CodePoint cp = codePointAt(s, i);
    auto c = static_cast<uint32_t>(cp.value < 0 ? 0xFFFD : cp.value);
    i += cp.size;
    if (bidiControl(c)) continue;
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

// The code units as hexadecimal: the layer font's character codes, which
// its ToUnicode map takes back to the text.
std::string hexUnits(const std::u16string& units) {
  std::string hex;
  char buf[8];
  for (char16_t u : units) {
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(u));
    hex += buf;
  }
  return hex;
}

struct BidiDeleter {
  void operator()(UBiDi* b) const { ubidi_close(b); }
};

// A line's words with their code units in the order the line shows them,
// and whether any of them runs right to left.
struct Shown {
  std::vector<std::u16string> words;
  bool rightToLeft = false;
};

// The bidirectional algorithm run over the line's logical text (its words
// in reading order, one blank between them), its direction taken from the
// first strong character. A word keeps its logical order if that fails.
Shown shownWords(const std::vector<std::u16string>& words) {
  std::u16string line;
  std::vector<int32_t> starts;
  for (const std::u16string& w : words) {
    if (!line.empty()) line.push_back(u' ');
    starts.push_back(static_cast<int32_t>(line.size()));
    line += w;
  }
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, BidiDeleter> bidi(ubidi_openSized(static_cast<int32_t>(line.size()), 0, &err));
  if (U_SUCCESS(err)) {
    ubidi_setPara(bidi.get(), line.data(), static_cast<int32_t>(line.size()), UBIDI_DEFAULT_LTR, nullptr, &err);
  }
  std::vector<int32_t> visual(line.size());
  if (U_SUCCESS(err)) ubidi_getLogicalMap(bidi.get(), visual.data(), &err);
  if (U_FAILURE(err)) return {words, false};
  Shown shown;
  shown.rightToLeft = ubidi_getDirection(bidi.get()) != UBIDI_LTR;
  for (std::size_t k = 0; k < words.size(); ++k) {
    std::vector<int32_t> at(words[k].size());
    std::iota(at.begin(), at.end(), starts[k]);
    std::stable_sort(at.begin(), at.end(), [&](int32_t a, int32_t b) { return visual[a] < visual[b]; });
    std::u16string w;
    for (int32_t i : at) w.push_back(line[static_cast<std::size_t>(i)]);
    // A surrogate pair turned round by a right-to-left run is put back.
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
      if (w[i] >= 0xDC00 && w[i] <= 0xDFFF && w[i + 1] >= 0xD800 && w[i + 1] <= 0xDBFF) std::swap(w[i], w[i + 1]);
    }
    shown.words.push_back(std::move(w));
  }
  return shown;
}

struct Placed {
  std::u16string codes;
  Box box;
};

// How a line's text is sized, in points: its glyphs are `height` tall, and
// the font size operand is `em`; the text matrix makes up the difference.
struct LineSize {
  double height = 0;
  double em = 0;
};

// pdf.js reads a right-to-left line in its logical order only when it takes
// the whole line as one run of text: then it orders the run's characters by
// the bidirectional algorithm. It ends a run at a gap wider than 0.6 of the
// font size operand, and at a gap under 0.102 of it that follows a blank;
// the runs of a line then come in the order they stand on the page, the
// visual one. So the operand is chosen to put every gap of such a line
// between those bounds (with a margin), the glyphs keeping the line's
// height. When the gaps differ too much for any size, the line's height is
// kept and pdf.js splits the line.
LineSize lineSize(double height, const std::vector<double>& gaps, bool rightToLeft) {
  if (!rightToLeft || gaps.empty()) return {height, height};
  const auto [narrowest, widest] = std::minmax_element(gaps.begin(), gaps.end());
  const double least = *widest / 0.55, most = *narrowest / 0.11;
  if (least > most) return {height, height};
  return {height, std::clamp(height, least, most)};
}

// How a word's glyphs stand on its box: the font resource, the font's glyph
// height in ems, and where its baseline crosses the box (the share of the
// line's height from its top).
struct Form {
  const std::string* font = nullptr;
  double glyphHeight = 1;
  double baseline = 1 - kDescent;
};

// One text object: `codes` spread across `box` in `form`. `m` maps image
// pixels to the page; the text matrix carries the text's direction and the
// ratio of its height to the font size operand, so that every word of a line
// has the same size. `place` maps the box's corner onto the page: `m`
// itself, or on a skewed page the map that follows the slant. There the
// words stay level, each one where it stands on the slanted line: Poppler
// cuts a word whose baseline climbs by half a point, and a word of a 2.6
// degree line climbs that much within 11 points.
std::string textObject(const std::u16string& codes, const Box& box, const Line& line, const LineSize& size,
                       const Matrix& m, const Matrix& place, const Form& form) {
  const double ux = std::hypot(m.a, m.b), uy = std::hypot(m.c, m.d);
  if (ux <= 0 || uy <= 0 || codes.empty()) return "";
  const double width = (box.x1 - box.x0) * ux;
  const double scale = 100 * width / (kAdvance * size.em * static_cast<double>(codes.size()));
  const double up = size.height / form.glyphHeight / size.em / uy;
  const double ox = box.x0, oy = line.box.y0 + form.baseline * (line.box.y1 - line.box.y0);
  // Text space: x along the image's x, up along the image's -y.
  return "BT /" + *form.font + " " + num(size.em) + " Tf " + num(scale) + " Tz " + num(m.a / ux) + " " + num(m.b / ux) +
         " " + num(-m.c * up) + " " + num(-m.d * up) + " " + num(place.a * ox + place.c * oy + place.e) + " " +
         num(place.b * ox + place.d * oy + place.f) + " Tm <" + hexUnits(codes) + "> Tj ET\n";
}

// The line's words with their codes in shown order, left to right on the
// page; `shown.words` is left empty.
std::vector<Placed> placedWords(const Line& line, Shown& shown) {
  std::vector<std::u16string> logical;
  std::vector<const Word*> kept;
  for (const Word& w : line.words) {
    std::u16string text = utf16(w.text);
    if (w.box.x1 <= w.box.x0 || text.empty()) continue;
    logical.push_back(std::move(text));
    kept.push_back(&w);
  }
  shown = shownWords(logical);
  std::vector<Placed> placed;
  for (std::size_t k = 0; k < kept.size(); ++k) placed.push_back({std::move(shown.words[k]), kept[k]->box});
  shown.words.clear();
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.box.x0 < b.box.x0; });
  return placed;
}

// The forms a line's words are drawn in. On a straight page, the level
// font. On a skewed one, Poppler (pdftotext) puts in one line the words whose
// baselines lie within half a font size of its first word's; a line that
// drops more than that is cut, and the ends of its pieces are read among the
// next line. So there each word takes the slanted form whose baseline comes
// nearest the height the line's baselines are kept at, anywhere within the
// word's box; the slanted fonts' glyphs are half an em tall, so the font size
// is twice the box's height: the baselines stay level while the line drops
// by less than a box height, and within half the font size of each other
// until it drops by about two. The boxes themselves stay on the slanted
// words in every reader.
class Forms {
 public:
  Forms(const Line& line, const Matrix& m, const Matrix& place, const LayerFonts& fonts,
        const std::vector<Placed>& placed)
      : line_(line), place_(place), fonts_(fonts) {
    if (place.b == m.b && place.c == m.c) return;
    if (fonts.slanted.size() != static_cast<std::size_t>(kSlantFonts)) return;
    // The height every box reaches nearest: midway between the lowest top
    // and the highest bottom (page space, y up).
    double lowestTop = std::numeric_limits<double>::infinity(), highestBottom = -lowestTop, height = 0;
    for (const Placed& p : placed) {
      const double top = baselineAt(p.box.x0, 0), bottom = baselineAt(p.box.x0, kSlantFonts - 1);
      lowestTop = std::min(lowestTop, std::max(top, bottom));
      highestBottom = std::max(highestBottom, std::min(top, bottom));
      height = std::max(height, std::abs(top - bottom));
    }
    level_ = (lowestTop + highestBottom) / 2;
    if (height > 0) parting_ = std::max(0.0, highestBottom - lowestTop) / height;
    slanted_ = true;
  }

  // How far apart the line's baselines must stay to sit in their boxes, in
  // box heights.
  double parting() const { return parting_; }

  // The form of a word whose box starts at `x`.
  Form at(double x) const {
    if (!slanted_) return {&fonts_.level};
    int best = 0;
    for (int v = 1; v < kSlantFonts; ++v) {
      if (std::abs(baselineAt(x, v) - level_) < std::abs(baselineAt(x, best) - level_)) best = v;
    }
    return slantedForm(best);
  }

 private:
  Form slantedForm(int v) const {
    return {&fonts_.slanted[static_cast<std::size_t>(v)], 0.5, slantAscentUnits(v) / 1024.0};
  }
  // The page height of the baseline of form v at image column `x`.
  double baselineAt(double x, int v) const {
    const double y = line_.box.y0 + slantedForm(v).baseline * (line_.box.y1 - line_.box.y0);
    return place_.b * x + place_.d * y + place_.f;
  }

  const Line& line_;
  const Matrix& place_;
  const LayerFonts& fonts_;
  bool slanted_ = false;
  double level_ = 0;
  double parting_ = 0;
};

// A page with a line whose baselines must part by more than this many box
// heights keeps the level font: Poppler cuts such lines whatever the forms,
// and PDFium reads level baselines that part so worse than baselines that
// follow the slant (bench_skewed_layer: the 510-point lines of its letter
// part by about 1.1 at 3.5 degrees, read whole by both, and by 1.4 at 4).
constexpr double kMaxParting = 1.25;

// Whether every line of `layer` keeps its baselines near enough to level in
// the slanted forms.
bool slantedFormsHold(const TextLayer& layer, const Matrix& m, const Matrix& place, const LayerFonts& fonts) {
  for (const Line& line : layer.lines) {
    Shown shown;
    const std::vector<Placed> placed = placedWords(line, shown);
    if (Forms(line, m, place, fonts, placed).parting() > kMaxParting) return false;
  }
  return true;
}

std::string lineContent(const Line& line, const Matrix& m, const Matrix& place, const LayerFonts& fonts) {
  Shown shown;
  std::vector<Placed> placed = placedWords(line, shown);
  const double ux = std::hypot(m.a, m.b);
  std::vector<double> gaps;
  for (std::size_t k = 1; k < placed.size(); ++k) {
    if (placed[k].box.x0 > placed[k - 1].box.x1) gaps.push_back((placed[k].box.x0 - placed[k - 1].box.x1) * ux);
  }
  const LineSize size = lineSize((line.box.y1 - line.box.y0) * std::hypot(m.c, m.d), gaps, shown.rightToLeft);
  const Forms forms(line, m, place, fonts, placed);
  std::string ops;
  for (std::size_t k = 0; k < placed.size(); ++k) {
    // A blank filling the gap to the next word holds the word break in
    // Poppler and PDFium however narrow the gap is.
    if (k > 0 && placed[k].box.x0 > placed[k - 1].box.x1) {
      const Box gap{placed[k - 1].box.x1, line.box.y0, placed[k].box.x0, line.box.y1};
      ops += textObject(u" ", gap, line, size, m, place, forms.at(gap.x0));
    }
    ops += textObject(placed[k].codes, placed[k].box, line, size, m, place, forms.at(placed[k].box.x0));
  }
  return ops;
}

// The bidirectional algorithm run backwards over the shown text, as readers
// do: its logical text, the paragraph's direction taken from its first
// strong character.
std::u16string logicalText(const std::u16string& shown) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, BidiDeleter> bidi(ubidi_openSized(static_cast<int32_t>(shown.size()), 0, &err));
  if (U_FAILURE(err)) return shown;
  ubidi_setReorderingMode(bidi.get(), UBIDI_REORDER_INVERSE_LIKE_DIRECT);
  ubidi_setPara(bidi.get(), shown.data(), static_cast<int32_t>(shown.size()), UBIDI_DEFAULT_LTR, nullptr, &err);
  std::u16string out(shown.size() * 2 + 8, u'\0');
  int32_t n = 0;
  if (U_SUCCESS(err)) {
    n = ubidi_writeReordered(bidi.get(), out.data(), static_cast<int32_t>(out.size()), UBIDI_REMOVE_BIDI_CONTROLS,
                             &err);
  }
  if (U_FAILURE(err)) return shown;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string utf8(const std::u16string& units) {
  std::string out(units.size() * 3, '\0');
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, units.data(), static_cast<int32_t>(units.size()),
                     0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return "";
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// `m` after the map that takes the straightened copy's pixels back onto the
// image: a turn by `skew` degrees anticlockwise about the image's centre.
// The words are placed by it (see textObject).
Matrix unskewed(const Matrix& m, const TextLayer& layer) {
  if (layer.skew == 0) return m;
  const double t = layer.skew * std::numbers::pi / 180, cs = std::cos(t), sn = std::sin(t);
  const double cx = layer.width / 2.0, cy = layer.height / 2.0;
  // (x, y) of the copy goes to (cs x + sn y + ex, -sn x + cs y + ey) of the image.
  const Matrix r{cs, -sn, sn, cs, cx - cs * cx - sn * cy, cy + sn * cx - cs * cy};
  return {m.a * r.a + m.c * r.b, m.b * r.a + m.d * r.b,       m.a * r.c + m.c * r.d,
          m.b * r.c + m.d * r.d, m.a * r.e + m.c * r.f + m.e, m.b * r.e + m.d * r.f + m.f};
}

}  // namespace

std::string readingText(const Line& line) {
  Shown shown;
  std::u16string text;
  for (const Placed& p : placedWords(line, shown)) {
    if (!text.empty()) text.push_back(u' ');
    text += p.codes;
  }
  return utf8(logicalText(text));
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

int slantAscentUnits(int v) { return static_cast<int>(std::lround(1024 * (0.02 + 0.96 * v / (kSlantFonts - 1)))); }

std::string layerContent(const TextLayer& layer, const Matrix& toPage, const LayerFonts& fonts) {
  const Matrix m = unskewed(toPage, layer);
  LayerFonts font = fonts;
  if (!font.slanted.empty() && !slantedFormsHold(layer, toPage, m, font)) font.slanted.clear();
  std::string ops;
  for (const Line& line : layer.lines) {
    if (line.box.y1 > line.box.y0) ops += lineContent(line, toPage, m, font);
  }
  if (ops.empty()) return "";
  return "q\n3 Tr\n" + ops + "Q\n";
}

}  // namespace zimbrel::pdf
