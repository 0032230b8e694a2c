// Reading the digits of one word box: cut the box into glyphs at ink-free
// columns, reduce each glyph to 20 x 20 cells and find the reference symbol it
// resembles most, refusing the whole word at the first doubt.
#include <cmath>
#include <cstdint>
#include <limits>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/glyph_cells.h"

namespace zimbrel::arabic_digits {
namespace {

constexpr int kMaxBoxWidth = 1200;
constexpr int kMaxBoxHeight = 300;
constexpr std::size_t kMaxReadingBytes = 20;  // ten Arabic-Indic digits
constexpr std::size_t kMinReadingBytes = 4;   // two Arabic-Indic digits
constexpr double kMaxBestScore = 0.175;
constexpr double kMinScoreGap = 0.095;
constexpr double kAspectWeight = 0.22;
constexpr std::string_view kAcceptedDigits[] = {"١", "٢", "٣", "٤", "٥", "٦", "٧", "٨", "٩"};

// Rows packed two to a 64-bit word: the bit count of a packed XOR is the sum
// over its two rows, and ten wide counts are much cheaper than twenty narrow
// ones where the processor lacks a bit-count instruction.
using PackedRows = std::array<uint64_t, kCells / 2>;

PackedRows pack(const CellRows& rows) {
  PackedRows p{};
  for (int k = 0; k < kCells / 2; ++k) p[k] = rows[2 * k] | (uint64_t{rows[2 * k + 1]} << 32);
  return p;
}

inline int bitCount(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// glyphRefs() in the form the inner loop wants: symbols as small indices and
// packed rows. Entries the matcher must ignore are left out.
struct MatchRef {
  std::size_t symbol = 0;
  double ratio = 0;
  PackedRows rows{};
};

struct MatchTable {
  std::vector<std::string> symbols;
  std::vector<MatchRef> refs;
};

MatchTable compileTable(const std::vector<glyphRef>& refs) {
  MatchTable table;
  for (const glyphRef& ref : refs) {
    if (!(ref.Ratio > 0) || ref.Rows.size() != kCells) continue;
    MatchRef m;
    m.ratio = ref.Ratio;
    CellRows rows{};
    for (int l = 0; l < kCells; ++l) rows[l] = ref.Rows[l];
    m.rows = pack(rows);
    std::size_t s = 0;
    while (s < table.symbols.size() && table.symbols[s] != ref.Symbol) ++s;
    if (s == table.symbols.size()) table.symbols.push_back(ref.Symbol);
    m.symbol = s;
    table.refs.push_back(m);
  }
  return table;
}

const MatchTable& matchTable() {
  static const MatchTable table = compileTable(glyphRefs());
  return table;
}

bool accepted(std::string_view symbol) {
  for (std::string_view d : kAcceptedDigits) {
    if (symbol == d) return true;
  }
  return false;
}

std::vector<SymbolScore> scoreGlyph(const CellRows& cells, double aspect) {
  const MatchTable& table = matchTable();
  constexpr double kNone = std::numeric_limits<double>::infinity();
  std::vector<double> lowest(table.symbols.size(), kNone);
  const PackedRows glyph = pack(cells);
  for (const MatchRef& ref : table.refs) {
    int differing = 0;
    for (int k = 0; k < kCells / 2; ++k) differing += bitCount(glyph[k] ^ ref.rows[k]);
    const double cellScore = differing / 400.0;
    // The aspect term is never negative: this reference cannot lower the score.
    if (cellScore >= lowest[ref.symbol]) continue;
    double score = cellScore + kAspectWeight * std::fabs(std::log(aspect / ref.ratio));
    if (score < lowest[ref.symbol]) lowest[ref.symbol] = score;
  }
  std::vector<SymbolScore> scores;
  for (std::size_t s = 0; s < lowest.size(); ++s) {
    if (lowest[s] != kNone) scores.push_back({table.symbols[s], lowest[s]});
  }
  return scores;
}

// The symbol of the glyph standing in columns [i, j) of the box.
std::optional<std::string_view> readGlyph(const InkMask& mask, int i, int j) {
  int top = -1;
  int bottom = -1;
  for (int y = 0; y < mask.height; ++y) {
    for (int x = i; x < j; ++x) {
      if (mask.at(x, y)) {
        if (top < 0) top = y;
        bottom = y + 1;
        break;
      }
    }
  }
  const int gh = bottom - top;
  const int gw = j - i;
  // Specks, marks much shorter than the word, and touching glyph pairs.
  if (gh < 10 || 10 * gh < 5 * mask.height || 10 * gw > 19 * gh) return std::nullopt;
  CellRows cells = cellRows(mask, i, j, top, bottom);
  double aspect = static_cast<double>(gw) / static_cast<double>(gh);
  return decideGlyph(scoreGlyph(cells, aspect));
}

}  // namespace

InkMask inkMask(const GreyImage& image, int x0, int y0, int width, int height, uint8_t threshold) {
  InkMask mask;
  mask.width = width;
  mask.height = height;
  mask.ink.assign(static_cast<std::size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &image.pixels[static_cast<std::size_t>(y0 + y) * image.width + x0];
    uint8_t* out = &mask.ink[static_cast<std::size_t>(y) * width];
    for (int x = 0; x < width; ++x) out[x] = row[x] < threshold ? 1 : 0;
  }
  return mask;
}

CellRows cellRows(const InkMask& mask, int x0, int x1, int top, int bottom) {
  const int gw = x1 - x0;
  const int gh = bottom - top;
  CellRows rows{};
  for (int l = 0; l < kCells; ++l) {
    const int r0 = top + l * gh / kCells;
    const int r1 = top + ((l + 1) * gh + kCells - 1) / kCells;
    for (int m = 0; m < kCells; ++m) {
      const int c0 = x0 + m * gw / kCells;
      const int c1 = x0 + ((m + 1) * gw + kCells - 1) / kCells;
      int n = 0;
      for (int y = r0; y < r1; ++y) {
        for (int x = c0; x < c1; ++x) n += mask.at(x, y) ? 1 : 0;
      }
      const int area = (r1 - r0) * (c1 - c0);
      if (100 * n > 39 * area) rows[l] |= uint32_t{1} << m;
    }
  }
  return rows;
}

std::optional<std::string_view> decideGlyph(const std::vector<SymbolScore>& scores) {
  double best = 1e9;
  double second = 1e9;
  std::optional<std::string_view> symbol;
  for (const SymbolScore& s : scores) {
    if (s.score < best) {
      second = best;
      best = s.score;
      symbol = s.symbol;
    } else if (s.score < second) {
      second = s.score;
    }
  }
  if (!symbol || !accepted(*symbol)) return std::nullopt;
  if (!(best <= kMaxBestScore) || !(second - best >= kMinScoreGap)) return std::nullopt;
  return symbol;
}

std::optional<std::string> wordGlyphs(const GreyImage& image, int x0, int y0, int x1, int y1, uint8_t threshold) {
  if (image.width < 0 || image.height < 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
    return std::nullopt;
  }
  if (x0 < x1 && y0 < y1 && (x0 < 0 || y0 < 0 || x1 > image.width || y1 > image.height)) {
    return std::nullopt;
  }
  const int64_t w = int64_t{x1} - x0;
  const int64_t h = int64_t{y1} - y0;
  if (w < 4 || w > kMaxBoxWidth || h < 11 || h > kMaxBoxHeight) return std::nullopt;

  InkMask mask = inkMask(image, x0, y0, static_cast<int>(w), static_cast<int>(h), threshold);
  std::vector<uint8_t> inked(mask.width, 0);
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) inked[x] |= mask.ink[static_cast<std::size_t>(y) * mask.width + x];
  }
  std::string reading;
  int x = 0;
  while (x < mask.width) {
    if (!inked[x]) {
      ++x;
      continue;
    }
    int j = x;
    while (j < mask.width && inked[j]) ++j;
    std::optional<std::string_view> symbol = readGlyph(mask, x, j);
    if (!symbol) return std::nullopt;
    reading += *symbol;
    if (reading.size() > kMaxReadingBytes) return std::nullopt;
    x = j;
  }
  if (reading.size() < kMinReadingBytes) return std::nullopt;
  return reading;
}

std::optional<std::string> suggestRegion(const GreyImage& image, int x0, int y0, int x1, int y1) {
  std::optional<std::string> first = wordGlyphs(image, x0, y0, x1, y1, 129);
  if (!first) return std::nullopt;
  for (uint8_t threshold : {uint8_t{160}, uint8_t{185}}) {
    std::optional<std::string> again = wordGlyphs(image, x0, y0, x1, y1, threshold);
    if (!again || *again != *first) return std::nullopt;
  }
  return first;
}

}  // namespace zimbrel::arabic_digits
