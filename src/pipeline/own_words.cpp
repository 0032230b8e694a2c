// A page's own words from pdftotext's -bbox output, and the recognised
// words that lie on them.
#include "pipeline/own_words.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace zimbrel::pipeline {
namespace {

// The number in attribute `name` of the tag `tag`, or nothing.
std::optional<double> attribute(std::string_view tag, std::string_view name) {
  // The leading space and the trailing equals sign and quote make the name match whole, not as the
  // end of a longer one.
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  // Without a closing quote the length wraps to a huge number, which substr clamps to the end of
  // the tag.
  const std::string value(tag.substr(at + key.size(), tag.find('"', at + key.size()) - at - key.size()));
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  // strtod also accepts "inf" and "nan", which would spoil the later comparisons and areas.
  if (end == value.c_str() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The tag that starts at `at` ("<word ...>"), without its brackets' content
// beyond the closing one.
std::string_view tagAt(std::string_view xhtml, std::size_t at) {
  const std::size_t close = xhtml.find('>', at);
  return xhtml.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at);
}

struct Point {
  double x = 0, y = 0;
};

// A point of the image Tesseract read, on the rendered page of `width` x
// `height` pixels: the quarter turn undone, then the straightening.
Point renderedPoint(Point p, const pdf::TextLayer& layer, int turn, double width, double height) {
  const double w = layer.width, h = layer.height;
  // The turn was made last, so it is undone first; w and h are the turned image's sides. On a 200
  // x 100 page, (10, 20) turned by 90 lies at (80, 10) in an image 100 wide, and comes back as
  // (10, 100 - 80).
  switch (turn) {
    case 90:
      p = {p.y, w - p.x};
      break;
    case 180:
      p = {w - p.x, h - p.y};
      break;
    case 270:
      p = {h - p.y, p.x};
      break;
    default:
      break;
  }
  if (layer.skew == 0) return p;
  // The rotation is about the page's centre, with y growing downwards: at a skew of 1 degree, a
  // point 100 pixels right of the centre moves up by about 1.7.
  const double t = layer.skew * std::numbers::pi / 180, cx = width / 2, cy = height / 2;
  const double x = p.x - cx, y = p.y - cy;
  return {cx + x * std::cos(t) + y * std::sin(t), cy - x * std::sin(t) + y * std::cos(t)};
}

bool onAny(const std::vector<pdf::Box>& boxes, Point p) {
  return std::any_of(boxes.begin(), boxes.end(),
                     [&](const pdf::Box& b) { return p.x >= b.x0 && p.x <= b.x1 && p.y >= b.y0 && p.y <= b.y1; });
}

}  // namespace

std::optional<OwnWords> parseOwnWords(std::string_view xhtml) {
  const std::size_t pageAt = xhtml.find("<page ");
  if (pageAt == std::string_view::npos) return std::nullopt;
  const std::string_view pageTag = tagAt(xhtml, pageAt);
  std::optional<double> width = attribute(pageTag, "width"), height = attribute(pageTag, "height");
  if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  OwnWords own{*width, *height, {}};
  // The bound is never npos, so a failed search for the next word ends the loop, even when the
  // closing page tag is absent.
  const std::size_t end = std::min(xhtml.find("</page>", pageAt), xhtml.size());
  for (std::size_t at = xhtml.find("<word ", pageAt); at < end; at = xhtml.find("<word ", at + 1)) {
    const std::string_view tag = tagAt(xhtml, at);
    std::optional<double> x0 = attribute(tag, "xMin"), y0 = attribute(tag, "yMin");
    std::optional<double> x1 = attribute(tag, "xMax"), y1 = attribute(tag, "yMax");
    if (x0 && y0 && x1 && y1 && *x1 > *x0 && *y1 > *y0) own.boxes.push_back({*x0, *y0, *x1, *y1});
  }
  return own;
}

double wordCover(const OwnWords& own) {
  double area = 0;
  for (const pdf::Box& b : own.boxes) area += (b.x1 - b.x0) * (b.y1 - b.y0);
  // Overlapping boxes are counted twice, hence the cap. One 240 x 100 box on a 600 x 800 page
  // gives 0.05.
  return std::min(1.0, area / (own.width * own.height));
}

void leaveOutOwnWords(pdf::TextLayer& layer, const OwnWords& own, int turn) {
  if (own.boxes.empty() || layer.width <= 0 || layer.height <= 0) return;
  const bool sideways = turn == 90 || turn == 270;
  // A quarter turn swaps the sides, so the rendered page's size is the layer's with width and
  // height exchanged.
  const double width = sideways ? layer.height : layer.width, height = sideways ? layer.width : layer.height;
  // Points per pixel: 600 points over 1250 pixels give 0.48.
  const double kx = own.width / width, ky = own.height / height;
  for (pdf::Line& line : layer.lines) {
    // Only words are erased; a line that loses them all stays, empty.
    std::erase_if(line.words, [&](const pdf::Word& w) {
      const Point p = renderedPoint({(w.box.x0 + w.box.x1) / 2, (w.box.y0 + w.box.y1) / 2}, layer, turn, width, height);
      return onAny(own.boxes, {p.x * kx, p.y * ky});
    });
  }
}

}  // namespace zimbrel::pipeline
