// Reading the digits of one word box: cut the box into glyphs at ink-free
// columns, reduce each glyph to 20 x 20 cells and find the reference symbol it
// resembles most, refusing the whole word at the first doubt.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/glyph_cells.h"

namespace zimbrel::arabic_digits {
namespace {

constexpr int kMaxBoxWidth = 1200;
constexpr int kMaxBoxHeight = 300;
constexpr std::size_t kMaxReadingBytes = 20;  // ten Arabic-Indic digits
constexpr std::size_t kMinReadingBytes = 4;   // two Arabic-Indic digits
constexpr double kMaxBestScore = 0.175;
// The limit calibrated on the tuning half of the mail benchmark with the
// references of six faces: 0.175, 0.2 and 0.225 all keep its proposals free
// of wrong ones; 0.2 reads 1 and 3 numbers more (ara+fra, fra+ara+eng), as
// many as 0.225.
constexpr double kCalibratedScore = 0.2;
constexpr double kMinScoreGap = 0.095;
// Below this ink height the teeth of a blurred "٣" run together: the
// closer look and the count of teeth take it for "٢" (Noto Naskh at 9 and
// 10 pt, 200 dpi).
constexpr int kMinToldHeight = 14;
constexpr double kAspectWeight = 0.22;
constexpr uint8_t kThresholds[] = {129, 160, 185};
// The closer look between "٢" and "٣" (or "٥" and "0"): the glyph must agree
// with one of the two references on this share of the cells where they
// differ. Measured on 1,168 drawn and damaged glyphs (all digits, Arabic and
// Latin faces, 36 to 66 pixels per em, blur, noise, JPEG 85) whose two best
// symbols were such a pair: every side taken at 0.75 or more was right (862
// glyphs); the wrong sides all agreed at 0.65 or less.
constexpr double kCloserAgreement = 0.75;
// Two references of one variant differ on 39 to 121 cells there; fewer than
// this would leave too little to go by.
constexpr int kCloserMinCells = 24;
// Parentheses reach above and below the digits they hold: drawn from Noto
// Sans (the Noto Arabic faces have none) at 36 to 76 pixels per em they
// stand 116% to 123% of the tallest Arabic-Indic digit.
constexpr int kParenthesisExcess = 10;  // percent
// A colon's dot is at most this share of the box height wide and high: in
// the Noto Naskh, Sans and Latin faces at 36 to 76 pixels per em each dot is
// 15% to 26% of the tallest digit wide and 18% to 26% high (the box is
// taller still); every digit one to nine is a single stroke.
constexpr int kColonDotShare = 30;  // percent
// Ink right beside a word's box: within a quarter of the box height, where
// the gap between two digits of one number lies (5% to 15% of the height in
// the Noto faces) and the space between words does not (about 40%), a
// column dark over a quarter of the box's rows.
constexpr int kEdgeMarginShare = 25;    // percent of the box height
constexpr int kEdgeInkShare = 25;       // percent of the box's rows
constexpr int kSingleMarginShare = 45;  // percent of the box height, beside a lone digit
constexpr int kZeroInkShare = 8;        // percent of the box's rows: a zero's dot
// A stroke cut by the box's side: the engine's boxes end where the ink
// ends, so dark pixels on both sides of the border in two rows or more mean
// the box cut through a glyph ("٦" of "٧٦٥٧" cut to its stem, read as "١").
constexpr int kCrossingRows = 2;
constexpr int kGapFactorPercent = 150;
// A round glyph the matcher cannot tell between "٥" and the Latin "0" is
// "٥" when the word holds a glyph read as an Arabic-Indic digit that no
// Latin digit resembles: a number is written in one set of digits, and the
// Arabic-Indic zero is a small dot, never a round glyph of a digit's height.
// "١" is no such witness: the Latin "1" of the Arabic faces comes close to
// it, and "10" must stay refused.
constexpr std::string_view kFive = "٥";
// Where "٢" and "٣" stay too close, the teeth at the glyph's top are
// counted on the pixels: a row through the top third of "٢" crosses two
// strokes, of "٣" three. Strokes and gaps narrower than two pixels are
// noise.
constexpr std::string_view kTwo = "٢";
constexpr std::string_view kThree = "٣";
constexpr int kTeethDepth = 35;  // percent of the glyph height
constexpr int kToothPixels = 2;
constexpr std::string_view kOne = "١";
constexpr std::string_view kLatinOne = "1";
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
  std::size_t variant = 0;  // family and weight-size block the reference was drawn in
  double ratio = 0;
  PackedRows rows{};
};

struct MatchTable {
  std::vector<std::string> symbols;
  std::vector<MatchRef> refs;
  std::size_t variants = 0;
  // The reference of each variant and symbol: refs index, or -1 when missing.
  std::vector<int> byVariant;  // [variant * symbols.size() + symbol]

  int refOf(std::size_t variant, std::size_t symbol) const { return byVariant[variant * symbols.size() + symbol]; }
};

template <typename T>
std::size_t indexOf(std::vector<T>& list, const T& value) {
  std::size_t k = 0;
  while (k < list.size() && list[k] != value) ++k;
  if (k == list.size()) list.push_back(value);
  return k;
}

MatchTable compileTable(const std::vector<GlyphRef>& refs) {
  MatchTable table;
  // The n-th reference of a symbol within a family belongs to the family's
  // n-th variant block.
  std::vector<std::string> seen;  // family + symbol, once per reference
  std::vector<std::string> variantNames;
  for (const GlyphRef& ref : refs) {
    if (!(ref.Ratio > 0) || ref.Rows.size() != kCells) continue;
    MatchRef m;
    m.ratio = ref.Ratio;
    CellRows rows{};
    for (int l = 0; l < kCells; ++l) rows[l] = ref.Rows[l];
    m.rows = pack(rows);
    m.symbol = indexOf(table.symbols, ref.Symbol);
    const std::string key = ref.Family + "\n" + ref.Symbol;
    const auto block = std::count(seen.begin(), seen.end(), key);
    seen.push_back(key);
    m.variant = indexOf(variantNames, ref.Family + "\n" + std::to_string(block));
    table.refs.push_back(m);
  }
  table.variants = variantNames.size();
  table.byVariant.assign(table.variants * table.symbols.size(), -1);
  for (std::size_t r = 0; r < table.refs.size(); ++r) {
    int& slot = table.byVariant[table.refs[r].variant * table.symbols.size() + table.refs[r].symbol];
    if (slot < 0) slot = static_cast<int>(r);
  }
  return table;
}

// The table's first faces, the Noto Arabic ones the matcher was first
// measured with; the rest of the table is only used when asked
// (ReadOptions::moreFaces).
constexpr std::string_view kFirstFacesPrefix = "Noto";

std::vector<GlyphRef> firstFaces(const std::vector<GlyphRef>& refs) {
  std::vector<GlyphRef> out;
  for (const GlyphRef& r : refs) {
    if (std::string_view(r.Family).starts_with(kFirstFacesPrefix)) out.push_back(r);
  }
  return out;
}

std::vector<GlyphRef> withSoft(std::vector<GlyphRef> refs) {
  refs.insert(refs.end(), softGlyphRefs().begin(), softGlyphRefs().end());
  return refs;
}

// The references of the Noto faces or of all six, or all six with the soft
// references.
const MatchTable& matchTable(bool moreFaces, bool soft = false) {
  static const MatchTable all = compileTable(glyphRefs());
  static const MatchTable first = compileTable(firstFaces(glyphRefs()));
  static const MatchTable allSoft = compileTable(withSoft(glyphRefs()));
  if (soft) return allSoft;
  return moreFaces ? all : first;
}

bool accepted(std::string_view symbol) {
  for (std::string_view d : kAcceptedDigits) {
    if (symbol == d) return true;
  }
  return false;
}

// The lowest score of every symbol for one glyph, by symbol index.
struct GlyphScores {
  std::vector<double> lowest;
};

constexpr double kNone = std::numeric_limits<double>::infinity();

GlyphScores scoreCells(const MatchTable& table, const PackedRows& glyph, double aspect) {
  GlyphScores out{std::vector<double>(table.symbols.size(), kNone)};
  for (const MatchRef& ref : table.refs) {
    int differing = 0;
    for (int k = 0; k < kCells / 2; ++k) differing += bitCount(glyph[k] ^ ref.rows[k]);
    const double cellScore = differing / 400.0;
    // The aspect term is never negative: this reference cannot lower the score.
    if (cellScore >= out.lowest[ref.symbol]) continue;
    double score = cellScore + kAspectWeight * std::fabs(std::log(aspect / ref.ratio));
    if (score < out.lowest[ref.symbol]) out.lowest[ref.symbol] = score;
  }
  return out;
}

// Pairs of symbols whose references come closer than the gap rule allows at
// some sizes, so that a clean glyph of either is refused: "٢" and "٣" differ
// only in the second tooth at the top, "٥" and "0" in the Kufi and Sans
// weights are both round.
struct ClosePair {
  std::string_view a, b;
  Refusal refusal;
};
constexpr ClosePair kClosePairs[] = {{"٢", "٣", Refusal::closeTwoThree}, {"٥", "0", Refusal::closeFiveZero}};

const ClosePair* closePair(std::string_view best, std::string_view second) {
  for (const ClosePair& p : kClosePairs) {
    if ((best == p.a && second == p.b) || (best == p.b && second == p.a)) return &p;
  }
  return nullptr;
}

// The closer look at a glyph whose two best symbols form a close pair. The
// two symbols are compared within one variant (family, weight and size),
// the one whose reference of either symbol the glyph resembles most: there
// the references differ only where the symbols do (the second tooth of "٣",
// the notch of "٥"). The glyph must side with one symbol on at least
// kCloserAgreement of those cells, which must number at least
// kCloserMinCells. Gives the winner, or nothing.
std::optional<std::size_t> closerLook(const MatchTable& table, const PackedRows& glyph, double aspect, std::size_t symA,
                                      std::size_t symB) {
  double bestScore = kNone;
  int refA = -1;
  int refB = -1;
  for (std::size_t v = 0; v < table.variants; ++v) {
    const int a = table.refOf(v, symA);
    const int b = table.refOf(v, symB);
    if (a < 0 || b < 0) continue;
    for (int r : {a, b}) {
      const MatchRef& ref = table.refs[static_cast<std::size_t>(r)];
      int differing = 0;
      for (int k = 0; k < kCells / 2; ++k) differing += bitCount(glyph[k] ^ ref.rows[k]);
      const double score = differing / 400.0 + kAspectWeight * std::fabs(std::log(aspect / ref.ratio));
      if (score < bestScore) {
        bestScore = score;
        refA = a;
        refB = b;
      }
    }
  }
  if (refA < 0) return std::nullopt;
  const PackedRows& a = table.refs[static_cast<std::size_t>(refA)].rows;
  const PackedRows& b = table.refs[static_cast<std::size_t>(refB)].rows;
  int differ = 0;
  int withA = 0;
  for (int k = 0; k < kCells / 2; ++k) {
    const uint64_t d = a[k] ^ b[k];
    differ += bitCount(d);
    withA += bitCount(~(glyph[k] ^ a[k]) & d);
  }
  if (differ < kCloserMinCells) return std::nullopt;
  const int withB = differ - withA;
  if (withA >= kCloserAgreement * differ) return symA;
  if (withB >= kCloserAgreement * differ) return symB;
  return std::nullopt;
}

struct GlyphVerdict {
  std::optional<std::string_view> symbol;
  Refusal refusal = Refusal::none;
  // Refused only for standing between the two symbols of a close pair (see
  // `refusal`): its best score is within the limit and every other symbol is
  // a full gap behind both.
  bool pairClear = false;
  // For a glyph refused as notDigit with a full gap: the symbol it is.
  std::string_view nearest{};
  bool byCloserLook = false;  // the symbol came from the closer look
};

// The decision rule on one glyph's scores, with the cause of a refusal.
GlyphVerdict decide(const MatchTable& table, const GlyphScores& g, const PackedRows& glyph, double aspect, bool closer,
                    double maxScore, bool pairAsOne) {
  double best = 1e9;
  double second = 1e9;
  std::size_t bestSymbol = table.symbols.size();
  std::size_t secondSymbol = table.symbols.size();
  for (std::size_t s = 0; s < g.lowest.size(); ++s) {
    if (g.lowest[s] == kNone) continue;
    if (g.lowest[s] < best) {
      second = best;
      secondSymbol = bestSymbol;
      best = g.lowest[s];
      bestSymbol = s;
    } else if (g.lowest[s] < second) {
      second = g.lowest[s];
      secondSymbol = s;
    }
  }
  if (bestSymbol == table.symbols.size()) return {std::nullopt, Refusal::notDigit};
  const std::string_view symbol = table.symbols[bestSymbol];
  const bool gapOk = second - best >= kMinScoreGap;
  const ClosePair* pair =
      !gapOk && secondSymbol < table.symbols.size() ? closePair(symbol, table.symbols[secondSymbol]) : nullptr;
  if (!(best <= maxScore)) return {std::nullopt, Refusal::weak};
  if (gapOk) {
    if (!accepted(symbol)) return {std::nullopt, Refusal::notDigit, false, symbol};
    return {symbol, Refusal::none};
  }
  if (pair == nullptr) return {std::nullopt, accepted(symbol) ? Refusal::close : Refusal::notDigit};
  // The pair must also stand clear of every other symbol.
  double third = 1e9;
  for (std::size_t s = 0; s < g.lowest.size(); ++s) {
    if (s != bestSymbol && s != secondSymbol && g.lowest[s] < third) third = g.lowest[s];
  }
  // With pairAsOne, "٥" and "0" taken as one symbol must pass the gap rule
  // against the rest; otherwise the second of the pair must, too. ("٢" and
  // "٣" are not loosened so: small blurred threes whose teeth run together
  // then pass for twos, by the closer look and by their teeth.)
  const bool asOne = pairAsOne && pair->refusal == Refusal::closeFiveZero;
  const bool clear = third - (asOne ? best : second) >= kMinScoreGap;
  if (closer && clear) {
    if (auto winner = closerLook(table, glyph, aspect, bestSymbol, secondSymbol)) {
      const std::string_view w = table.symbols[*winner];
      if (!accepted(w)) return {std::nullopt, Refusal::notDigit};
      GlyphVerdict told{w, Refusal::none};
      told.byCloserLook = true;
      return told;
    }
  }
  return {std::nullopt, pair->refusal, clear};
}

// A glyph run's extent: its ink rows within the run's columns.
struct Extent {
  int top = -1;
  int bottom = -1;
};

Extent extentOf(const InkMask& mask, int i, int j) {
  Extent e;
  for (int y = 0; y < mask.height; ++y) {
    for (int x = i; x < j; ++x) {
      if (mask.at(x, y)) {
        if (e.top < 0) e.top = y;
        e.bottom = y + 1;
        break;
      }
    }
  }
  return e;
}

// Specks and marks much lower than the word: than the box, or than `rows`
// when given (see wordRows).
bool lowMark(const InkMask& mask, const Extent& e, int rows = 0) {
  const int gh = e.bottom - e.top;
  return gh < 10 || 10 * gh < 5 * (rows > 0 ? rows : mask.height);
}
// The symbol of the glyph standing in columns [i, j) of the box.
// The most separate ink runs, at least kToothPixels wide and apart, that a
// row crosses in the top kTeethDepth of the glyph in columns [i, j): the
// teeth of "٢" (two: the stem and one tooth) and "٣" (three).
int teethCount(const InkMask& mask, int i, int j, const Extent& e) {
  const int gh = e.bottom - e.top;
  int most = 0;
  for (int y = e.top; y < e.top + gh * kTeethDepth / 100; ++y) {
    int runs = 0;
    int inkRun = 0;
    int gapRun = kToothPixels;
    for (int x = i; x <= j; ++x) {
      const bool ink = x < j && mask.at(x, y);
      if (ink) {
        ++inkRun;
        if (inkRun == kToothPixels && gapRun >= kToothPixels) ++runs;
        if (inkRun >= kToothPixels) gapRun = 0;
      } else {
        inkRun = 0;
        ++gapRun;
      }
    }
    most = std::max(most, runs);
  }
  return most;
}

// A low mark resembles the zero more than the comma-shaped separators:
// among the table's symbols "٠" scores best, kZeroLead ahead of the next
// (the thousands separator "٬" of Noto Kufi stands at the zero's height, a
// little smaller). The full stop is left out: a dot is a dot, and only its
// place on the baseline tells it (see allZeroShaped).
constexpr double kZeroLead = 0.05;
constexpr std::string_view kFullStop = ".";
constexpr std::string_view kZero = "٠";

bool zeroGlyph(const InkMask& mask, int i, int j, const Extent& e, const ReadOptions& options) {
  const PackedRows cells = pack(cellRows(mask, i, j, e.top, e.bottom));
  const double aspect = static_cast<double>(j - i) / static_cast<double>(e.bottom - e.top);
  // The zero is told by the table's sharp references alone: blurred small
  // stops and commas are dots as round as a zero.
  const MatchTable& table = matchTable(options.moreFaces);
  const GlyphScores g = scoreCells(table, cells, aspect);
  std::size_t zero = table.symbols.size();
  for (std::size_t s = 0; s < table.symbols.size(); ++s) {
    if (table.symbols[s] == kZero) zero = s;
  }
  if (zero == table.symbols.size()) return false;
  for (std::size_t s = 0; s < g.lowest.size(); ++s) {
    if (s == zero || table.symbols[s] == kFullStop) continue;
    if (!(g.lowest[s] - g.lowest[zero] >= kZeroLead)) return false;
  }
  return true;
}

GlyphVerdict readGlyph(const InkMask& mask, int i, int j, const ReadOptions& options, int rows = 0) {
  const Extent e = extentOf(mask, i, j);
  const int gh = e.bottom - e.top;
  const int gw = j - i;
  if (lowMark(mask, e, rows)) return {std::nullopt, Refusal::speck};
  // Touching glyph pairs.
  if (10 * gw > 19 * gh) return {std::nullopt, Refusal::tooWide};
  const PackedRows cells = pack(cellRows(mask, i, j, e.top, e.bottom));
  const double aspect = static_cast<double>(gw) / static_cast<double>(gh);
  const double maxScore = options.calibratedScore ? kCalibratedScore : kMaxBestScore;
  const MatchTable& table = matchTable(options.moreFaces);
  GlyphVerdict v =
      decide(table, scoreCells(table, cells, aspect), cells, aspect, options.closerLook, maxScore, options.pairAsOne);
  if (!v.symbol && v.refusal == Refusal::weak && options.softRefs) {
    const MatchTable& soft = matchTable(options.moreFaces, true);
    v = decide(soft, scoreCells(soft, cells, aspect), cells, aspect, options.closerLook, maxScore, options.pairAsOne);
  }
  bool told = v.byCloserLook;
  if (!v.symbol && v.pairClear && v.refusal == Refusal::closeTwoThree && options.countTeeth) {
    const int teeth = teethCount(mask, i, j, e);
    if (teeth == 2) v.symbol = kTwo;
    if (teeth == 3) v.symbol = kThree;
    told = true;
  }
  if (options.toldTwoThreeTall && told && gh < kMinToldHeight && (v.symbol == kTwo || v.symbol == kThree)) {
    return {std::nullopt, Refusal::closeTwoThree};
  }
  return v;
}

// Two digits drawn close enough to share columns ("٨٧" in Noto Naskh): no
// ink-free column parts them, but they do not touch. Such a run is read as
// two glyphs when it holds exactly two connected parts (8-neighbours) of at
// least kPartShare of its ink each and kPartHeight of its height, the
// smaller parts (specks) left out.
constexpr int kPartShare = 20;   // percent of the run's ink pixels
constexpr int kPartHeight = 60;  // percent of the run's ink height

// One piece of a word: the columns [i, j) of `mask`.
struct Piece {
  const InkMask* mask = nullptr;
  int i = 0;
  int j = 0;
  // The piece's reading when it was already made (a run looked at for parts).
  std::optional<GlyphVerdict> verdict;
};

// The connected parts of the ink in columns [i, j), as part numbers per
// pixel (0: no ink), and the pixel count of each part (index 0 unused).
std::vector<int> partSizes(const InkMask& mask, int i, int j, std::vector<int>& label) {
  const int w = j - i;
  label.assign(static_cast<std::size_t>(w) * mask.height, 0);
  std::vector<int> sizes{0};
  std::vector<std::pair<int, int>> stack;
  for (int y0 = 0; y0 < mask.height; ++y0) {
    for (int x0 = i; x0 < j; ++x0) {
      if (!mask.at(x0, y0) || label[static_cast<std::size_t>(y0) * w + (x0 - i)] != 0) continue;
      const int part = static_cast<int>(sizes.size());
      sizes.push_back(0);
      stack.assign(1, {x0, y0});
      label[static_cast<std::size_t>(y0) * w + (x0 - i)] = part;
      while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        ++sizes[part];
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx < i || nx >= j || ny < 0 || ny >= mask.height || !mask.at(nx, ny)) continue;
            int& l = label[static_cast<std::size_t>(ny) * w + (nx - i)];
            if (l != 0) continue;
            l = part;
            stack.emplace_back(nx, ny);
          }
        }
      }
    }
  }
  return sizes;
}

// The run [i, j) as two masks holding one part each, left part first, or
// nothing when it is not two such parts.
std::optional<std::pair<InkMask, InkMask>> twoParts(const InkMask& mask, int i, int j) {
  std::vector<int> label;
  const std::vector<int> sizes = partSizes(mask, i, j, label);
  int total = 0;
  for (int n : sizes) total += n;
  std::vector<int> big;
  for (std::size_t p = 1; p < sizes.size(); ++p) {
    if (100 * sizes[p] >= kPartShare * total) big.push_back(static_cast<int>(p));
  }
  if (big.size() != 2) return std::nullopt;
  const Extent whole = extentOf(mask, i, j);
  std::array<InkMask, 2> parts;
  std::array<int, 2> left{j, j};
  const int w = j - i;
  for (int k = 0; k < 2; ++k) {
    parts[k] = InkMask{mask.width, mask.height, std::vector<uint8_t>(mask.ink.size(), 0)};
    for (int y = 0; y < mask.height; ++y) {
      for (int x = i; x < j; ++x) {
        if (label[static_cast<std::size_t>(y) * w + (x - i)] != big[k]) continue;
        parts[k].ink[static_cast<std::size_t>(y) * mask.width + x] = 1;
        left[k] = std::min(left[k], x);
      }
    }
    const Extent e = extentOf(parts[k], i, j);
    if (100 * (e.bottom - e.top) < kPartHeight * (whole.bottom - whole.top)) return std::nullopt;
  }
  if (left[1] < left[0]) std::swap(parts[0], parts[1]);
  return std::pair{std::move(parts[0]), std::move(parts[1])};
}

// The columns of ink of `mask` within [i, j): [first, last + 1).
std::pair<int, int> inkColumns(const InkMask& mask, int i, int j) {
  int first = j;
  int last = i - 1;
  for (int y = 0; y < mask.height; ++y) {
    for (int x = i; x < j; ++x) {
      if (!mask.at(x, y)) continue;
      first = std::min(first, x);
      last = std::max(last, x);
    }
  }
  return {first, last + 1};
}

// The height low marks are measured against: the box's, or with
// lowByGlyphs the median height of the word's glyph runs of 10 rows or more
// when that is lower (a slash taller than the digits leaves the "١" of
// Scheherazade under half the box). A box that no glyph fills half of keeps
// its own height: the engine drew it over more than its word, which may be
// a part of a number cut off from the rest.
int wordRows(const InkMask& mask, const std::vector<std::pair<int, int>>& runs, const ReadOptions& options) {
  if (!options.lowByGlyphs) return mask.height;
  std::vector<int> heights;
  bool tall = false;
  for (auto [i, j] : runs) {
    const Extent e = extentOf(mask, i, j);
    const int gh = e.bottom - e.top;
    if (gh >= 10) heights.push_back(gh);
    tall = tall || 2 * gh >= mask.height;
  }
  if (heights.empty() || !tall) return mask.height;
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
  return std::min(mask.height, heights[heights.size() / 2]);
}

// The pieces of a word: its runs, each run whose glyph is refused as weak,
// too close to another symbol or too wide cut into its two parts where it
// has them (`parts` keeps their masks).
std::vector<Piece> wordPieces(const InkMask& mask, const std::vector<std::pair<int, int>>& runs,
                              const ReadOptions& options, std::deque<InkMask>& parts, int rows) {
  std::vector<Piece> pieces;
  for (auto [i, j] : runs) {
    std::optional<GlyphVerdict> verdict;
    if (options.splitOverlaps) {
      verdict = readGlyph(mask, i, j, options, rows);
      const Refusal r = verdict->refusal;
      auto two =
          (r == Refusal::weak || r == Refusal::close || r == Refusal::tooWide) ? twoParts(mask, i, j) : std::nullopt;
      if (two) {
        for (InkMask* m : {&two->first, &two->second}) {
          parts.push_back(std::move(*m));
          const auto [a, b] = inkColumns(parts.back(), i, j);
          pieces.push_back({&parts.back(), a, b, std::nullopt});
        }
        continue;
      }
    }
    pieces.push_back({&mask, i, j, verdict});
  }
  return pieces;
}

// Column runs of ink: [first, second) each.
std::vector<std::pair<int, int>> glyphRuns(const InkMask& mask) {
  std::vector<uint8_t> inked(mask.width, 0);
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) inked[x] |= mask.ink[static_cast<std::size_t>(y) * mask.width + x];
  }
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < mask.width;) {
    if (!inked[x]) {
      ++x;
      continue;
    }
    int j = x;
    while (j < mask.width && inked[j]) ++j;
    runs.emplace_back(x, j);
    x = j;
  }
  return runs;
}

// Two small dots one above the other, with ink-free rows between them: a
// colon. An Arabic-Indic zero is one dot; every digit is one stroke.
bool colonShaped(const InkMask& mask, int i, int j) {
  if (100 * (j - i) > kColonDotShare * mask.height) return false;
  int parts = 0;
  int partRows = 0;
  bool inPart = false;
  for (int y = 0; y < mask.height; ++y) {
    bool ink = false;
    for (int x = i; x < j && !ink; ++x) ink = mask.at(x, y);
    if (ink && !inPart) {
      ++parts;
      partRows = 0;
    }
    if (ink && 100 * ++partRows > kColonDotShare * mask.height) return false;
    inPart = ink;
  }
  return parts == 2;
}

int runHeight(const InkMask& mask, std::pair<int, int> run) {
  const Extent e = extentOf(mask, run.first, run.second);
  return e.bottom - e.top;
}

// A full stop or comma at the end of a sentence: a mark no higher than
// kStopHeightMax of the other glyphs' height whose top is below kStopTopMin
// and bottom below kStopBottomMin of it, measured from their top. The zero
// ends at 82% at most (see kZeroBottomMax); the stop sits on the baseline.
constexpr int kStopHeightMax = 45;  // percent of the other glyphs' height
constexpr int kStopTopMin = 50;     // percent
constexpr int kStopBottomMin = 88;  // percent

bool stopShaped(const InkMask& mask, const std::vector<std::pair<int, int>>& runs, std::size_t at) {
  std::vector<int> tops;
  std::vector<int> bottoms;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (k == at) continue;
    const Extent e = extentOf(mask, runs[k].first, runs[k].second);
    if (e.top < 0) continue;
    tops.push_back(e.top);
    bottoms.push_back(e.bottom);
  }
  if (tops.empty()) return false;
  auto median = [](std::vector<int>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const int top = median(tops);
  const int height = median(bottoms) - top;
  const Extent e = extentOf(mask, runs[at].first, runs[at].second);
  if (height <= 0 || e.top < 0) return false;
  return 100 * (e.bottom - e.top) <= kStopHeightMax * height && 100 * (e.top - top) >= kStopTopMin * height &&
         100 * (e.bottom - top) >= kStopBottomMin * height;
}

// Drops the edge runs the options allow to pass over; the refusal when the
// text's parentheses or full stop are not where they should be.
Refusal dropEdgeMarks(const InkMask& mask, const ReadOptions& options, std::vector<std::pair<int, int>>& runs) {
  if (options.stop || options.stopUnwritten) {
    if (runs.size() >= 2 && stopShaped(mask, runs, 0)) {
      runs.erase(runs.begin());
    } else if (runs.size() >= 2 && stopShaped(mask, runs, runs.size() - 1)) {
      runs.pop_back();
    } else if (options.stop) {
      return Refusal::stop;
    }
  }
  int colons = options.colons;
  while (colons > 0 && !runs.empty() && colonShaped(mask, runs.front().first, runs.front().second)) {
    runs.erase(runs.begin());
    --colons;
  }
  while (colons > 0 && !runs.empty() && colonShaped(mask, runs.back().first, runs.back().second)) {
    runs.pop_back();
    --colons;
  }
  if (!options.parentheses) return Refusal::none;
  if (runs.size() < 3) return Refusal::parentheses;
  int inner = 0;
  for (std::size_t k = 1; k + 1 < runs.size(); ++k) inner = std::max(inner, runHeight(mask, runs[k]));
  const int limit = inner + inner * kParenthesisExcess / 100;
  if (runHeight(mask, runs.front()) <= limit || runHeight(mask, runs.back()) <= limit) return Refusal::parentheses;
  runs.erase(runs.begin());
  runs.pop_back();
  return Refusal::none;
}

// Signs written inside identity and file numbers ("١٢٣٤/٥٦", "١٢-٣٤"). A
// dash is a flat mark at least 1.5 times as wide as high, no higher than
// kDashShare of the box, its middle within the middle half of the box: the
// Arabic-Indic zero is a dot about as wide as high, a full stop sits on the
// baseline. A slash reaches over kSlashShare of the box height, is at least
// kSlashWidth of its height wide (a "١" is narrower), and is one stroke
// leaning right: the middle of its ink in its top rows stands right of the
// middle in its bottom rows by half its width or more, and nearly every row
// crosses it once ("٢" has a stem and a tooth at its top, "٧" and "٨" lean
// both ways).
constexpr int kDashShare = 30;   // percent of the box height
constexpr int kSlashShare = 55;  // percent of the box height
constexpr int kSlashWidth = 30;  // percent of the slash's height
// The slashes of the Latin faces beside Noto Naskh and Scheherazade stand
// 28% to 31% of their height wide at 200 and 300 dpi; the Arabic-Indic one,
// as narrow, leans the other way.
constexpr int kNarrowSlashWidth = 20;  // percent of the slash's height
constexpr int kSlashLean = 50;         // percent of the slash's width
constexpr int kSlashEndRows = 20;      // percent of its height, top and bottom
constexpr int kSlashTwoStrokes = 10;   // percent of its rows allowed to cross two strokes

// The middle of the ink of row y within columns [i, j), and how many strokes
// (ink runs apart by two pixels or more) the row crosses.
struct RowInk {
  double middle = 0;
  int strokes = 0;
};

RowInk rowInk(const InkMask& mask, int i, int j, int y) {
  RowInk r;
  int first = -1;
  int last = -1;
  int gap = kToothPixels;
  for (int x = i; x < j; ++x) {
    if (!mask.at(x, y)) {
      ++gap;
      continue;
    }
    if (first < 0) first = x;
    last = x;
    if (gap >= kToothPixels) ++r.strokes;
    gap = 0;
  }
  if (first >= 0) r.middle = (first + last) / 2.0;
  return r;
}

bool slashShaped(const InkMask& mask, int i, int j, const Extent& e, bool narrow) {
  const int gh = e.bottom - e.top;
  const int gw = j - i;
  if (100 * gh < kSlashShare * mask.height || 100 * gw < (narrow ? kNarrowSlashWidth : kSlashWidth) * gh) return false;
  const int ends = std::max(1, gh * kSlashEndRows / 100);
  double topMiddle = 0;
  double bottomMiddle = 0;
  int twoStrokes = 0;
  for (int y = e.top; y < e.bottom; ++y) {
    const RowInk r = rowInk(mask, i, j, y);
    if (r.strokes > 1) ++twoStrokes;
    if (y < e.top + ends) topMiddle += r.middle / ends;
    if (y >= e.bottom - ends) bottomMiddle += r.middle / ends;
  }
  return 100 * twoStrokes <= kSlashTwoStrokes * gh && 100 * (topMiddle - bottomMiddle) >= kSlashLean * gw;
}

bool dashShaped(const InkMask& mask, int i, int j, const Extent& e) {
  const int gh = e.bottom - e.top;
  const int gw = j - i;
  const int middle2 = e.top + e.bottom;  // twice the middle row
  return gh > 0 && 2 * gw >= 3 * gh && 100 * gh <= kDashShare * mask.height && 2 * middle2 >= mask.height &&
         2 * middle2 <= 3 * mask.height;
}

// The separator sign the run [i, j) is shaped as, or 0. A colon is only
// looked for in a word the engine wrote with one.
char separatorShape(const InkMask& mask, int i, int j, bool colons, bool narrowSlashes) {
  const Extent e = extentOf(mask, i, j);
  if (e.top < 0) return 0;
  if (slashShaped(mask, i, j, e, narrowSlashes)) return '/';
  if (dashShaped(mask, i, j, e)) return '-';
  if (colons && colonShaped(mask, i, j)) return ':';
  return 0;
}

// The Arabic-Indic zero is a small dot at mid height, where no other sign
// of a number stands: drawn in the six faces of the table its ink runs from
// 33%-46% to 68%-82% of the height of the digits, while a full stop ends at
// 84% to 113% (on the baseline), the Arabic decimal separator and comma at
// 84% or lower still. A low mark is taken for a zero when it lies within
// those rows, is about as wide as high, at least a sixth of the digits'
// height (noise specks are smaller) and the word has other digits to
// measure it against.
constexpr int kZeroTopMin = 25;     // percent of the digits' height, from their top
constexpr int kZeroBottomMax = 82;  // percent
constexpr int kZeroHeightMax = 50;  // percent
constexpr int kZeroHeightMinDivisor = 6;
constexpr int kZeroPixelsMin = 3;
constexpr int kZeroAspectMin = 50;   // width over height, percent
constexpr int kZeroAspectMax = 170;  // percent
// The dots of DejaVu Sans and Noto Sans Arabic are smaller: 3 or 4 pixels
// beside digits 19 to 28 high, their middle at 53%-61% of the digits'
// height. A mark of fewer than kTinyMarkRows rows has too few pixels for the
// comparison with the table's zeros and is told by its size and place alone.
constexpr int kSmallZeroHeightMinDivisor = 9;
constexpr int kSmallZeroMiddleMin = 45;  // percent of the digits' height
constexpr int kSmallZeroMiddleMax = 65;  // percent
constexpr int kTinyMarkRows = 8;
// A bold or blurred zero grows down to 93% of the digits' height, its
// middle at 63%-70%; a full stop's middle stands lower, and one between two
// digits is not a sign of a number the review reads, so only such a mark
// may reach that low.
constexpr int kLowZeroBottomMax = 93;  // percent
constexpr int kLowZeroMiddleMax = 70;  // percent

struct LowMark {
  int top = 0;
  int bottom = 0;
  int width = 0;
  bool between = false;  // a glyph stands on either side of it
};

// The rows the digits of a word stand on: the medians of their tops and
// bottoms.
struct DigitBand {
  std::vector<int> tops, bottoms;
  void add(const Extent& e) {
    tops.push_back(e.top);
    bottoms.push_back(e.bottom);
  }
  static int median(std::vector<int> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  }
};

// The mark's place and size against the digits standing from row `top`,
// `height` rows high.
bool zeroShaped(const LowMark& m, int top, int height, const ReadOptions& options) {
  const int gh = m.bottom - m.top;
  if (gh < kZeroPixelsMin || 100 * gh > kZeroHeightMax * height) return false;
  if (100 * m.width < kZeroAspectMin * gh || 100 * m.width > kZeroAspectMax * gh) return false;
  if (100 * (m.top - top) < kZeroTopMin * height) return false;
  const int middle2 = m.top + m.bottom - 2 * top;  // twice its middle, from the digits' top
  const bool tall = gh * kZeroHeightMinDivisor >= height;
  if (tall && 100 * (m.bottom - top) <= kZeroBottomMax * height) return true;
  if (options.smallZeros && gh * kSmallZeroHeightMinDivisor >= height &&
      100 * middle2 >= 2 * kSmallZeroMiddleMin * height && 100 * middle2 <= 2 * kSmallZeroMiddleMax * height) {
    return true;
  }
  return options.lowZeros && m.between && tall && 100 * (m.bottom - top) <= kLowZeroBottomMax * height &&
         100 * middle2 <= 2 * kLowZeroMiddleMax * height;
}

bool allZeroShaped(const std::vector<LowMark>& marks, const DigitBand& band, const ReadOptions& options) {
  if (band.tops.empty()) return false;
  const int top = DigitBand::median(band.tops);
  const int height = DigitBand::median(band.bottoms) - top;
  if (height <= 0) return false;
  for (const LowMark& m : marks) {
    if (!zeroShaped(m, top, height, options)) return false;
  }
  return true;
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

std::optional<std::string> readWord(const GreyImage& image, int x0, int y0, int x1, int y1, uint8_t threshold,
                                    const ReadOptions& options, Refusal* why) {
  Refusal ignored = Refusal::none;
  Refusal& refusal = why ? *why : ignored;
  refusal = Refusal::box;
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
  std::vector<std::pair<int, int>> runs = glyphRuns(mask);
  if (const Refusal edges = dropEdgeMarks(mask, options, runs); edges != Refusal::none) {
    refusal = edges;
    return std::nullopt;
  }
  std::string reading;
  std::size_t digitBytes = 0;
  std::size_t separators = 0;  // of options.separators found
  int fives = 0;               // glyphs between "٥" and "0" taken for "٥"
  int ones = 0;                // glyphs nearest the Latin "1" taken for "١"
  bool witness = false;        // a glyph only the Arabic-Indic digits have
  DigitBand band;
  std::vector<LowMark> zeros;
  std::deque<InkMask> parts;
  const int rows = wordRows(mask, runs, options);
  const std::vector<Piece> pieces = wordPieces(mask, runs, options, parts, rows);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const InkMask& m = *pieces[k].mask;
    const int i = pieces[k].i;
    const int j = pieces[k].j;
    if (!options.separators.empty() && k > 0 && k + 1 < pieces.size()) {
      const char sign =
          separatorShape(m, i, j, options.separators.find(':') != std::string_view::npos, options.narrowSlashes);
      if (sign != 0 && (separators == options.separators.size() || options.separators[separators] != sign)) {
        refusal = Refusal::separator;
        return std::nullopt;
      }
      if (sign != 0) {
        reading += sign;
        ++separators;
        continue;
      }
    } else if ((options.unwrittenSlashes || options.unwrittenDashes || options.unwrittenColons) && k > 0 &&
               k + 1 < pieces.size()) {
      const Extent e = extentOf(m, i, j);
      if (options.unwrittenSlashes && e.top >= 0 && slashShaped(m, i, j, e, options.narrowSlashes)) {
        reading += '/';
        continue;
      }
      if (options.unwrittenColons && e.top >= 0 && colonShaped(m, i, j)) {
        reading += ':';
        continue;
      }
      if (options.unwrittenDashes && e.top >= 0 && dashShaped(m, i, j, e)) {
        reading += '-';
        continue;
      }
    }
    if (options.zeroDots) {
      const Extent e = extentOf(m, i, j);
      const bool tiny = options.smallZeros && e.bottom - e.top < kTinyMarkRows;
      if (e.top >= 0 && lowMark(m, e, rows) && (tiny || zeroGlyph(m, i, j, e, options))) {
        zeros.push_back({e.top, e.bottom, j - i, k > 0 && k + 1 < pieces.size()});
        reading += kZero;
        digitBytes += kZero.size();
        continue;
      }
    }
    GlyphVerdict v = pieces[k].verdict ? *pieces[k].verdict : readGlyph(m, i, j, options, rows);
    if (!v.symbol && v.pairClear && v.refusal == Refusal::closeFiveZero && options.fiveBesideDigits) {
      v.symbol = kFive;
      ++fives;
    } else if (!v.symbol && v.refusal == Refusal::notDigit && v.nearest == kLatinOne && options.oneBesideDigits) {
      v.symbol = kOne;
      ++ones;
    } else if (v.symbol) {
      witness = witness || *v.symbol != kOne;
    }
    if (!v.symbol) {
      refusal = v.refusal;
      return std::nullopt;
    }
    reading += *v.symbol;
    digitBytes += v.symbol->size();
    band.add(extentOf(m, i, j));
    if (digitBytes > kMaxReadingBytes) {
      refusal = Refusal::tooMany;
      return std::nullopt;
    }
  }
  if (!zeros.empty() && !allZeroShaped(zeros, band, options)) {
    refusal = Refusal::speck;
    return std::nullopt;
  }
  if (ones > 0 && !witness) {
    refusal = Refusal::notDigit;
    return std::nullopt;
  }
  if (fives > 0 && !witness && zeros.empty()) {
    refusal = Refusal::closeFiveZero;
    return std::nullopt;
  }
  if (separators != options.separators.size()) {
    refusal = Refusal::separator;
    return std::nullopt;
  }
  const bool single =
      options.singleDigit && options.separators.empty() && digitBytes == kMinReadingBytes / 2 && reading != kOne;
  if (digitBytes < kMinReadingBytes && !single) {
    refusal = Refusal::tooFew;
    return std::nullopt;
  }
  refusal = Refusal::none;
  return reading;
}

// True when the box does not hold a whole word: a stroke crosses its left
// or right side (dark on both sides of the border in kCrossingRows rows or
// more), or a column within kEdgeMarginShare of the box height beside it is
// dark over kEdgeInkShare of the box's rows. The engine then cut a word
// (most often a long number) and the box holds only a part of it.
bool inkBesideBox(const GreyImage& image, int x0, int y0, int x1, int y1) {
  return inkBesideBoxWithin(image, x0, y0, x1, y1, kEdgeMarginShare);
}

bool inkBesideBoxWithin(const GreyImage& image, int x0, int y0, int x1, int y1, int marginShare) {
  const int h = y1 - y0;
  auto dark = [&](int x, int y) { return x >= 0 && x < image.width && image.at(x, y) < kThresholds[0]; };
  int crossLeft = 0;
  int crossRight = 0;
  for (int y = y0; y < y1; ++y) {
    crossLeft += dark(x0 - 1, y) && dark(x0, y) ? 1 : 0;
    crossRight += dark(x1 - 1, y) && dark(x1, y) ? 1 : 0;
  }
  if (crossLeft >= kCrossingRows || crossRight >= kCrossingRows) return true;
  const int margin = std::max(1, h * marginShare / 100);
  auto inkColumn = [&](int x) {
    int n = 0;
    for (int y = y0; y < y1; ++y) n += dark(x, y) ? 1 : 0;
    return 100 * n >= kEdgeInkShare * h;
  };
  for (int k = 0; k < margin; ++k) {
    if (inkColumn(x0 - 1 - k) || inkColumn(x1 + k)) return true;
  }
  return false;
}

namespace {

// The gap between the glyphs on either side of column `cut` of the box and
// the widest gap between its other glyphs; -1 for none.
std::pair<int, int> gapsAcross(const GreyImage& image, int x0, int y0, int x1, int y1, int cut) {
  if (x0 < 0 || y0 < 0 || x1 > image.width || y1 > image.height || x1 - x0 < 4 || y1 - y0 < 1) return {-1, -1};
  const InkMask mask = inkMask(image, x0, y0, x1 - x0, y1 - y0, kThresholds[0]);
  const std::vector<std::pair<int, int>> runs = glyphRuns(mask);
  const int at = cut - x0;
  int across = -1;
  int widest = -1;
  for (std::size_t k = 1; k < runs.size(); ++k) {
    const int gap = runs[k].first - runs[k - 1].second;
    if (runs[k - 1].second <= at + 1 && runs[k].first >= at - 1 && across < 0) {
      across = gap;
    } else {
      widest = std::max(widest, gap);
    }
  }
  return {across, widest};
}

}  // namespace

bool oneNumberAcross(const GreyImage& image, int x0, int y0, int x1, int y1, int cut) {
  const auto [across, widest] = gapsAcross(image, x0, y0, x1, y1, cut);
  return across >= 0 && widest > 0 && 100 * across <= kGapFactorPercent * widest;
}

bool apartAcross(const GreyImage& image, int x0, int y0, int x1, int y1, int cut) {
  const auto [across, widest] = gapsAcross(image, x0, y0, x1, y1, cut);
  return across >= 0 && widest > 0 && 100 * across > kGapFactorPercent * widest;
}

// True when a column dark over `inkShare` percent of the box's rows stands
// beside the box closer than kGapFactor times the widest gap between the
// box's own glyphs: the next digit of the same number, which the engine
// left out of the box ("٦٣" of "٦٣٢٦٠": glyphs 8 pixels apart inside the
// box, the next one 8 pixels outside it).
bool digitBesideBox(const GreyImage& image, int x0, int y0, int x1, int y1, int inkShare) {
  const InkMask mask = inkMask(image, x0, y0, x1 - x0, y1 - y0, kThresholds[0]);
  const std::vector<std::pair<int, int>> runs = glyphRuns(mask);
  int widest = 0;
  for (std::size_t k = 1; k < runs.size(); ++k) widest = std::max(widest, runs[k].first - runs[k - 1].second);
  const int h = y1 - y0;
  auto inkColumn = [&](int x) {
    if (x < 0 || x >= image.width) return false;
    int n = 0;
    for (int y = y0; y < y1; ++y) n += image.at(x, y) < kThresholds[0] ? 1 : 0;
    return 100 * n >= inkShare * h;
  };
  const int reach = widest * kGapFactorPercent / 100;
  for (int k = 0; k < reach; ++k) {
    if (inkColumn(x0 - 1 - k) || inkColumn(x1 + k)) return true;
  }
  return false;
}

// The glyph nearest to the box beside it, within kGoesOnShare of the box
// height, is a digit or a zero's dot: the engine's box ends before a digit
// the gap test does not see, most often a zero's small dot ("٤٨" of "٠٤٨",
// "٥٣" of "٥٣٠/٢٠٢٠": Scheherazade sets its zero a whole box height from
// the digit before it at 300 dpi). Only that one glyph is read, so the test
// costs little beside the word's own reading.
constexpr int kGoesOnShare = 120;      // percent of the box height
constexpr int kGoesOnDigitShare = 40;  // percent of the box height, for a digit

bool digitInStrip(const GreyImage& image, int a, int b, int y0, int y1, bool nearestFirst, const ReadOptions& options) {
  if (b - a < 2) return false;
  const InkMask mask = inkMask(image, a, y0, b - a, y1 - y0, kThresholds[0]);
  const std::vector<std::pair<int, int>> runs = glyphRuns(mask);
  if (runs.empty()) return false;
  const auto [i, j] = nearestFirst ? runs.front() : runs.back();
  if (i == 0 || j == mask.width) return false;  // cut by the strip: not a whole glyph
  const Extent e = extentOf(mask, i, j);
  if (lowMark(mask, e)) return zeroGlyph(mask, i, j, e, options);
  // A digit counts nearer only: a word's letters stand a space away.
  const int gap = nearestFirst ? i : mask.width - j;
  if (100 * gap > kGoesOnDigitShare * mask.height) return false;
  return readGlyph(mask, i, j, options).symbol.has_value();
}

bool numberGoesOn(const GreyImage& image, int x0, int y0, int x1, int y1, const ReadOptions& options) {
  const int reach = (y1 - y0) * kGoesOnShare / 100;
  return digitInStrip(image, std::max(0, x0 - reach), x0, y0, y1, false, options) ||
         digitInStrip(image, x1, std::min(image.width, x1 + reach), y0, y1, true, options);
}

std::optional<std::string> readRegion(const GreyImage& image, int x0, int y0, int x1, int y1,
                                      const ReadOptions& options, Refusal* why) {
  std::optional<std::string> first = readWord(image, x0, y0, x1, y1, kThresholds[0], options, why);
  if (!first) return std::nullopt;
  // A lone digit has no gap of its own to measure the next one by: it must
  // stand clear by a wider margin. Where zeros are read, a zero's dot
  // beside the box is the next digit too.
  const bool single = first->size() == kMinReadingBytes / 2;
  const int margin = single ? kSingleMarginShare : kEdgeMarginShare;
  const int inkShare = options.zeroDots ? kZeroInkShare : kEdgeInkShare;
  if ((options.wholeWord && inkBesideBoxWithin(image, x0, y0, x1, y1, margin)) ||
      (options.digitGap && digitBesideBox(image, x0, y0, x1, y1, inkShare)) ||
      (options.zeroDots && options.digitGap && numberGoesOn(image, x0, y0, x1, y1, options))) {
    if (why) *why = Refusal::inkBeside;
    return std::nullopt;
  }
  for (uint8_t threshold : {kThresholds[1], kThresholds[2]}) {
    std::optional<std::string> again = readWord(image, x0, y0, x1, y1, threshold, options, why);
    if (!again || *again != *first) {
      if (why && again) *why = Refusal::disagree;
      return std::nullopt;
    }
  }
  return first;
}

std::optional<std::string> wordGlyphs(const GreyImage& image, int x0, int y0, int x1, int y1, uint8_t threshold) {
  return readWord(image, x0, y0, x1, y1, threshold, ReadOptions{}, nullptr);
}

std::optional<std::string> suggestRegion(const GreyImage& image, int x0, int y0, int x1, int y1) {
  return readRegion(image, x0, y0, x1, y1, ReadOptions{}, nullptr);
}

}  // namespace zimbrel::arabic_digits
