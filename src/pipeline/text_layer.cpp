// Tesseract's word table turned into the words of the PDF's text layer.
#include "pipeline/text_layer.h"

#include <map>

namespace zimbrel::pipeline {
namespace {

// The box of a row as the PDF takes it; false for an empty box.
bool box(const std::optional<arabic_digits::WordBox>& w, pdf::Box& b) {
  if (!w || w->width <= 0 || w->height <= 0) return false;
  const auto left = static_cast<double>(w->left);
  const auto top = static_cast<double>(w->top);
  b = {left, top, left + static_cast<double>(w->width), top + static_cast<double>(w->height)};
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
  bool inLine = false;
  arabic_digits::WordTableReader rows(table);
  arabic_digits::WordRow row;
  while (rows.next(row)) {
    pdf::Box b;
    if (row.level == arabic_digits::kPageLevel && box(row.box, b)) {
      layer.width = static_cast<int>(b.x1);
      layer.height = static_cast<int>(b.y1);
    } else if (row.level == arabic_digits::kLineLevel) {
      inLine = box(row.box, b);
      if (inLine) layer.lines.push_back({b, {}});
    } else if (row.level == arabic_digits::kWordLevel) {
      if (!inLine || !box(row.box, b)) continue;
      auto r = replaced.find(row.word);
      std::string text(row.text);
      if (r != replaced.end()) text = reviewed(std::move(text), *r->second);
      if (blank(text)) continue;
      layer.lines.back().words.push_back({std::move(text), b});
    }
  }
  return layer;
}

}  // namespace zimbrel::pipeline
