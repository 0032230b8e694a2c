// Digit review: re-reads the numbers of an Arabic page from the page image,
// glyph by glyph, against reference bitmaps of digits and separators, and puts
// the image's reading into the page text where the OCR engine wrote other
// digits. Pure: text, word table and image in, text and changes out. Nothing
// here fails a job, logs, or keeps state between calls; every doubt leaves the
// OCR text as it was.
//
// Every function may be called from several threads at once: each call owns
// its buffers and only reads its inputs and the read-only glyphRefs().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "image/image.h"

struct Pix;  // Leptonica's image

namespace zimbrel::arabic_digits {

// ---- Page image ----------------------------------------------------------

// An 8-bit grey image. Pixel (x, y) is pixels[y * width + x]; the bounds run
// from (0, 0) inclusive to (width, height) exclusive, so Max.X is width and
// Max.Y is height. 0 is black, 255 white.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  uint8_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

using image::PixPtr;
using image::quietLeptonica;

// Converts a decoded Leptonica image of any depth (1, 2, 4, 8, 16, 24 or 32
// bits, with or without a colour map) to grey by the BT.601 luma weights
// (0.299 red, 0.587 green, 0.114 blue, rounded); a grey image keeps its
// levels. Transparent parts of an image with alpha are seen over white, as a
// viewer shows them. `pix` is only read. Fails on a null or empty image or an
// unsupported depth.
Result<GreyImage> greyFromPix(Pix* pix);

// ---- Reference glyphs ------------------------------------------------------

// One reference bitmap: the symbol it shows, the font family it was made from
// (not used by the matcher), width over height of its ink box, and 20 rows of
// 20 cells. Row 0 is the top; bit m (value 1 << m) of a row is column m
// counted from the left; bits 20 to 31 are zero.
struct GlyphRef {
  std::string Symbol;
  std::string Family;
  double Ratio = 0;
  std::vector<uint32_t> Rows;
};

// The reference table carried inside the program, parsed on first use
// (thread-safe) and never changed afterwards. Call it once at start-up so the
// parse happens before any page work. A damaged table gives fewer or no
// entries, never an error; with no usable entry no word is ever read.
const std::vector<GlyphRef>& glyphRefs();

// ---- Word reading ------------------------------------------------------------

// Reads the digits in the box [x0, x1) x [y0, y1) of `image` at one grey
// threshold (a pixel is ink when its level is below it). Returns two to ten
// Arabic-Indic digits from "١" to "٩", left to right, or nothing when the box
// is outside the image or of the wrong size, or any glyph in it is doubtful,
// a zero, a Latin digit, a separator or a speck.
std::optional<std::string> wordGlyphs(const GreyImage& image, int x0, int y0, int x1, int y1, uint8_t threshold);

// The reading of wordGlyphs when the thresholds 129, 160 and 185 all give the
// same one; otherwise nothing.
std::optional<std::string> suggestRegion(const GreyImage& image, int x0, int y0, int x1, int y1);

// ---- Word table -----------------------------------------------------------------

// A box of the word table, in pixels of the image the table was read from,
// as the table gives it (width and height may be 0 or negative).
struct WordBox {
  int64_t left = 0, top = 0, width = 0, height = 0;
};

// The levels of the word table's rows.
inline constexpr int kPageLevel = 1;
inline constexpr int kLineLevel = 4;
inline constexpr int kWordLevel = 5;

// One row of Tesseract's word table (tab-separated, twelve columns).
struct WordRow {
  int level = 0;  // 1 page, 2 block, 3 paragraph, 4 line, 5 word; 0 for any other value
  std::string_view block, paragraph, line;
  std::optional<WordBox> box;  // when its four numbers read
  // The engine's confidence in the word, 0 to 100 (the whole part of the
  // table's figure); nothing when it does not read or is negative.
  std::optional<int> confidence;
  std::string_view text;
  // The row's position among the word rows (level 5) of the table, from 0;
  // -1 for the other levels. ReviewChange::Word counts the same way.
  int64_t word = -1;
};

// The rows of a word table, in order (the header is a row of level 0).
// Lines of another width than twelve columns are skipped; a line that does
// not fit in `maxLine` bytes with its line feed stops the reading and marks
// it failed. The rows point into `table`, which must outlive them.
class WordTableReader {
 public:
  explicit WordTableReader(std::string_view table, std::size_t maxLine = std::string_view::npos)
      : table_(table), maxLine_(maxLine) {}

  // The next row; false at the end or on failure.
  bool next(WordRow& row);
  bool failed() const { return failed_; }

 private:
  std::string_view table_;
  std::size_t maxLine_;
  std::size_t pos_ = 0;
  int64_t words_ = 0;
  bool failed_ = false;
};

// ---- Review pass ---------------------------------------------------------------

// One replacement: the word as the word table gives it (format characters
// removed, white space trimmed) and the Arabic-Indic reading put in its place.
struct ReviewChange {
  std::string Old;
  std::string New;
  // The word's position among the word rows of the table (WordRow::word);
  // -1 when not known.
  int64_t Word = -1;
};

struct ReviewResult {
  std::string text;                   // the page text, rewritten or unchanged
  std::vector<ReviewChange> changes;  // in word-table order; empty exactly when unchanged
};

// Reviews the numbers of one page. `text` is the page text the OCR engine
// wrote, `wordTable` the tab-separated word table of the same recognition run,
// `image` the page image that run read (word boxes are its pixel positions),
// or null. All or nothing: when the table and the text do not line up, the
// table is too large or has an over-long line, text is left after the last
// word, or no word changed, the text comes back unchanged with no changes.
ReviewResult rewriteArabicDigits(std::string_view text, std::string_view wordTable, const GreyImage* image);

// True when `text` holds a character of the Arabic script that is a letter or
// a decimal digit (Arabic-Indic or Extended Arabic-Indic): only such a page
// has numbers for the review to read. Malformed bytes count as neither.
bool holdsArabicScript(std::string_view text);

// True when `word` holds a decimal digit of any script and nothing but such
// digits and the characters . , / ٫ ٬ " and '.
bool numberLike(std::string_view word);

// True when `previous`, without leading and trailing ":" and "：", is one of
// the number labels (such as "المبلغ") and `word` is 2 to 8 ASCII letters: the
// OCR engine may have read a number after a label as Latin letters.
bool confusedAfterLabel(std::string_view previous, std::string_view word);

// `text` with its Arabic-Indic and Extended Arabic-Indic digits made ASCII.
std::string normalNumber(std::string_view text);

// `text` without its format characters (Unicode category Cf). Bytes that are
// not valid UTF-8 are kept as they are.
std::string plainNumbers(std::string_view text);

}  // namespace zimbrel::arabic_digits
