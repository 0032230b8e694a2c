// Growing a number's box over the ink the engine left out of it. The walk
// looks only at a band of rows around the box and at the columns next to it,
// so it costs a few hundred pixels per word; the reading of the grown box is
// left to the matcher, which refuses it unless every glyph in it is a digit.
#include "arabic_digits/number_box.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zimbrel::arabic_digits {
namespace {

constexpr int kMaxBoxWidth = 1200;
constexpr int kMaxBoxHeight = 300;
// The ink level of the matcher's first threshold and of its whole-word test.
constexpr uint8_t kInkBelow = 129;
// A word's space: the whole-word test refuses ink within a quarter of the
// box height beside the box, and the glyphs of one number stand 5% to 15% of
// it apart in the six faces.
constexpr int kGapShare = 25;  // percent of the box height
// The rows a digit of the same number may reach beyond the box: the
// engine's boxes of numbers end at the digits' ink, and the tallest digit
// stands no more than a tenth above or below another one of its line.
constexpr int kBandShare = 20;  // percent of the box height
// The engine's boxes end at the ink: a word held by a grown box stands
// inside it but for a pixel or two of rounding.
constexpr int kInsideSlack = 2;
// Fewer ink pixels than this are noise, neither a glyph nor a zero's dot.
constexpr int kMinGlyphPixels = 4;

// The band of rows a grown box may take, and the ink in it column by column.
class Band {
 public:
  Band(const GreyImage& image, const PixelBox& box) : image_(image) {
    const int h = box.y1 - box.y0;
    const int reach = h * kBandShare / 100;
    top_ = std::max(0, box.y0 - reach);
    bottom_ = std::min(image.height, box.y1 + reach);
  }

  // The ink pixels of column x in the band, and the rows they span.
  struct Column {
    int pixels = 0;
    int top = 0;
    int bottom = 0;
  };
  Column column(int x) const {
    Column c{0, bottom_, top_};
    for (int y = top_; y < bottom_; ++y) {
      if (image_.at(x, y) >= kInkBelow) continue;
      ++c.pixels;
      c.top = std::min(c.top, y);
      c.bottom = std::max(c.bottom, y + 1);
    }
    return c;
  }

  int top() const { return top_; }
  int bottom() const { return bottom_; }

 private:
  const GreyImage& image_;
  int top_ = 0;
  int bottom_ = 0;
};

// The glyph run that starts at column `from` and goes on in direction `step`
// (+1 right, -1 left) over inked columns: its far end (exclusive) and rows.
struct Run {
  int end = 0;
  int pixels = 0;
  int top = 0;
  int bottom = 0;
};

Run runFrom(const Band& band, const GreyImage& image, int from, int step) {
  Run r{from, 0, band.bottom(), band.top()};
  for (int x = from; x >= 0 && x < image.width; x += step) {
    const Band::Column c = band.column(x);
    if (c.pixels == 0) break;
    r.pixels += c.pixels;
    r.top = std::min(r.top, c.top);
    r.bottom = std::max(r.bottom, c.bottom);
    r.end = x + step;
  }
  return r;
}

// The outer edge (exclusive on the right, inclusive on the left) of the ink
// that goes on from `edge` in direction `step`, widening `rows`; false when
// what goes on is no part of a number.
bool growSide(const Band& band, const GreyImage& image, int& edge, int step, int maxGap, Growth reach, PixelBox& rows) {
  // `edge` is the first column outside the box on the right, or the box's
  // first column on the left; columns are looked at from `at`.
  int at = step > 0 ? edge : edge - 1;
  for (int glyphs = 0, gap = 0;;) {
    while (at >= 0 && at < image.width && gap <= maxGap && band.column(at).pixels == 0) {
      at += step;
      ++gap;
    }
    if (at < 0 || at >= image.width || gap > maxGap) return true;
    const Run run = runFrom(band, image, at, step);
    if (run.pixels < kMinGlyphPixels) {
      // Noise counts as blank: the walk goes on past it.
      gap += (run.end - at) * step;
      at = run.end;
      continue;
    }
    if (reach == Growth::cutStrokes && gap > 0) return true;
    if (run.top <= band.top() || run.bottom >= band.bottom()) return false;
    if (++glyphs > kGrowMaxGlyphs) return false;
    rows.y0 = std::min(rows.y0, run.top);
    rows.y1 = std::max(rows.y1, run.bottom);
    edge = step > 0 ? run.end : run.end + 1;
    at = run.end;
    gap = 0;
  }
}

// A box of at least one pixel inside a well-formed image.
bool insideImage(const GreyImage& image, const PixelBox& box) {
  return box.x0 >= 0 && box.y0 >= 0 && box.x1 <= image.width && box.y1 <= image.height && box.x0 < box.x1 &&
         box.y0 < box.y1 &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

// The nearest glyph run beside the box in direction `step`, noise aside,
// and the columns from the box's side to it (noise counted as blank);
// `found` is false when none starts within `reach`.
struct Nearest {
  bool found = false;
  int blank = 0;
  Run run;
};

Nearest nearestGlyph(const Band& band, const GreyImage& image, const PixelBox& box, int step, int reach) {
  Nearest n;
  int at = step > 0 ? box.x1 : box.x0 - 1;
  while (n.blank < reach && at >= 0 && at < image.width) {
    if (band.column(at).pixels == 0) {
      ++n.blank;
      at += step;
      continue;
    }
    n.run = runFrom(band, image, at, step);
    if (n.run.pixels >= kMinGlyphPixels) {
      n.found = true;
      return n;
    }
    n.blank += (n.run.end - at) * step;
    at = n.run.end;
  }
  return n;
}

}  // namespace

std::optional<PixelBox> grownNumberBox(const GreyImage& image, const PixelBox& box, Growth reach) {
  if (!insideImage(image, box)) return std::nullopt;
  const int h = box.y1 - box.y0;
  const Band band(image, box);
  const int maxGap = std::max(1, h * kGapShare / 100);
  PixelBox grown = box;
  if (!growSide(band, image, grown.x1, 1, maxGap, reach, grown) ||
      !growSide(band, image, grown.x0, -1, maxGap, reach, grown)) {
    return std::nullopt;
  }
  if (grown == box || grown.x1 - grown.x0 > kMaxBoxWidth || grown.y1 - grown.y0 > kMaxBoxHeight) return std::nullopt;
  return grown;
}

bool inkBesideHeldBy(const GreyImage& image, const PixelBox& box, int reach, const std::vector<PixelBox>& words) {
  if (!insideImage(image, box)) return false;
  auto held = [&](int x) {
    for (const PixelBox& w : words) {
      if (x >= w.x0 && x < w.x1 && std::max(w.y0, box.y0) < std::min(w.y1, box.y1)) return true;
    }
    return false;
  };
  auto inked = [&](int x) {
    for (int y = std::max(0, box.y0); y < std::min(image.height, box.y1); ++y) {
      if (image.at(x, y) < kInkBelow) return true;
    }
    return false;
  };
  for (int k = 1; k <= reach; ++k) {
    for (int x : {box.x0 - k, box.x1 - 1 + k}) {
      if (x >= 0 && x < image.width && inked(x) && !held(x)) return false;
    }
  }
  return true;
}

bool standsClear(const GreyImage& image, const PixelBox& box, int reach) {
  if (!insideImage(image, box)) return false;
  const Band band(image, box);
  for (int step : {-1, 1}) {
    if (nearestGlyph(band, image, box, step, reach).found) return false;
  }
  return true;
}

bool digitBeside(const GreyImage& image, const PixelBox& box, int reach) {
  if (!insideImage(image, box)) return false;
  const Band band(image, box);
  const int h = box.y1 - box.y0;
  for (int step : {-1, 1}) {
    const Nearest n = nearestGlyph(band, image, box, step, reach);
    if (n.found && n.run.top > band.top() && n.run.bottom < band.bottom() && 2 * (n.run.bottom - n.run.top) >= h) {
      return true;
    }
  }
  return false;
}

bool lettersNearest(const GreyImage& image, const PixelBox& box, int reach) {
  if (!insideImage(image, box)) return false;
  const Band band(image, box);
  for (int step : {-1, 1}) {
    int at = step > 0 ? box.x1 : box.x0 - 1;
    for (int k = 0; k < reach && at >= 0 && at < image.width && band.column(at).pixels == 0; ++k) at += step;
    if (at < 0 || at >= image.width || band.column(at).pixels == 0) continue;
    const Run run = runFrom(band, image, at, step);
    if (run.top > band.top() && run.bottom < band.bottom()) return false;
  }
  return true;
}

namespace {

// The widest run of blank columns between two glyph runs inside the box,
// noise counted as blank.
int widestGapInside(const Band& band, const GreyImage& image, const PixelBox& box) {
  int widest = 0;
  int gap = -1;  // no glyph yet
  for (int x = box.x0; x < box.x1;) {
    if (band.column(x).pixels == 0) {
      if (gap >= 0) ++gap;
      ++x;
      continue;
    }
    const Run run = runFrom(band, image, x, 1);
    if (run.pixels < kMinGlyphPixels) {
      if (gap >= 0) gap += run.end - x;
    } else {
      widest = std::max(widest, gap);
      gap = 0;
    }
    x = run.end;
  }
  return widest;
}

}  // namespace

bool endsAtWordGap(const GreyImage& image, const PixelBox& box, int reach) {
  if (!insideImage(image, box)) return false;
  const Band band(image, box);
  const int inside = widestGapInside(band, image, box);
  for (int step : {-1, 1}) {
    const Nearest n = nearestGlyph(band, image, box, step, reach);
    if (!n.found) continue;
    // A margin inside the box's side is a part of the gap.
    int gap = n.blank;
    for (int x = step > 0 ? box.x1 - 1 : box.x0; x >= box.x0 && x < box.x1 && band.column(x).pixels == 0; x -= step) {
      ++gap;
    }
    if (gap < 1 || 10 * gap < kWordGapTenths * inside) return false;
  }
  return true;
}

bool boxesOverlap(const PixelBox& a, const PixelBox& b) {
  return std::max(a.x0, b.x0) < std::min(a.x1, b.x1) && std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
}

std::optional<HeldWords> wordsInGrownBox(std::size_t self, const PixelBox& grown, const std::vector<NearWord>& near) {
  HeldWords held{self, self};
  for (const NearWord& w : near) {
    if (w.index == self) continue;
    if (!w.sameLine || !w.numberPart || w.box.x0 < grown.x0 - kInsideSlack || w.box.x1 > grown.x1 + kInsideSlack) {
      return std::nullopt;
    }
    held.first = std::min(held.first, w.index);
    held.last = std::max(held.last, w.index);
  }
  // No word of the table may stand between two held ones.
  const std::size_t count = held.last - held.first + 1;
  std::size_t others = 0;
  for (const NearWord& w : near) others += w.index != self ? 1 : 0;
  if (others + 1 != count) return std::nullopt;
  return held;
}

}  // namespace zimbrel::arabic_digits
