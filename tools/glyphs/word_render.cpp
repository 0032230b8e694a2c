/*
 * Draws glyph bitmaps in dark ink on an 8-bit grey page, reports the ink box of what was drawn,
 * and damages the finished image as a scan or a camera would. Text comes in either as code points
 * in visual order, rendered one by one, or as glyphs already shaped from runs in two faces; both
 * ways end in the same blending step. The turn and the warp fetch each target pixel from the
 * source image, while their box functions push boxes the opposite way, so image and boxes must be
 * given the same angle, warp and size. Leptonica serves only for JPEG and PNG coding.
 */
#include "word_render.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include <leptonica/allheaders.h>
#include <unicode/utf8.h>

#include "glyph_table_gen.h"

namespace zimbrel::glyphs {
namespace {

// Levels below this count as ink when a box is grown. Black ink on white gives 255 - coverage, so
// a coverage of 96 (level 159) counts and 95 (level 160) does not.
constexpr uint8_t kInkLevel = 160;

struct PixDeleter {
  // pixDestroy takes the address of a pointer and nulls it; here that is the parameter's own copy.
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

PixPtr toPix(const GreyImage& image) {
  PixPtr pix(pixCreate(image.width, image.height, 8));
  if (!pix) return nullptr;
  for (int y = 0; y < image.height; ++y) {
    // Leptonica pads each row to whole 32-bit words, so rows are found by words per line and not
    // by width. SET_DATA_BYTE takes care of the byte order inside a word.
    l_uint32* line = pixGetData(pix.get()) + static_cast<std::size_t>(y) * pixGetWpl(pix.get());
    for (int x = 0; x < image.width; ++x) SET_DATA_BYTE(line, x, image.at(x, y));
  }
  return pix;
}

}  // namespace

std::vector<uint32_t> codePoints(std::string_view text) {
  std::vector<uint32_t> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c = 0;
    // U8_NEXT moves i past the sequence it reads, which is why the loop has no step of its own. It
    // gives a negative value for malformed bytes, and these become U+FFFD.
    U8_NEXT(s, i, n, c);
    out.push_back(c < 0 ? 0xFFFD : static_cast<uint32_t>(c));
  }
  return out;
}

PageCanvas::PageCanvas(int width, int height) {
  image_.width = width;
  image_.height = height;
  image_.pixels.assign(static_cast<std::size_t>(width) * height, 255);
}

// Adds up the same steps by which draw() moves its pen, tracking after the last glyph included, so
// a caller can subtract the result from a right edge to find where to start. Fails on the first
// glyph that cannot be rendered.
Result<int> PageCanvas::advance(const FontFace& face, int emPixels, const std::vector<uint32_t>& visual,
                                int tracking) const {
  int total = 0;
  for (uint32_t c : visual) {
    Result<GlyphBitmap> g = face.render(c, emPixels);
    if (!g.ok()) return g.error();
    total += g.value().advance + tracking;
  }
  return total;
}

namespace {

// Blends one glyph's coverage into `image` with the pen at (pen, baseline),
// growing `box` by the pixels that became ink.
void blendGlyph(GreyImage& image, const GlyphBitmap& g, int pen, int baseline, uint8_t ink, Box& box) {
  for (int y = 0; y < g.height; ++y) {
    for (int gx = 0; gx < g.width; ++gx) {
      const int px = pen + g.left + gx;
      const int py = baseline - g.top + y;
      if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
      const int cover = g.coverage[static_cast<std::size_t>(y) * g.width + gx];
      // Coverage blends the ink level over what is already there.
      uint8_t& p = image.pixels[static_cast<std::size_t>(py) * image.width + px];
      const int level = (p * (255 - cover) + ink * cover + 127) / 255;
      // Taking the darker level keeps overlapping glyphs from lightening each other: ink 100 over
      // a pixel already at 0 leaves 0.
      p = static_cast<uint8_t>(std::min<int>(p, level));
      if (p < kInkLevel) {
        box.x0 = std::min(box.x0, px);
        box.y0 = std::min(box.y0, py);
        box.x1 = std::max(box.x1, px + 1);
        box.y1 = std::max(box.y1, py + 1);
      }
    }
  }
}

}  // namespace

Result<Box> PageCanvas::draw(const FontFace& face, int emPixels, const std::vector<uint32_t>& visual, int x,
                             int baseline, int tracking, uint8_t ink) {
  // The box starts inside out (left edge at the width, right edge at 0), so the first ink pixel
  // sets all four edges, and a box that met no ink stays empty().
  Box box{image_.width, image_.height, 0, 0};
  int pen = x;
  for (uint32_t c : visual) {
    Result<GlyphBitmap> drawn = face.render(c, emPixels);
    // Glyphs blended before the failing one stay on the page.
    if (!drawn.ok()) return drawn.error();
    blendGlyph(image_, drawn.value(), pen, baseline, ink, box);
    pen += drawn.value().advance + tracking;
  }
  return box;
}

// Unlike draw() this cannot fail, since the bitmaps are already rendered. The pen moves by each
// glyph's own advance, the sum advanceOf() returns, so x can be worked out beforehand for
// right-aligned words.
Box PageCanvas::drawPlaced(const std::vector<PlacedGlyph>& glyphs, int x, int baseline, uint8_t ink) {
  Box box{image_.width, image_.height, 0, 0};
  int pen = x;
  for (const PlacedGlyph& g : glyphs) {
    blendGlyph(image_, g, pen, baseline, ink, box);
    pen += g.advance;
  }
  return box;
}

Result<std::vector<DrawnToken>> drawArabicLine(PageCanvas& page, const FontFace& face, int emPixels,
                                               const std::vector<std::string>& words, int right, int baseline,
                                               int gap) {
  std::vector<DrawnToken> drawn;
  for (const std::string& w : words) {
    std::vector<uint32_t> visual = shapeArabic(codePoints(w));
    Result<int> width = page.advance(face, emPixels, visual);
    if (!width.ok()) return width.error();
    // Drawing runs left to right, so the word starts its own width before the right edge. With
    // right = 2000, a width of 300 and a gap of 15, it starts at 1700 and the next word ends at
    // 1685.
    Result<Box> ink = page.draw(face, emPixels, visual, right - width.value(), baseline);
    if (!ink.ok()) return ink.error();
    drawn.push_back({w, ink.value()});
    right -= width.value() + gap;
  }
  return drawn;
}

bool holdsArabicLetter(std::string_view text) {
  for (uint32_t c : codePoints(text)) {
    // Arabic-Indic digits start at U+0660, outside this range, so a number or a date made of them
    // alone is not treated as right-to-left.
    if (c >= 0x0621 && c <= 0x064A) return true;
  }
  return false;
}

Result<std::vector<PlacedGlyph>> shapeMixedWord(const FontFace& arabic, const FontFace& latin, std::string_view text,
                                                int emPixels) {
  const bool rightToLeft = holdsArabicLetter(text);
  struct Run {
    bool arabicFace;
    std::string text;
  };
  std::vector<Run> runs;
  for (uint32_t c : codePoints(text)) {
    // Latin letters, accented ones up to U+017F included, are sorted out before the Arabic face is
    // asked, so they go to the Latin face even when the Arabic one covers them too.
    const bool latinLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x17F);
    const bool arabicFace = !latinLetter && arabic.covers(c);
    // A new run starts only where the face changes, so neighbours in one face are shaped together
    // and Arabic letters can join.
    if (runs.empty() || runs.back().arabicFace != arabicFace) runs.push_back({arabicFace, ""});
    runs.back().text += utf8(c);
  }
  // The runs were gathered in logical order but the pen moves left to right, so in a right-to-left
  // word the last run has to come first.
  if (rightToLeft) std::reverse(runs.begin(), runs.end());
  std::vector<PlacedGlyph> out;
  for (const Run& run : runs) {
    auto shaped = (run.arabicFace ? arabic : latin).shape(run.text, emPixels, rightToLeft);
    if (!shaped.ok()) return shaped.error();
    for (PlacedGlyph& g : shaped.value()) out.push_back(std::move(g));
  }
  return out;
}

int advanceOf(const std::vector<PlacedGlyph>& glyphs) {
  int w = 0;
  for (const PlacedGlyph& g : glyphs) w += g.advance;
  return w;
}

Result<DrawnWord> drawWord(const FontFace& face, int emPixels, const std::vector<uint32_t>& visual, int margin, int pad,
                           int tracking) {
  // Measuring touches no pixels, so the smallest canvas will do.
  PageCanvas sizing(1, 1);
  Result<int> width = sizing.advance(face, emPixels, visual, tracking);
  if (!width.ok()) return width.error();
  // Half an em is added on each side for glyphs that reach beyond their pen positions, and the
  // baseline leaves one and a half em above it and half an em below. For an em of 40, a margin of
  // 12 and a width of 100, the canvas is 164 by 104 with the pen starting at (32, 72).
  const int w = width.value() + 2 * margin + emPixels;
  const int h = 2 * emPixels + 2 * margin;
  PageCanvas canvas(w, h);
  Result<Box> ink = canvas.draw(face, emPixels, visual, margin + emPixels / 2, margin + emPixels * 3 / 2, tracking);
  if (!ink.ok()) return ink.error();
  // Tested before padding, because the padding would move the edges of the inside-out box. A word
  // of blanks alone ends here.
  if (ink.value().empty()) return Error::fail(ErrorCode::kOther, "word draws no ink");
  Box b = ink.value();
  b.x0 = std::max(0, b.x0 - pad);
  b.y0 = std::max(0, b.y0 - pad);
  b.x1 = std::min(w, b.x1 + pad);
  b.y1 = std::min(h, b.y1 + pad);
  return DrawnWord{std::move(canvas.image()), b};
}

GreyImage blurred(const GreyImage& image, int radius) {
  if (radius <= 0) return image;
  GreyImage out = image;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      int sum = 0;
      int n = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          const int sx = x + dx;
          const int sy = y + dy;
          // Neighbours outside the image are left out of both sum and count, so a corner at radius
          // 1 averages 4 pixels and the borders get no false dark or light rim.
          if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) continue;
          sum += image.at(sx, sy);
          ++n;
        }
      }
      out.pixels[static_cast<std::size_t>(y) * image.width + x] = static_cast<uint8_t>((sum + n / 2) / n);
    }
  }
  return out;
}

void addNoise(GreyImage& image, int amplitude, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(-amplitude, amplitude);
  // Without the clamp 250 + 8 would wrap round to 2. White paper can only get darker. The
  // amplitude must not be negative, as the distribution needs its lower bound first.
  for (uint8_t& p : image.pixels) p = static_cast<uint8_t>(std::clamp(p + dist(rng), 0, 255));
}

Result<GreyImage> jpegRoundTrip(const GreyImage& image, int quality) {
  PixPtr pix = toPix(image);
  if (!pix) return Error::fail(ErrorCode::kOther, "cannot make image");
  l_uint8* bytes = nullptr;
  size_t size = 0;
  if (pixWriteMemJpeg(&bytes, &size, pix.get(), quality, 0) != 0) return Error::fail(ErrorCode::kOther, "JPEG encoding failed");
  PixPtr back(pixReadMem(bytes, size));
  // Leptonica allocated the buffer; it is freed before the check so that a failed decode releases
  // it too.
  lept_free(bytes);
  if (!back) return Error::fail(ErrorCode::kOther, "JPEG decoding failed");
  return arabic_digits::greyFromPix(back.get());
}

namespace {

// The level at (sx, sy) between four pixels, white outside the image.
double bilinear(const GreyImage& image, double sx, double sy) {
  // Floor and not a plain cast, which rounds towards zero: -0.5 must give pixel -1 with a fraction
  // of 0.5, so that the edge blends into the white outside.
  const int ix = static_cast<int>(std::floor(sx));
  const int iy = static_cast<int>(std::floor(sy));
  const double fx = sx - ix;
  const double fy = sy - iy;
  auto level = [&](int px, int py) -> double {
    if (px < 0 || py < 0 || px >= image.width || py >= image.height) return 255.0;
    return image.at(px, py);
  };
  return (1 - fy) * ((1 - fx) * level(ix, iy) + fx * level(ix + 1, iy)) +
         fy * ((1 - fx) * level(ix, iy + 1) + fx * level(ix + 1, iy + 1));
}

}  // namespace

GreyImage rotated(const GreyImage& image, double radians) {
  GreyImage out = image;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double cx = image.width / 2.0;
  const double cy = image.height / 2.0;
  // Walking over the target pixels and looking up their sources leaves no holes, which pushing
  // source pixels forward would.
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The source of this pixel: the inverse turn (y runs down the page).
      const double dx = x - cx;
      const double dy = y - cy;
      const double v = bilinear(image, cx + c * dx - s * dy, cy + s * dx + c * dy);
      out.pixels[static_cast<std::size_t>(y) * image.width + x] = static_cast<uint8_t>(std::lround(v));
    }
  }
  return out;
}

// Pass only boxes that hold ink: the corners are taken in any order, so an inside-out empty box
// would come back as a real one. A box turned wholly off the image comes back empty.
Box rotatedBox(const Box& box, int width, int height, double radians) {
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double cx = width / 2.0;
  const double cy = height / 2.0;
  double x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (double px : {double(box.x0), double(box.x1)}) {
    for (double py : {double(box.y0), double(box.y1)}) {
      // The forward turn, the inverse of the one rotated() samples with.
      const double dx = px - cx;
      const double dy = py - cy;
      const double tx = cx + c * dx + s * dy;
      const double ty = cy - s * dx + c * dy;
      x0 = std::min(x0, tx);
      y0 = std::min(y0, ty);
      x1 = std::max(x1, tx);
      y1 = std::max(y1, ty);
    }
  }
  // Rounded outwards so that no ink is cut off: a right edge at 812.1 becomes 813.
  return {std::max(0, static_cast<int>(std::floor(x0))), std::max(0, static_cast<int>(std::floor(y0))),
          std::min(width, static_cast<int>(std::ceil(x1))), std::min(height, static_cast<int>(std::ceil(y1)))};
}

namespace {

// The warp's forward map on an image of one size.
class WarpMap {
 public:
  WarpMap(const Warp& w, int width, int height)
      : c_(std::cos(w.radians)),
        s_(std::sin(w.radians)),
        cx_(width / 2.0),
        cy_(height / 2.0),
        kx_(w.keystoneX),
        ky_(w.keystoneY),
        width_(width),
        height_(height) {}

  void apply(double& x, double& y) const {
    const double dx = x - cx_;
    const double dy = y - cy_;
    const double tx = c_ * dx + s_ * dy;
    const double ty = -s_ * dx + c_ * dy;
    // Both pulls use the turned coordinates from before either pull. On a height of 1000 with
    // keystoneX 0.02, a row 500 below the centre is stretched by 1.01 and one 500 above it shrunk
    // to 0.99, 2 percent from top to bottom.
    x = cx_ + tx * (1 + kx_ * ty / height_);
    y = cy_ + ty * (1 + ky_ * tx / width_);
  }

 private:
  double c_, s_, cx_, cy_, kx_, ky_, width_, height_;
};
}  // namespace

GreyImage warped(const GreyImage& image, const Warp& warp) {
  GreyImage out = image;
  const WarpMap map(warp, image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The source of this pixel: the forward map inverted by a few fixed-point
      // steps, which converge at once for a warp this slight.
      double sx = x, sy = y;
      // Each step maps the guess forward and shifts it by the miss. For a turn of 0.01 radian
      // alone, a point 1000 pixels from the centre starts about 10 pixels off, then 0.1, then
      // 0.001. A turn beyond 60 degrees would grow the miss instead.
      for (int k = 0; k < 4; ++k) {
        double fx = sx, fy = sy;
        map.apply(fx, fy);
        sx += x - fx;
        sy += y - fy;
      }
      out.pixels[static_cast<std::size_t>(y) * image.width + x] =
          static_cast<uint8_t>(std::lround(bilinear(image, sx, sy)));
    }
  }
  return out;
}

Box warpedBox(const Box& box, int width, int height, const Warp& warp) {
  const WarpMap map(warp, width, height);
  double x0 = width, y0 = height, x1 = 0, y1 = 0;
  // Corners and edge middles: the warp bends edges a little.
  for (double u : {0.0, 0.5, 1.0}) {
    for (double v : {0.0, 0.5, 1.0}) {
      double x = box.x0 + u * (box.x1 - box.x0);
      double y = box.y0 + v * (box.y1 - box.y0);
      map.apply(x, y);
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  return {std::max(0, static_cast<int>(std::floor(x0))), std::max(0, static_cast<int>(std::floor(y0))),
          std::min(width, static_cast<int>(std::ceil(x1))), std::min(height, static_cast<int>(std::ceil(y1)))};
}

void unevenLight(GreyImage& image, int inkLevel, double drop, double spotX, double spotY) {
  const double sx = spotX * image.width;
  const double sy = spotY * image.height;
  // Distance from the spot to the farthest corner, so the ratio below stays within 0 to 1 and the
  // full drop is reached only there.
  const double reach = std::hypot(std::max(sx, image.width - sx), std::max(sy, image.height - sy));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint8_t& p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      const double d = std::hypot(x - sx, y - sy) / reach;
      const double lifted = inkLevel + p * (255.0 - inkLevel) / 255.0;
      // The square keeps the light nearly even around the spot: halfway out only a quarter of the
      // drop applies. With inkLevel 40 and drop 0.3, black becomes 37 there and white 236. An
      // inkLevel of 0 to 255 and a drop of 0 to 1 keep the result within a byte.
      p = static_cast<uint8_t>(std::lround(lifted * (1 - drop * d * d)));
    }
  }
}

GreyImage softBlurred(const GreyImage& image) {
  GreyImage out = image;
  // The outermost rows and columns lack neighbours and keep their levels, so an image under 3
  // pixels wide or high comes back unchanged.
  for (int y = 1; y + 1 < image.height; ++y) {
    for (int x = 1; x + 1 < image.width; ++x) {
      const int sum = 4 * image.at(x, y) +
                      2 * (image.at(x - 1, y) + image.at(x + 1, y) + image.at(x, y - 1) + image.at(x, y + 1)) +
                      image.at(x - 1, y - 1) + image.at(x + 1, y - 1) + image.at(x - 1, y + 1) + image.at(x + 1, y + 1);
      // The weights add up to 16, and the 8 rounds to the nearest level. A lone black pixel on
      // white becomes 191.
      out.pixels[static_cast<std::size_t>(y) * image.width + x] = static_cast<uint8_t>((sum + 8) / 16);
    }
  }
  return out;
}

Error writePng(const GreyImage& image, const std::string& path) {
  PixPtr pix = toPix(image);
  if (!pix || pixWrite(path.c_str(), pix.get(), IFF_PNG) != 0) return Error::fail(ErrorCode::kOther, "cannot write " + path);
  return Error();
}

Error writeJpeg(const GreyImage& image, const std::string& path, int quality) {
  PixPtr pix = toPix(image);
  if (!pix || pixWriteJpeg(path.c_str(), pix.get(), quality, 0) != 0) return Error::fail(ErrorCode::kOther, "cannot write " + path);
  return Error();
}

}  // namespace zimbrel::glyphs
