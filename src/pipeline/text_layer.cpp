// Tesseract's word table turned into the words of the PDF's text layer.
#include "pipeline/text_layer.h"

#include <cstdlib>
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

std::vector<TableLine> tableLines(std::string_view table, const std::vector<arabic_digits::ReviewChange>& changes,
                                  pdf::TextLayer* page) {
  std::map<int64_t, const arabic_digits::ReviewChange*> replaced;
  for (const auto& c : changes) {
    if (c.Word >= 0) replaced[c.Word] = &c;
  }
  std::vector<TableLine> lines;
  bool inLine = false;
  arabic_digits::WordTableReader rows(table);
  arabic_digits::WordRow row;
  while (rows.next(row)) {
    pdf::Box b;
    if (row.level == arabic_digits::kPageLevel && box(row.box, b)) {
      if (page) page->width = static_cast<int>(b.x1);
      if (page) page->height = static_cast<int>(b.y1);
    } else if (row.level == arabic_digits::kLineLevel) {
      inLine = box(row.box, b);
      if (inLine) lines.push_back({std::string(row.block) + ":" + std::string(row.paragraph), {b, {}}});
    } else if (row.level == arabic_digits::kWordLevel) {
      if (!inLine || !box(row.box, b)) continue;
      auto r = replaced.find(row.word);
      std::string text(row.text);
      if (r != replaced.end()) text = reviewed(std::move(text), *r->second);
      if (blank(text)) continue;
      lines.back().line.words.push_back({std::move(text), b});
    }
  }
  return lines;
}

pdf::TextLayer layerFromTable(std::string_view table, const std::vector<arabic_digits::ReviewChange>& changes) {
  pdf::TextLayer layer;
  for (TableLine& l : tableLines(table, changes, &layer)) layer.lines.push_back(std::move(l.line));
  return layer;
}

double meanConfidence(std::string_view table) {
  double sum = 0;
  int64_t count = 0;
  while (!table.empty()) {
    const std::size_t nl = table.find('\n');
    std::string_view line = table.substr(0, nl);
    table = nl == std::string_view::npos ? std::string_view() : table.substr(nl + 1);
    // level, page, block, paragraph, line, word, left, top, width, height, conf, text
    std::vector<std::string_view> cells;
    for (std::size_t at = 0; cells.size() < 12;) {
      const std::size_t tab = line.find('\t', at);
      cells.push_back(line.substr(at, tab - at));
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    if (cells.size() != 12 || cells[0] != "5" || blank(cells[11])) continue;
    const std::string conf(cells[10]);
    char* end = nullptr;
    const double c = std::strtod(conf.c_str(), &end);
    if (end == conf.c_str() || !(c >= 0 && c <= 100)) continue;
    // Tesseract also reads the lines of a page lying on its side, as
    // columns of words taller than wide: such a reading does not count.
    const double width = std::strtod(std::string(cells[8]).c_str(), nullptr);
    const double height = std::strtod(std::string(cells[9]).c_str(), nullptr);
    sum += cells[11].size() >= 3 && height > width ? 0 : c;
    ++count;
  }
  return count == 0 ? 0 : sum / static_cast<double>(count);
}

}  // namespace zimbrel::pipeline
