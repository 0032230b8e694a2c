// Tesseract's word table turned into the words of the PDF's text layer.
#include "pipeline/text_layer.h"

#include <map>

#include "base/text.h"

namespace zimbrel::pipeline {
namespace {

constexpr std::size_t kFields = 12;

bool number(std::string_view s, double& out) {
  std::optional<int64_t> v = parseWholeNumber(s);
  if (v) out = static_cast<double>(*v);
  return v.has_value();
}

bool box(const std::vector<std::string_view>& f, pdf::Box& b) {
  double left, top, width, height;
  if (!number(f[6], left) || !number(f[7], top) || !number(f[8], width) || !number(f[9], height)) return false;
  if (width <= 0 || height <= 0) return false;
  b = {left, top, left + width, top + height};
  return true;
}

// The word with the review's reading in place of the part it replaced (the
// number without the punctuation around it), or of the whole word when that
// part is not found as it is.
std::string reviewed(std::string word, const arabic_digits::ReviewChange& c) {
  std::size_t at = c.Old.empty() ? std::string::npos : word.find(c.Old);
  if (at == std::string::npos) return c.New;
  return word.replace(at, c.Old.size(), c.New);
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

}  // namespace

pdf::TextLayer layerFromTable(std::string_view table, const std::vector<arabic_digits::ReviewChange>& changes) {
  std::map<int64_t, const arabic_digits::ReviewChange*> replaced;
  for (const auto& c : changes) {
    if (c.Word >= 0) replaced[c.Word] = &c;
  }
  pdf::TextLayer layer;
  int64_t row = 0;
  bool inLine = false;
  while (!table.empty()) {
    std::size_t nl = table.find('\n');
    std::string_view line = table.substr(0, nl);
    table = nl == std::string_view::npos ? std::string_view() : table.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> f = splitTabs(line, kFields);
    if (f.size() != kFields) continue;
    pdf::Box b;
    if (f[0] == "1" && box(f, b)) {
      layer.width = static_cast<int>(b.x1);
      layer.height = static_cast<int>(b.y1);
    } else if (f[0] == "4") {
      inLine = box(f, b);
      if (inLine) layer.lines.push_back({b, {}});
    } else if (f[0] == "5") {
      const int64_t index = row++;
      if (!inLine || !box(f, b)) continue;
      auto r = replaced.find(index);
      std::string text(f[11]);
      if (r != replaced.end()) text = reviewed(std::move(text), *r->second);
      if (blank(text)) continue;
      layer.lines.back().words.push_back({std::move(text), b});
    }
  }
  return layer;
}

}  // namespace zimbrel::pipeline
