// Building blocks of the word reading, shared with the glyph-table generator
// (which must cut its references exactly as the matcher cuts a scanned glyph)
// and with the tests. Not part of the subsystem's door.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arabic_digits/arabic_digits.h"

namespace zimbrel::arabic_digits {

inline constexpr int kCells = 20;
using CellRows = std::array<uint32_t, kCells>;

// Ink flags of a box, row by row: ink[y * width + x].
struct InkMask {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> ink;
  bool at(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x] != 0; }
};

// Flags the pixels of [x0, x0 + width) x [y0, y0 + height) whose grey level is
// below `threshold`. The box must lie inside the image.
InkMask inkMask(const GreyImage& image, int x0, int y0, int width, int height, uint8_t threshold);

// Reduces the ink box [x0, x1) x [top, bottom) of `mask` to 20 x 20 cells. Cell
// borders round down at the start and up at the end, so neighbouring cells may
// share a pixel; a cell is set when more than 39% of its pixels are ink.
CellRows cellRows(const InkMask& mask, int x0, int x1, int top, int bottom);

// The lowest score one symbol reached for a glyph.
struct SymbolScore {
  std::string_view symbol;
  double score = 0;
};

// The decision on one glyph: the best-scoring symbol when it is an
// Arabic-Indic digit one to nine, scores at most 0.175, and leads the
// second-best symbol by at least 0.095; otherwise nothing.
std::optional<std::string_view> decideGlyph(const std::vector<SymbolScore>& scores);

// Why a word gave no reading, for the review's benchmark and tests.
enum class Refusal {
  none,
  box,            // outside the image, or of the wrong size
  speck,          // a glyph lower than 10 pixels or than half the box
  tooWide,        // a glyph wider than 1.9 times its height (touching digits)
  notDigit,       // a glyph closest to a zero, a Latin digit or a separator
  weak,           // a glyph whose best score is above 0.175
  close,          // a glyph whose two best symbols are nearer than 0.095
  closeTwoThree,  // the same, between "٢" and "٣"
  closeFiveZero,  // the same, between "٥" and the Latin "0"
  tooFew,         // fewer than two digits
  tooMany,        // more than ten digits
  disagree,       // the three thresholds gave different readings
  parentheses,    // the text has parentheses that the outer glyphs do not show
  inkBeside,      // ink stands right beside the box: the box holds a part of a word
  separator,      // a "/" or "-" of the text not found between the digits, or one found where the text has none
  stop,           // the text ends in a full stop or comma that neither edge glyph is shaped as
};

// How a word is read beyond the plain rule.
struct ReadOptions {
  // Colons the review set aside from the word's text: up to this many glyph
  // runs at the box's left and right edges that are shaped as a colon (two
  // low marks, one above the other) are passed over instead of refusing the
  // word. A single low mark is never passed over: it may be a zero.
  int colons = 0;
  // The word's text was wrapped in a pair of parentheses: the box's leftmost
  // and rightmost glyph runs are passed over when both are taller than every
  // glyph between them, as parentheses are; otherwise the word is refused.
  bool parentheses = false;
  // The word's text ended in a full stop or comma the review set aside: the
  // glyph run at the box's left or right edge (a right-to-left sentence
  // ends on the left) must be a small mark on the baseline of the other
  // glyphs, below where the Arabic-Indic zero stands, and is passed over;
  // otherwise the word is refused.
  bool stop = false;
  // The same stop passed over when the text has none: the engine often
  // leaves a sentence's full stop out of the word and in its box.
  bool stopUnwritten = false;
  // A second comparison where a glyph's two best symbols are "٢" and "٣"
  // (or "٥" and the Latin "0"), on the cells where their references differ.
  bool closerLook = false;
  // The reading is refused when ink stands right beside the box (see
  // inkBesideBox): the engine's box then holds only a part of a number.
  bool wholeWord = false;
  // A glyph refused only because "٥" and the Latin "0" come too close is
  // read as "٥" when another glyph of the word is an Arabic-Indic digit
  // other than "١"; without such a witness the word stays refused.
  bool fiveBesideDigits = false;
  // A glyph refused only because "٢" and "٣" come too close is read by the
  // count of its teeth: two strokes crossed near its top for "٢", three for
  // "٣"; any other count leaves it refused.
  bool countTeeth = false;
  // The reading is also refused when ink stands beside the box about as
  // close as the box's own glyphs stand to each other.
  bool digitGap = false;
  // A reading of a single digit is taken (the review asks for it beside a
  // number label or a month name). A lone "١" never is: the Arabic alef, the
  // Latin "l" and "I" and a rule are drawn the same.
  bool singleDigit = false;
  // The "/", "-" and ":" the text has between the digits, in order: a glyph
  // run between two others shaped as that sign (a slash: tall, one stroke
  // leaning right; a dash: flat, at mid height; a colon, looked for only
  // when one is listed: two small dots one above the other) is kept in the
  // reading in its place. Every one must be found, and no other run is
  // taken for one.
  std::string_view separators{};
  // A low mark shaped and placed as the Arabic-Indic zero (a dot at mid
  // height of the word's other digits) is read as "٠" instead of refusing
  // the word as a speck.
  bool zeroDots = false;
  // Glyphs are compared with the references of every face of the table;
  // otherwise only with those of the three Noto Arabic faces.
  bool moreFaces = false;
  // A glyph run refused as weak, close or too wide that holds two separate
  // parts of its height (two digits sharing columns, "٨٧" in Noto Naskh) is
  // read as those two glyphs.
  bool splitOverlaps = false;
  // A glyph's best score may reach the calibrated limit (0.2) instead of
  // 0.175.
  bool calibratedScore = false;
  // A glyph refused as weak (no reference within the best-score limit) is
  // compared again with the references of every face of the table and the
  // soft ones (softGlyphRefs). Only such a glyph: where the sharp ones tell
  // two symbols apart, blurred small references of both bring them closer.
  bool softRefs = false;
  // A glyph between "٥" and the Latin "0" stands clear of the other
  // symbols when the pair, taken as one symbol, passes the gap rule: the
  // third symbol scores 0.095 above the best, rather than above the second
  // (a Latin "6" or a full stop often comes within that of the "0"). The
  // closer look and fiveBesideDigits then get to tell the pair.
  bool pairAsOne = false;
  // A slash of the separators may be as narrow as a fifth of its height
  // (rather than 30%): it is still told by its lean to the right.
  bool narrowSlashes = false;
  // Where the text lists no separator, a glyph run between two others that
  // is shaped as a slash is kept in the reading in its place: the engine
  // often reads a date's slashes as letters ("YANN" for "٢٢/١١٠/٨٩").
  bool unwrittenSlashes = false;
  // The same for a dash (a flat mark at mid height): "1908-877908" for
  // "١٩٥٨-٨٦٣٩٥٨" is written, but a file number's dash is often read into
  // a letter or dropped.
  bool unwrittenDashes = false;
  // The same for a colon (two small dots one above the other): a time the
  // engine read as letters ("Wire" for "١٧:٣٠").
  bool unwrittenColons = false;
  // With zeroDots: a dot as small as a ninth of the digits' height is a
  // zero when its middle stands at mid height of them (45%-65%), and a mark
  // too small to compare with the table's zeros is told by that alone.
  bool smallZeros = false;
  // With zeroDots: a dot between two glyphs may reach down to 93% of the
  // digits' height when its middle stands no lower than 70% of it.
  bool lowZeros = false;
  // A glyph is a low mark when it is lower than half the median height of
  // the word's glyphs of 10 rows or more, rather than half the box, when
  // one glyph at least fills half the box.
  bool lowByGlyphs = false;
  // A glyph refused as the Latin "1" with a full gap to every other symbol
  // is read as "١" when another glyph of the word is an Arabic-Indic digit
  // other than "١" (the faces' Latin "1" is a stroke with a flag, which
  // small type blurs away).
  bool oneBesideDigits = false;
  // A "٢" or "٣" told apart only by the closer look or the count of teeth
  // is refused in a glyph of fewer than kMinToldHeight rows.
  bool toldTwoThreeTall = false;
};

// True when the box [x0, x1) x [y0, y1) does not hold a whole word: a
// stroke crosses its left or right side, or dark ink stands right beside it.
bool inkBesideBox(const GreyImage& image, int x0, int y0, int x1, int y1);
// The same with the margin beside the box in percent of its height.
bool inkBesideBoxWithin(const GreyImage& image, int x0, int y0, int x1, int y1, int marginShare);

// True when the glyphs of the box [x0, x1) x [y0, y1) stand as one number
// across the column `cut` (where the engine parted two words): the gap
// between the glyphs on either side of it is no wider than kGapFactor times
// the widest gap between the other glyphs, of which there must be one.
bool oneNumberAcross(const GreyImage& image, int x0, int y0, int x1, int y1, int cut);
// True when they stand apart across `cut`: that gap is wider than kGapFactor
// times the widest of the others, of which there must be one.
bool apartAcross(const GreyImage& image, int x0, int y0, int x1, int y1, int cut);

// wordGlyphs and suggestRegion with options and the cause of a refusal.
std::optional<std::string> readWord(const GreyImage& image, int x0, int y0, int x1, int y1, uint8_t threshold,
                                    const ReadOptions& options, Refusal* why);
std::optional<std::string> readRegion(const GreyImage& image, int x0, int y0, int x1, int y1,
                                      const ReadOptions& options, Refusal* why);

// Parses the JSON form of the table. Entries of the wrong shape are left out;
// a document that does not parse gives no entries.
std::vector<GlyphRef> parseGlyphTable(std::string_view json);

// The embedded JSON document the table is parsed from.
std::string_view embeddedGlyphTable();

// The soft references (tools/glyphs makes them): the table's symbols drawn
// small and blurred as a scan of small type shows them, in the table's JSON
// form, parsed on first use like glyphRefs().
std::string_view embeddedSoftTable();
const std::vector<GlyphRef>& softGlyphRefs();

}  // namespace zimbrel::arabic_digits
