// Lines, paragraphs and tables of a recognised page from its word table.
#include "pipeline/page_layout.h"

#include <algorithm>

#include "base/text.h"
#include "pipeline/text_layer.h"

namespace zimbrel::pipeline {
namespace {

// A gap between words wider than this many line heights parts two cells: a
// word space is under half a line's height, the gutter of a table column
// several heights wide.
constexpr double kCellGap = 1.2;
// The fewest rows of cells that make a table.
constexpr std::size_t kTableRows = 3;

struct SplitLine {
  std::vector<pdf::Line> cells;  // left to right
};

pdf::Box unite(const pdf::Box& a, const pdf::Box& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

SplitLine cellsOf(const TableLine& l) {
  std::vector<pdf::Word> words = l.line.words;
  std::stable_sort(words.begin(), words.end(), [](const pdf::Word& a, const pdf::Word& b) { return a.box.x0 < b.box.x0; });
  const double gap = kCellGap * (l.line.box.y1 - l.line.box.y0);
  SplitLine split;
  for (pdf::Word& w : words) {
    if (split.cells.empty() || w.box.x0 - split.cells.back().box.x1 > gap) {
      split.cells.push_back({{w.box.x0, l.line.box.y0, w.box.x1, l.line.box.y1}, {}});
    }
    pdf::Line& cell = split.cells.back();
    cell.box = unite(cell.box, w.box);
    cell.words.push_back(std::move(w));
  }
  return split;
}

// Whether `row` continues a table whose last row is `above`: as many cells,
// each standing over the one above it, give or take a line's height (a
// number is often narrower than its column's heading and set to one side).
bool alignsWith(const SplitLine& row, const SplitLine& above) {
  if (row.cells.size() < 2 || row.cells.size() != above.cells.size()) return false;
  for (std::size_t c = 0; c < row.cells.size(); ++c) {
    const pdf::Box& a = row.cells[c].box;
    const pdf::Box& b = above.cells[c].box;
    const double slack = std::max(a.y1 - a.y0, b.y1 - b.y0);
    if (std::max(a.x0, b.x0) >= std::min(a.x1, b.x1) + slack) return false;
  }
  return true;
}

// The number of rows of the table starting at line `i`, 1 when none does.
std::size_t tableRowsAt(const std::vector<SplitLine>& lines, std::size_t i) {
  if (lines[i].cells.size() < 2) return 1;
  std::size_t j = i + 1;
  while (j < lines.size() && alignsWith(lines[j], lines[j - 1])) ++j;
  return j - i >= kTableRows ? j - i : 1;
}

bool bidiMark(int32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The words of the texts, split at white space, without bidirectional
// marks, sorted.
std::vector<std::string> sortedWords(const std::vector<std::string>& texts) {
  std::vector<std::string> words;
  for (const std::string& t : texts) {
    std::string word;
    for (std::size_t i = 0; i <= t.size();) {
      CodePoint cp = i < t.size() ? codePointAt(t, i) : CodePoint{' ', 1};
      if (isWhiteSpace(cp.value)) {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
      } else if (!bidiMark(cp.value)) {
        word.append(t, i, cp.size);
      }
      i += cp.size;
    }
  }
  std::sort(words.begin(), words.end());
  return words;
}

// Whether two boxes share a row of the page: each covers at least half of
// the other's height.
bool sameRow(const pdf::Box& a, const pdf::Box& b) {
  const double shared = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return shared * 2 >= std::min(a.y1 - a.y0, b.y1 - b.y0);
}

// The page's rows: lines that share a row of the page, wherever the table
// puts them (the engine often makes each column of a table a block of its
// own), as one line each, top to bottom; `members` the lines of each.
struct Rows {
  std::vector<TableLine> lines;
  std::vector<std::vector<std::size_t>> members;
};

Rows pageRows(const std::vector<TableLine>& lines) {
  Rows rows;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::size_t r = 0;
    while (r < rows.lines.size() && !sameRow(rows.lines[r].line.box, lines[k].line.box)) ++r;
    if (r == rows.lines.size()) {
      rows.lines.push_back({lines[k].paragraph, {lines[k].line.box, {}}});
      rows.members.emplace_back();
    }
    pdf::Line& row = rows.lines[r].line;
    row.box = unite(row.box, lines[k].line.box);
    row.words.insert(row.words.end(), lines[k].line.words.begin(), lines[k].line.words.end());
    rows.members[r].push_back(k);
  }
  std::vector<std::size_t> order(rows.lines.size());
  for (std::size_t r = 0; r < order.size(); ++r) order[r] = r;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rows.lines[a].line.box.y0 < rows.lines[b].line.box.y0; });
  Rows sorted;
  for (std::size_t r : order) {
    sorted.lines.push_back(std::move(rows.lines[r]));
    sorted.members.push_back(std::move(rows.members[r]));
  }
  return sorted;
}

}  // namespace

DocxPage pageBlocks(std::string_view table, const std::vector<arabic_digits::ReviewChange>& changes,
                    std::string_view pageText) {
  std::vector<TableLine> lines = tableLines(table, changes);
  std::erase_if(lines, [](const TableLine& l) { return l.line.words.empty(); });
  std::vector<std::string> tableWords;
  for (const TableLine& l : lines) {
    for (const pdf::Word& w : l.line.words) tableWords.push_back(w.text);
  }
  if (sortedWords(tableWords) != sortedWords({std::string(pageText)})) return {};
  const Rows rows = pageRows(lines);
  std::vector<SplitLine> split;
  for (const TableLine& r : rows.lines) split.push_back(cellsOf(r));
  // The tables, each put where the first of its lines stands in the table.
  std::vector<bool> inTable(lines.size(), false);
  std::vector<std::vector<std::vector<std::string>>> tableAt(lines.size());
  for (std::size_t i = 0; i < split.size();) {
    const std::size_t count = tableRowsAt(split, i);
    if (count < kTableRows) {
      ++i;
      continue;
    }
    std::size_t anchor = lines.size();
    std::vector<std::vector<std::string>> grid;
    for (std::size_t r = i; r < i + count; ++r) {
      std::vector<std::string> cells;
      for (const pdf::Line& c : split[r].cells) cells.push_back(pdf::readingText(c));
      grid.push_back(std::move(cells));
      for (std::size_t k : rows.members[r]) {
        inTable[k] = true;
        anchor = std::min(anchor, k);
      }
    }
    tableAt[anchor] = std::move(grid);
    i += count;
  }
  DocxPage page;
  DocxBlock text;
  auto flush = [&] {
    if (!text.lines.empty()) page.push_back(std::move(text));
    text = {};
  };
  const std::string* paragraph = nullptr;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (!tableAt[k].empty()) {
      flush();
      page.push_back({{}, std::move(tableAt[k])});
    }
    if (inTable[k]) continue;
    if (paragraph && *paragraph != lines[k].paragraph) flush();
    paragraph = &lines[k].paragraph;
    text.lines.push_back(pdf::readingText(lines[k].line));
  }
  flush();
  return page;
}

}  // namespace zimbrel::pipeline
