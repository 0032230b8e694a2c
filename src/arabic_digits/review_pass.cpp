// The review pass over one page: walk the OCR engine's word table in step
// with the page text, re-read the words that look like numbers from the image,
// and rebuild the text with the readings that differ. Any disagreement between
// table and text abandons the page, since a replacement put at the wrong place
// would corrupt the text.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/number_box.h"
#include "arabic_digits/review_rules.h"
#include "arabic_digits/text_walk.h"
#include "base/text.h"

namespace zimbrel::arabic_digits {
namespace {

constexpr std::size_t kMaxTableBytes = 16777216;
constexpr std::size_t kMaxTextBytes = 8388608;
constexpr std::size_t kMaxLineBytes = 262144;  // with its line feed
constexpr int kMaxExamined = 80;
constexpr int kMaxBoxWidth = 1200;
constexpr int kMaxBoxHeight = 300;
// A neighbour closer than the word's height is another part of the same
// number: the engine cut "٨١٢٩٢٢٥٤" into two words 31 pixels apart at a
// height of 35 on the sample pages, while words stand about 0.4 heights apart.
constexpr int64_t kSplitGapNumerator = 1;
constexpr int64_t kSplitGapDenominator = 1;
// A word shares a row of the page with words of Arabic letters when their
// boxes cover this share of its rows: lines stand 1.9 em apart on the sample
// pages and a word box is about one em high, so the words of the next line
// cover none of it, while a 0.65 degree skew moves a word 25 pixels over a
// page's width.
constexpr int64_t kRowOverlapNumerator = 1;
constexpr int64_t kRowOverlapDenominator = 2;
constexpr int kFrenchLineWords = 2;
// How far beside a number's box, in box heights, the ink must be its
// neighbours' letters (ReviewRules::lettersBeside): past the matcher's
// reach for a zero's dot (1.2 heights) and for the next digit.
constexpr int kLettersBesideReach = 2;
// How far beside a grown box, in percent of its height, no mark may stand
// (ReviewRules::cutStrokes): on the tuning half of the mail benchmark, with
// the zeros or the digit-gap tests left out, a grown box closer than that
// to the rest of its number was read as a part of it ("١٥" of "٢٠١٥", "٩٨٢"
// of "١٩٨٢", "٢-٢٠١٦" of "٧٧١٢-٢٠١٦"); from 60% none was.
constexpr int kGrownClearShare = 60;
// How far beside a grown box, in box heights, the gap to the next glyph is
// measured against the gaps inside it (endsAtWordGap): past that the next
// glyph is another word's.
constexpr int kWordGapReach = 2;
// How far beside a grown box, in percent of its height, no digit-sized
// glyph may stand on its line (digitBeside): a number's groups and the
// parts of a date stand closer than one and a half heights apart.
constexpr int kDigitBesideShare = 150;
constexpr std::string_view kAsciiLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The text without format characters, and for each of its bytes the offset
// of that byte in the text.
struct PlainText {
  std::string bytes;
  std::vector<uint32_t> offsets;
};

PlainText plainWithOffsets(std::string_view text) {
  PlainText plain;
  plain.bytes.reserve(text.size());
  plain.offsets.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = codePointAt(text, at);
    if (!isFormatChar(cp.value)) {
      plain.bytes.append(text.substr(at, cp.size));
      for (std::size_t k = 0; k < cp.size; ++k) plain.offsets.push_back(static_cast<uint32_t>(at + k));
    }
    at += cp.size;
  }
  return plain;
}

std::size_t digitCount(std::string_view word) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < word.size();) {
    CodePoint cp = codePointAt(word, at);
    at += cp.size;
    if (isDecimalDigit(cp.value)) ++n;
  }
  return n;
}

bool hasSeparator(std::string_view word) {
  for (std::string_view sep : {".", ",", "٫", "٬"}) {
    if (word.find(sep) != std::string_view::npos) return true;
  }
  return false;
}

// A full stop between two digits ("ع9.5"): a decimal number, where the
// stops of a word of marks are zeros.
bool decimalPoint(std::string_view word) {
  bool digitBefore = false;
  for (std::size_t at = 0; at < word.size();) {
    CodePoint cp = codePointAt(word, at);
    at += cp.size;
    if (cp.value == '.' && digitBefore && at < word.size() && isDecimalDigit(codePointAt(word, at).value)) return true;
    digitBefore = isDecimalDigit(cp.value);
  }
  return false;
}

// Full stops are the only separators of `word` and each stands between two
// digits ("8.١11", "4.097"): on a line of Arabic letters, where a decimal
// number is written with "٫", the engine's stop for the zero's dot.
bool stopsBetweenDigits(std::string_view word) {
  bool any = false;
  bool digitBefore = false;
  for (std::size_t at = 0; at < word.size();) {
    CodePoint cp = codePointAt(word, at);
    at += cp.size;
    if (cp.value == '.') {
      if (!digitBefore || at >= word.size() || !isDecimalDigit(codePointAt(word, at).value)) return false;
      any = true;
    } else if (cp.value == ',' || cp.value == 0x066B || cp.value == 0x066C) {
      return false;
    }
    digitBefore = isDecimalDigit(cp.value);
  }
  return any;
}

// One word of the table, with its span in the plain text.
struct TableWord {
  std::optional<WordBox> box;
  std::string word;        // format characters removed, white space trimmed
  std::string key;         // block:paragraph:line
  std::size_t cursor = 0;  // where the word starts in the plain text
  bool arabic = false;     // holds Arabic letters
  int64_t row = -1;        // its position among the table's word rows
  std::optional<int> confidence;
};

// How a word became a candidate; a marked one holds the marks the engine
// writes for zeros (ReviewRules::zeroMarks).
enum class Admission { none, specified, wider, marked };

class PageWalk {
 public:
  PageWalk(std::string_view text, const GreyImage& image, const ReviewRules& rules, std::vector<WordNote>* notes)
      : text_(text), image_(image), rules_(rules), notes_(notes), plain_(plainWithOffsets(text)) {}

  // Takes one row of the table; false when the table and the text part.
  bool take(const WordRow& row) {
    if (row.level != kWordLevel) return true;
    std::string plainWord = plainNumbers(row.text);
    std::string word(trimWhiteSpace(plainWord));
    if (word.empty()) return true;
    if (!align(word)) return false;
    std::string key = std::string(row.block) + ":" + std::string(row.paragraph) + ":" + std::string(row.line);
    const bool arabic = hasArabicLetter(word);
    if (arabic) arabicLines_.insert(key);
    words_.push_back({row.box, std::move(word), std::move(key), cursor_, arabic, row.word, row.confidence});
    cursor_ += words_.back().word.size();
    return true;
  }

  // Examines the candidates once the whole table lined up with the text.
  ReviewResult finish() {
    if (!trimWhiteSpace(std::string_view(plain_.bytes).substr(cursor_)).empty()) return {std::string(text_), {}};
    if (rules_.lookAlikeRows || rules_.lookAlikeBesideDigits) markArabicRows();
    for (std::size_t i = 0; i < words_.size(); ++i) i += examine(i);
    if (changes_.empty()) return {std::string(text_), {}};
    out_.append(text_.substr(copyStart_));
    return {std::move(out_), std::move(changes_)};
  }

  std::vector<WordNote> takeNotes() { return std::move(pending_); }

 private:
  bool align(const std::string& word) {
    std::string_view plain = plain_.bytes;
    while (cursor_ < plain.size() && (plain[cursor_] == ' ' || plain[cursor_] == '\n' || plain[cursor_] == '\r' ||
                                      plain[cursor_] == '\t' || plain[cursor_] == '\f')) {
      ++cursor_;
    }
    return plain.substr(cursor_).starts_with(word);
  }

  bool sameLine(std::size_t i, std::size_t j) const { return words_[i].key == words_[j].key; }

  bool arabicLine(const std::string& key) const { return arabicLines_.count(key) != 0; }

  // Whether word i is a candidate, and the part of it to read and replace.
  Admission candidate(std::size_t i, WordCore& core) const {
    core = bareWord(i);
    const std::string_view word = core.core;
    if (rules_.confidentLatin && confidentLatinWord(i)) return Admission::none;
    if (numberLike(word)) return Admission::specified;
    const bool labelBefore = i > 0 && sameLine(i - 1, i) && numberLabel(words_[i - 1].word, false);
    if (labelBefore && asciiLetterWord(word)) return Admission::specified;
    if (rules_.punctuationAside) {
      const WordCore bare = core;
      core = setPunctuationAside(word);
      core.prefix += bare.prefix;
      core.suffix += bare.suffix;
      core.stop = bare.stop;
      if (core.core.empty()) return Admission::none;
      if (numberLike(core.core)) return Admission::wider;
    }
    const std::string_view letters = core.core;
    if (rules_.unitWords && unitWord(letters)) return Admission::none;
    const bool labelNear = (i > 0 && sameLine(i - 1, i) && numberLabel(words_[i - 1].word, rules_.moreLabels)) ||
                           (rules_.labelEitherSide && i + 1 < words_.size() && sameLine(i, i + 1) &&
                            numberLabel(words_[i + 1].word, rules_.moreLabels));
    if (labelNear && asciiLetterWord(letters)) return Admission::wider;
    if (rules_.lookAlikeLetters && lookAlikeWord(letters, rules_.moreLookAlikeSigns) &&
        (arabicLine(words_[i].key) || (rules_.lookAlikeRows && numberLine(i) && arabicRow(i)))) {
      return Admission::wider;
    }
    if (rules_.mixedLookAlikes && mixedLookAlikeWord(letters)) return Admission::wider;
    if (rules_.longLookAlikes && longLookAlikeWord(letters) && arabicLine(words_[i].key)) return Admission::wider;
    if (rules_.lookAlikeBesideDigits && lookAlikeWord(letters, rules_.moreLookAlikeSigns) && besideArabicDigits(i) &&
        arabicRow(i)) {
      return Admission::wider;
    }
    if (rules_.separatorsInside && separatedNumber(letters) &&
        (arabicLine(words_[i].key) || letters.find_first_of("0123456789") != std::string_view::npos ||
         hasArabicIndicDigit(letters))) {
      return Admission::wider;
    }
    if (rules_.marksInDigitPlace && rules_.singleDigits && shortMark(letters) && arabicLine(words_[i].key) &&
        singleDigitPlace(i)) {
      return Admission::wider;
    }
    if (rules_.timeColons && letters.find(':') != std::string_view::npos &&
        separatedNumber(letters, kNumberSignsWithColon) &&
        (arabicLine(words_[i].key) || hasArabicIndicDigit(letters) || besideArabicDigits(i))) {
      return Admission::wider;
    }
    if (rules_.zeroMarks && markedLookAlikeWord(letters) &&
        (arabicLine(words_[i].key) || (rules_.lookAlikeRows && numberLine(i) && arabicRow(i)))) {
      return Admission::marked;
    }
    if (rules_.yearAfterFrenchMonth && i > 0 && frenchMonthName(words_[i - 1].word) && !frenchShapedWord(letters)) {
      if (lookAlikeWord(letters, rules_.moreLookAlikeSigns)) return Admission::wider;
      if (rules_.zeroMarks && markedLookAlikeWord(letters)) return Admission::marked;
    }
    return Admission::none;
  }

  // Word i, with its full stop or comma set aside when stopAtEnd (or, at
  // its start, stopAtStart) allows.
  WordCore bareWord(std::size_t i) const {
    const std::string_view word = words_[i].word;
    const std::size_t stop = rules_.stopAtEnd ? stopSize(word) : 0;
    const std::size_t lead = stop == 0 && rules_.stopAtStart && !leadingStopKept_ ? leadingStopSize(word) : 0;
    return WordCore{lead, stop, word.substr(lead, word.size() - stop - lead), 0, false, stop + lead > 0};
  }

  // The bytes of the full stop or comma opening `word` when the rest is
  // not empty and holds no other: the engine writes a right-to-left
  // sentence's stop after a number at the start of the word (".7١10").
  static std::size_t leadingStopSize(std::string_view word) {
    for (std::string_view stop : {".", ",", "،"}) {
      if (word.size() > stop.size() && word.starts_with(stop) && !hasSeparator(word.substr(stop.size())) &&
          !word.substr(stop.size()).starts_with("،")) {
        return stop.size();
      }
    }
    return 0;
  }

  // The bytes of the full stop or comma ending `word` when the rest is not
  // empty and holds no other ("12.5." is a decimal number).
  static std::size_t stopSize(std::string_view word) {
    std::size_t size = 0;
    for (std::string_view stop : {".", ",", "،"}) {
      if (word.size() > stop.size() && word.ends_with(stop)) size = stop.size();
    }
    if (size == 0 || hasSeparator(word.substr(0, word.size() - size)) ||
        word.substr(0, word.size() - size).ends_with("،")) {
      return 0;
    }
    return size;
  }

  // A word shaped as French is written, which the engine was sure of, on
  // a line where such words, two or more, outnumber the Arabic ones (see
  // ReviewRules::confidentLatin): a word alone on its line is no sentence.
  bool confidentLatinWord(std::size_t i) const {
    if (!confidentFrench(words_[i])) return false;
    int french = 0;
    int arabic = 0;
    for (std::size_t j = lineStart(i); j < words_.size() && sameLine(i, j); ++j) {
      french += confidentFrench(words_[j]) ? 1 : 0;
      arabic += words_[j].arabic ? 1 : 0;
    }
    return french >= kFrenchLineWords && french > arabic;
  }

  static bool confidentFrench(const TableWord& w) {
    return w.confidence && *w.confidence >= kConfidentLatin && frenchShapedWord(setPunctuationAside(w.word).core);
  }

  std::size_t lineStart(std::size_t i) const {
    while (i > 0 && sameLine(i - 1, i)) --i;
    return i;
  }

  bool besideArabicDigits(std::size_t i) const {
    return (i > 0 && sameLine(i - 1, i) && hasArabicIndicDigit(words_[i - 1].word)) ||
           (i + 1 < words_.size() && sameLine(i, i + 1) && hasArabicIndicDigit(words_[i + 1].word));
  }

  // A number label or a month name stands right beside word i on its line,
  // where a number of one digit is at home.
  bool singleDigitPlace(std::size_t i) const {
    for (std::size_t j : {i - 1, i + 1}) {
      if (j >= words_.size() || !sameLine(i, j)) continue;
      if (numberLabel(words_[j].word, false) || monthName(words_[j].word)) return true;
      if (rules_.moreDigitPlaces && countingWord(words_[j].word)) return true;
    }
    return false;
  }

  // A word with one or two characters besides its punctuation.
  static bool shortMark(std::string_view core) {
    std::size_t chars = 0;
    for (std::size_t at = 0; at < core.size(); ++chars) at += codePointAt(core, at).size;
    return chars >= 1 && chars <= 2;
  }

  // Whether every other word of word i's line is a number: a table cell or a
  // number set apart from its label, not a line of Latin text.
  bool numberLine(std::size_t i) const {
    for (std::size_t j = i; j-- > 0 && sameLine(i, j);) {
      if (!numberLike(words_[j].word)) return false;
    }
    for (std::size_t j = i + 1; j < words_.size() && sameLine(i, j); ++j) {
      if (!numberLike(words_[j].word)) return false;
    }
    return true;
  }

  // Whether words with Arabic letters share the page row of word i: their
  // boxes cover at least kRowOverlap of the rows of word i's box.
  bool arabicRow(std::size_t i) const {
    const auto& box = words_[i].box;
    auto rows = box ? rowSpan(*box) : std::nullopt;
    if (!rows) return false;
    const int64_t covered = arabicRowsBelow_[rows->second] - arabicRowsBelow_[rows->first];
    return covered * kRowOverlapDenominator >= kRowOverlapNumerator * box->height;
  }

  // The image rows [first, second) a word box stands on; nothing for a box
  // no word has.
  std::optional<std::pair<std::size_t, std::size_t>> rowSpan(const WordBox& box) const {
    if (box.height < 1 || box.height > kMaxBoxHeight) return std::nullopt;
    const int64_t height = std::max(0, image_.height);
    const int64_t top = std::clamp<int64_t>(box.top, -kMaxBoxHeight, height);
    const int64_t bottom = std::clamp<int64_t>(top + box.height, 0, height);
    return std::pair{static_cast<std::size_t>(std::max<int64_t>(top, 0)), static_cast<std::size_t>(bottom)};
  }

  // Fills arabicRowsBelow_: for each pixel row y of the image, how many rows
  // above y are covered by the box of a word with Arabic letters. One pass
  // over the words and one over the rows, whatever the table holds.
  void markArabicRows() {
    const auto height = static_cast<std::size_t>(std::max(0, image_.height));
    std::vector<int64_t> starts(height + 1, 0);
    for (const TableWord& w : words_) {
      auto box = w.arabic ? w.box : std::nullopt;
      auto rows = box ? rowSpan(*box) : std::nullopt;
      if (!rows || rows->first >= rows->second) continue;
      ++starts[rows->first];
      --starts[rows->second];
    }
    arabicRowsBelow_.assign(height + 1, 0);
    int64_t open = 0;
    for (std::size_t y = 0; y < height; ++y) {
      open += starts[y];
      arabicRowsBelow_[y + 1] = arabicRowsBelow_[y] + (open > 0 ? 1 : 0);
    }
  }

  // The engine sometimes cuts a long number into two words; a reading of one
  // part would put a wrong number into the text. A word of the line that is
  // not Arabic and stands closer than kSplitGap times the word's height is
  // taken for the other part.
  // For a number the engine wrote in digits (`digits`), only a neighbour
  // that may be a part of a number counts (digits or look-alikes, not a
  // French word), and only one standing beside it: boxes that overlap are
  // no two parts of one number.
  bool splitNumber(std::size_t i, bool digits = false) const {
    const auto& box = words_[i].box;
    if (!box) return false;
    for (std::size_t j : {i - 1, i + 1}) {
      if (j >= words_.size() || !sameLine(i, j) || words_[j].arabic) continue;
      if (digits && !numberPart(words_[j].word)) continue;
      if (rules_.yearAfterFrenchMonth && frenchMonthName(words_[j].word)) continue;
      const auto& other = words_[j].box;
      if (!other) continue;
      const int64_t gap = std::max(other->left - (box->left + box->width), box->left - (other->left + other->width));
      if (digits && gap < 0) continue;
      if (gap * kSplitGapDenominator >= kSplitGapNumerator * box->height) continue;
      if (rules_.groupsApart && standApart(*box, *other)) continue;
      return true;
    }
    return false;
  }

  // Whether the glyphs of two boxes stand a word's space apart on the page,
  // wider than the gaps between the glyphs inside them (see apartAcross):
  // two groups of a telephone number, not one number the engine cut.
  bool standApart(const WordBox& a, const WordBox& b) const {
    if (!usableBox(a) || !usableBox(b)) return false;
    const WordBox& left = a.left <= b.left ? a : b;
    const WordBox& right = a.left <= b.left ? b : a;
    const int64_t gap = right.left - (left.left + left.width);
    if (gap < 0) return false;
    const int64_t x0 = left.left;
    const int64_t x1 = right.left + right.width;
    const int64_t y0 = std::min(a.top, b.top);
    const int64_t y1 = std::max(a.top + a.height, b.top + b.height);
    if (x1 - x0 > kMaxBoxWidth || y1 - y0 > kMaxBoxHeight) return false;
    return apartAcross(image_, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1),
                       static_cast<int>(left.left + left.width + gap / 2));
  }

  bool numberPart(std::string_view word) const {
    const WordCore core = setPunctuationAside(word);
    return numberLike(core.core) ||
           (lookAlikeWord(core.core, rules_.moreLookAlikeSigns) && !frenchShapedWord(core.core)) ||
           mixedLookAlikeWord(core.core);
  }

  // Examines word i; gives how many words after it were examined with it.
  std::size_t examine(std::size_t i) {
    WordNote note;
    note.word = words_[i].word;
    WordCore core;
    const Admission admission = candidate(i, core);
    if (admission == Admission::none) {
      record(std::move(note));
      return 0;
    }
    if (examined_ >= kMaxExamined) {
      note.outcome = WordOutcome::overCap;
      record(std::move(note));
      return 0;
    }
    ++examined_;
    if (rules_.joinParts && join(i, core)) return 1;
    if ((admission != Admission::specified && splitNumber(i)) ||
        (admission == Admission::specified && rules_.splitDigits && splitNumber(i, true))) {
      note.outcome = WordOutcome::splitNumber;
      record(std::move(note));
      return 0;
    }
    if (rules_.zeroDots && core.colons > 0 && !core.parentheses && colonsAreZeros(i)) core = bareWord(i);
    const bool singleDigit = rules_.singleDigits && singleDigitPlace(i);
    const bool marked = admission == Admission::marked;
    stopsAreZerosNow_ = rules_.stopsAsZeros && !marked && arabicLine(words_[i].key) && stopsBetweenDigits(core.core);
    note.outcome = propose(words_[i].box, words_[i].word, core, singleDigit, marked, note.refusal);
    // A word whose opening stop set aside gives no reading is examined
    // whole again: that stop may be a zero's dot (".FO" for "٠٣٥").
    if (rules_.leadingStopWhole && !leadingStopKept_ && bareWord(i).prefix > 0 &&
        note.outcome != WordOutcome::replaced && note.outcome != WordOutcome::sameNumber) {
      leadingStopKept_ = true;
      --examined_;
      const std::size_t after = examine(i);
      leadingStopKept_ = false;
      return after;
    }
    if ((rules_.grownBoxes || rules_.cutStrokes) && note.outcome == WordOutcome::refused) {
      if (auto after = grow(i, core, note)) return *after;
    }
    if (rules_.lettersBeside && note.outcome == WordOutcome::refused && note.refusal == Refusal::inkBeside &&
        lettersBeside(i)) {
      lettersBesideNow_ = true;
      note.outcome = propose(words_[i].box, words_[i].word, core, singleDigit, marked, note.refusal);
      lettersBesideNow_ = false;
    }
    if (note.outcome == WordOutcome::replaced) {
      const std::size_t at = words_[i].cursor + core.prefix;
      replace(plain_.offsets[at], plain_.offsets[at + core.core.size() - 1], std::string(core.core), reading_,
              words_[i].row);
      note.replacedPart = core.core;
      note.reading = reading_;
    }
    record(std::move(note));
    return 0;
  }

  // Reads word i (of core `core`) and the next word as one number when
  // both are parts of one (see ReviewRules::joinParts), and replaces them
  // by the reading; false when that is not so, leaving word i to be
  // examined alone.
  bool join(std::size_t i, const WordCore& core) {
    const std::size_t j = i + 1;
    if (j >= words_.size() || !sameLine(i, j) || words_[j].arabic || core.suffix != 0 || core.parentheses) {
      return false;
    }
    WordCore next;
    if (candidate(j, next) == Admission::none || next.prefix != 0 || next.parentheses) return false;
    const auto& a = words_[i].box;
    const auto& b = words_[j].box;
    if (!usableBox(a) || !usableBox(b)) return false;
    const bool aLeft = a->left <= b->left;
    const WordBox& left = aLeft ? *a : *b;
    const WordBox& right = aLeft ? *b : *a;
    const int64_t gap = right.left - (left.left + left.width);
    if (gap < 0 || gap * kSplitGapDenominator >= kSplitGapNumerator * std::max(left.height, right.height)) {
      return false;
    }
    const int x0 = static_cast<int>(left.left);
    const int x1 = static_cast<int>(right.left + right.width);
    const int y0 = static_cast<int>(std::min(a->top, b->top));
    const int y1 = static_cast<int>(std::max(a->top + a->height, b->top + b->height));
    const int cut = static_cast<int>(left.left + left.width + gap / 2);
    if (x1 - x0 > kMaxBoxWidth || y1 - y0 > kMaxBoxHeight || !oneNumberAcross(image_, x0, y0, x1, y1, cut)) {
      return false;
    }
    const std::string joined = std::string(core.core) + std::string(next.core);
    if (hasSeparator(joined)) return false;
    WordCore both{0, 0, joined, core.colons + next.colons, false, next.stop};
    ReadOptions options = readOptions(both, false);
    const std::string signs = signsInside(joined);
    options.separators = signs;
    Refusal why = Refusal::none;
    auto reading = readRegion(image_, x0, y0, x1, y1, options, &why);
    if (!reading || normalNumber(*reading) == normalNumber(joined)) return false;
    if (rules_.fewerDigits && numberLike(joined) && digitCount(*reading) < digitCount(joined)) return false;
    const std::size_t start = words_[i].cursor + core.prefix;
    const std::size_t end = words_[j].cursor + next.prefix + next.core.size();
    replace(plain_.offsets[start], plain_.offsets[end - 1], plain_.bytes.substr(start, end - start), *reading,
            words_[i].row);
    WordNote first;
    first.word = words_[i].word;
    first.outcome = WordOutcome::replaced;
    first.replacedPart = core.core;
    first.reading = *reading;
    record(std::move(first));
    WordNote second;
    second.word = words_[j].word;
    second.outcome = WordOutcome::joined;
    record(std::move(second));
    ++examined_;
    return true;
  }

  // Reads word i again in its box grown over the rest of the number (see
  // ReviewRules::grownBoxes) and replaces it, with the words the grown box
  // holds, by the reading; gives how many words after it were replaced with
  // it, or nothing when that is not so and `note` stands.
  std::optional<std::size_t> grow(std::size_t i, const WordCore& core, WordNote& note) {
    // A number standing right beside another part of one may be that part
    // alone, however whole its grown box looks.
    if (!usableBox(words_[i].box) || splitNumber(i, true)) return std::nullopt;
    const Growth reach = rules_.grownBoxes ? Growth::nearGlyphs : Growth::cutStrokes;
    const auto grown = grownNumberBox(image_, pixelBox(*words_[i].box), reach);
    if (!grown) return std::nullopt;
    // The rest of a longer number (a zero's dot, a "/", the next digit) may
    // stand beyond the grown box further than the matcher's whole-word test
    // looks: the grown box must stand clear of any mark.
    const int h = grown->y1 - grown->y0;
    if (!standsClear(image_, *grown, h * kGrownClearShare / 100) || !endsAtWordGap(image_, *grown, kWordGapReach * h) ||
        digitBeside(image_, *grown, h * kDigitBesideShare / 100)) {
      return std::nullopt;
    }
    std::vector<NearWord> near;
    for (std::size_t j = 0; j < words_.size(); ++j) {
      if (j == i || !usableBox(words_[j].box)) continue;
      const PixelBox other = pixelBox(*words_[j].box);
      if (boxesOverlap(other, *grown)) {
        near.push_back({j, other, sameLine(i, j), !words_[j].arabic && numberLike(words_[j].word)});
      }
    }
    const auto held = wordsInGrownBox(i, *grown, near);
    if (!held || (held->first < i && core.prefix > 0) || (held->last > i && core.suffix > 0)) return std::nullopt;
    const std::size_t start = held->first < i ? words_[held->first].cursor : words_[i].cursor + core.prefix;
    const std::size_t end = held->last > i ? words_[held->last].cursor + words_[held->last].word.size()
                                           : words_[i].cursor + core.prefix + core.core.size();
    if (plain_.offsets[start] < copyStart_) return std::nullopt;
    const std::string text = plain_.bytes.substr(start, end - start);
    std::string joined;
    for (std::size_t j = held->first; j <= held->last; ++j) joined += j == i ? std::string(core.core) : words_[j].word;
    ReadOptions options = readOptions(core, rules_.singleDigits && singleDigitPlace(i));
    const std::string signs = signsInside(joined);
    options.separators = signs;
    Refusal why = Refusal::none;
    auto reading = readRegion(image_, grown->x0, grown->y0, grown->x1, grown->y1, options, &why);
    if (!reading || normalNumber(*reading) == normalNumber(joined)) return std::nullopt;
    if (rules_.fewerDigits && numberLike(joined) && digitCount(*reading) < digitCount(joined)) return std::nullopt;
    replace(plain_.offsets[start], plain_.offsets[end - 1], text, *reading, words_[held->first].row);
    // The notes of the held words: the first carries the reading.
    const std::string firstPart = held->first == i ? std::string(core.core) : words_[held->first].word;
    if (notes_ && held->first < i) {
      for (std::size_t j = held->first; j < i; ++j) pending_[j].outcome = WordOutcome::joined;
      pending_[held->first] = {words_[held->first].word, WordOutcome::replaced, Refusal::none, firstPart, *reading};
      note.outcome = WordOutcome::joined;
    } else {
      note.outcome = WordOutcome::replaced;
      note.refusal = Refusal::none;
      note.replacedPart = firstPart;
      note.reading = *reading;
    }
    record(std::move(note));
    for (std::size_t j = i + 1; j <= held->last; ++j) {
      WordNote joinedNote;
      joinedNote.word = words_[j].word;
      joinedNote.outcome = WordOutcome::joined;
      record(std::move(joinedNote));
      ++examined_;
    }
    return held->last - i;
  }

  // Whether the ink beside word i's box is that of its neighbours' letters
  // (see ReviewRules::lettersBeside).
  bool lettersBeside(std::size_t i) const {
    if (!usableBox(words_[i].box)) return false;
    std::vector<PixelBox> letters;
    for (std::size_t j : {i - 1, i + 1}) {
      if (j >= words_.size() || !sameLine(i, j) || !usableBox(words_[j].box) || !arabicLetterWord(words_[j].word)) {
        continue;
      }
      letters.push_back(pixelBox(*words_[j].box));
    }
    const PixelBox box = pixelBox(*words_[i].box);
    const int reach = kLettersBesideReach * (box.y1 - box.y0);
    return inkBesideHeldBy(image_, box, reach, letters) && lettersNearest(image_, box, reach) &&
           endsAtWordGap(image_, box, reach);
  }

  static bool arabicLetterWord(std::string_view word) {
    return hasArabicLetter(word) && digitCount(word) == 0 &&
           word.find_first_of(kAsciiLetters) == std::string_view::npos;
  }

  static PixelBox pixelBox(const WordBox& b) {
    return {static_cast<int>(b.left), static_cast<int>(b.top), static_cast<int>(b.left + b.width),
            static_cast<int>(b.top + b.height)};
  }

  bool usableBox(const std::optional<WordBox>& box) const {
    return box && box->left >= 0 && box->top >= 0 && box->left <= image_.width && box->top <= image_.height &&
           box->width >= 1 && box->height >= 1 && box->width <= kMaxBoxWidth && box->height <= kMaxBoxHeight;
  }

  std::optional<std::string> read(const WordBox& box, const ReadOptions& options, Refusal& why) const {
    const int x0 = static_cast<int>(box.left);
    const int y0 = static_cast<int>(box.top);
    return readRegion(image_, x0, y0, x0 + static_cast<int>(box.width), y0 + static_cast<int>(box.height), options,
                      &why);
  }

  // The engine writes the Arabic-Indic zero as a colon ("Vo:" for "١٥٠"):
  // when the box reads as a number with the colons kept as part of it, no
  // colon is drawn there (two dots are no zero) and the whole word is the
  // number.
  bool colonsAreZeros(std::size_t i) const {
    if (!usableBox(words_[i].box)) return false;
    const WordCore whole = bareWord(i);
    Refusal ignored = Refusal::none;
    return read(*words_[i].box, readOptions(whole, false), ignored).has_value();
  }

  ReadOptions readOptions(const WordCore& core, bool singleDigit) const {
    ReadOptions options;
    options.colons = core.colons;
    options.parentheses = core.parentheses;
    options.stop = core.stop;
    options.stopUnwritten = rules_.unwrittenStop && !core.stop;
    options.closerLook = rules_.closerLook;
    options.wholeWord = rules_.wholeWord;
    options.fiveBesideDigits = rules_.fiveBesideDigits;
    options.countTeeth = rules_.countTeeth;
    options.digitGap = rules_.digitGap && !lettersBesideNow_;
    options.singleDigit = singleDigit;
    options.zeroDots = rules_.zeroDots;
    options.moreFaces = rules_.moreFaces;
    options.splitOverlaps = rules_.overlapSplit;
    options.calibratedScore = rules_.calibratedScore;
    options.softRefs = rules_.softRefs;
    options.pairAsOne = rules_.pairAsOne;
    options.narrowSlashes = rules_.narrowSlashes;
    options.unwrittenSlashes = rules_.unwrittenSlashes;
    options.unwrittenDashes = rules_.unwrittenDashes;
    options.unwrittenColons = rules_.unwrittenColons;
    options.smallZeros = rules_.smallZeros;
    options.lowZeros = rules_.lowZeros;
    options.lowByGlyphs = rules_.lowByGlyphs;
    options.oneBesideDigits = rules_.oneBesideDigits;
    options.toldTwoThreeTall = rules_.smallTwoThree;
    return options;
  }

  // The parts of `word` between the characters of `signs`.
  static std::vector<std::string_view> partsBetween(std::string_view word, std::string_view signs) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
      const std::size_t end = word.find_first_of(signs, start);
      parts.push_back(word.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos) return parts;
      start = end + 1;
    }
  }

  // Whether a part of `reading` between the signs has fewer digits than the
  // engine's part of `word` in its place, where that part is a number.
  static bool fewerInSomePart(std::string_view word, std::string_view reading, std::string_view signs) {
    const std::vector<std::string_view> engine = partsBetween(word, signs);
    const std::vector<std::string_view> read = partsBetween(reading, signs);
    if (engine.size() != read.size()) return false;
    for (std::size_t k = 0; k < engine.size(); ++k) {
      if (numberLike(engine[k]) && digitCount(read[k]) < digitCount(engine[k])) return true;
    }
    return false;
  }

  // The signs inside a number that the rules look for on the page.
  std::string signsInside(std::string_view word) const {
    if (rules_.timeColons) return separatorSigns(word, kNumberSignsWithColon);
    return rules_.separatorsInside ? separatorSigns(word) : std::string();
  }

  // The image's reading of a word's box, when it is a different number;
  // `core` becomes the whole `word` when the reading holds the colon the
  // engine set at its end.
  WordOutcome propose(const std::optional<WordBox>& box, std::string_view word, WordCore& core, bool singleDigit,
                      bool marked, Refusal& why) {
    if (!stopsAreZerosNow_ && (marked ? decimalPoint(core.core) : hasSeparator(core.core))) {
      return WordOutcome::separator;
    }
    if (!usableBox(box)) return WordOutcome::badBox;
    ReadOptions options = readOptions(core, singleDigit);
    std::string signs = signsInside(core.core);
    options.separators = signs;
    auto reading = read(*box, options, why);
    // A "-" or ":" of a marked word may be a zero of the page ("FV/-1/1401"
    // for "٢٧/٠٦/١٩٥٦"): its slashes alone are looked for.
    if (!reading && marked && why == Refusal::separator) {
      std::string slashes = separatorSigns(signs, "/");
      if (!slashes.empty() && slashes != signs) {
        signs = std::move(slashes);
        options.separators = signs;
        reading = read(*box, options, why);
      }
    }
    // A "/" of the engine's may be a digit of the page ("/10" for "١٥٧").
    if (!reading && !signs.empty() && why == Refusal::separator) {
      options.separators = {};
      reading = read(*box, options, why);
    }
    if (!reading && rules_.colonAtEnd && core.colons > 0 && !core.parentheses && !core.stop && signs.empty()) {
      const WordCore whole{0, 0, word, 0, false};
      ReadOptions time = readOptions(whole, singleDigit);
      time.separators = ":";
      Refusal timeWhy = Refusal::none;
      reading = read(*box, time, timeWhy);
      if (reading) core = whole;
    }
    if (!reading) return WordOutcome::refused;
    if (normalNumber(*reading) == normalNumber(core.core)) return WordOutcome::sameNumber;
    if (rules_.sameDigitCount && numberLike(core.core) && digitCount(*reading) != digitCount(core.core)) {
      return WordOutcome::digitCount;
    }
    if (rules_.fewerDigits && numberLike(core.core) && digitCount(*reading) < digitCount(core.core)) {
      return WordOutcome::digitCount;
    }
    if (rules_.fewerDigitsInParts && !signs.empty() && fewerInSomePart(core.core, *reading, signs)) {
      return WordOutcome::digitCount;
    }
    reading_ = std::move(*reading);
    return WordOutcome::replaced;
  }

  void replace(std::size_t start, std::size_t last, const std::string& word, const std::string& reading, int64_t row) {
    out_.append(text_.substr(copyStart_, start - copyStart_));
    out_.append(reading);
    changes_.push_back({word, reading, row});
    copyStart_ = last + 1;
  }

  void record(WordNote note) {
    if (notes_) pending_.push_back(std::move(note));
  }

  std::string_view text_;
  const GreyImage& image_;
  const ReviewRules& rules_;
  std::vector<WordNote>* notes_;
  PlainText plain_;
  std::vector<TableWord> words_;
  std::unordered_set<std::string> arabicLines_;  // keys of lines holding Arabic letters
  std::vector<int64_t> arabicRowsBelow_;         // see markArabicRows
  std::size_t cursor_ = 0;
  std::size_t copyStart_ = 0;
  std::string out_;
  std::string reading_;
  std::vector<ReviewChange> changes_;
  std::vector<WordNote> pending_;
  int examined_ = 0;
  bool lettersBesideNow_ = false;  // reading word beside its neighbours' letters (ReviewRules::lettersBeside)
  bool leadingStopKept_ = false;   // word examined again with its opening stop (ReviewRules::leadingStopWhole)
  bool stopsAreZerosNow_ = false;  // the word's full stops may be zeros (ReviewRules::stopsAsZeros)
};

}  // namespace

// Kept by the page benchmark (bench/arabic_digits/digit_review_pages.cpp,
// 144 Arabic pages; numbers right after the review with "ara+fra" /
// "fra+ara+eng", 747 / 720 with these rules against 283 / 229 as first
// specified): each rule is measured by leaving it out of the full set. The
// colon and parenthesis rule (22 / 22), the look-alike rule (228 / 275),
// the closer look (3 / 3), "٥" beside Arabic-Indic digits (58 / 56),
// look-alike words on Arabic rows (79 / 87), words mixing Arabic and Latin
// letters (29 / 16), the further look-alike signs (21 / 12) and the teeth of
// "٢" and "٣" (60 / 61) each find more. The two guards remove the wrong
// readings the others let through, boxes holding only a part of a number:
// ink beside the box (1 wrong with "ara+fra", at the cost of 3 and 1
// numbers) and a digit beside it (1 and 1 wrong, at no cost). None makes a
// wrong reading or a change on the French or bilingual pages. The same count
// of digits is not kept: it loses 137 / 93 numbers (16 with "ara+fra" on the
// bilingual pages) and stops no wrong reading there. The label on
// either side and the grown label list find nothing the look-alike rule
// does not, and are not kept.
//
// The rules for letters were tuned on the tuning half of the mail benchmark
// (bench/arabic_digits/digit_review_mail.cpp, 84 documents, 2,124
// Arabic-Indic numbers; the held-out half was not looked at while tuning):
// with these rules 441 / 428 numbers right after the review against 145 /
// 125 as first specified, no wrong proposal, no change on French pages (on
// the page benchmark above 950 / 935, none wrong). Left out of all the
// wider rules one at a time, zeros read find 68 / 75, one digit by a label
// or month 52 / 50, "/" and "-" inside numbers 31 / 31, the references of
// six faces 13 / 16, two digits sharing columns 10 / 12 and the calibrated
// best score 7 / 9. The look past the box for a zero's dot or a digit
// comes with zeros: left out with them, it lets 2 / 1 wrong readings of the
// other rules through. Fewer digits than the
// engine's number and confident French words cost nothing and stop the
// letter's year ("٢٠٢٤" read as "٢٤") and French words on Arabic lines.
// Numbers in digits beside a part cost 30 / 22 numbers and stop no wrong
// reading on either benchmark, and look-alike words beside Arabic-Indic
// digits find nothing more: neither is kept.
//
// The rules for sentences and counters, tuned on the same tuning half and
// then run once on the held-out half (84 documents, 2,124 numbers, Amiri
// held out entirely): with them 530 / 515 numbers right on the tuning half
// and 451 / 439 held out, against 441 / 428 and 373 / 361 without them, no
// wrong proposal, no change on French pages (on the page benchmark 1,010 /
// 992, none wrong). Each one's figure is in review_rules.h. Two parts of a
// number read as one made a wrong reading on the held-out half and is not
// run. Times read with their colon made one too, a time the box held a part
// of; they are run with the guard on each part of a number that keeps it,
// and the colon a time's end lost with them: 576 / 560 on the tuning half
// and 480 / 466 held out, none wrong (on the page benchmark 1,026 / 1,005,
// none wrong).
//
// Look-alike words with the marks the engine writes for zeros, neighbours
// whose glyphs stand a word's space apart taken for two numbers and the
// year after a French month, each tuned on the tuning half and then run
// once on the held-out half: with them 658 / 666 on the tuning half and
// 537 / 549 held out, none wrong, no change on French pages (on the page
// benchmark 1,095 / 1,118, none wrong). Left out of these rules one at a
// time, the marks of zeros find 33 / 40 on the tuning half and 20 / 28
// held out, the neighbours standing apart 55 / 80 and 40 / 60, the year
// after a French month 10 / 13 and 4 / 5. Words mixing Arabic look-alike
// letters with digits and signs ("١:ك/1/"), read as the words with marks
// of zeros, were measured and dropped: 4 / 2 more on the tuning half, none
// held out, and a wrong reading there with the marks of zeros left out.
//
// Ink beside a number taken for its neighbours' letters, and boxes grown
// over the strokes they cut, each guarded by the test that the box ends at
// a word's space (and a grown one by the digit beside it), tuned on the
// tuning half and run on the held-out half: 798 / 810 on the tuning half
// and 631 / 637 held out (against 764 / 778 and 595 / 606), none wrong, no
// change on French pages (on the page benchmark 1,270 / 1,293, none
// wrong). The letters beside alone: 783 / 795 and 611 / 621.
//
// Full stops between digits taken for zeros and a stop opening a word set
// aside (with the word read whole again where that gives nothing), tuned
// on the tuning half and then run once on the held-out half: with them
// 780 / 787 on the tuning half and 597 / 606 held out (against 764 / 778
// and 595 / 606), none wrong, no change on French pages (on the page
// benchmark 1,271 / 1,290 against 1,254 / 1,280, none wrong). Look-alike
// words of nine to twelve characters add 2 / 1 and 1 / 1 but would read
// nine capitals after a label, which the label rule keeps a word. Two
// parts of a number read as one still make a wrong reading held out with
// them, and a guard against a third part beside the pair (a row of
// telephone groups) did not stop it: not run. Readings with fewer digits
// than the engine's number, taken where no gap inside the box stands apart
// from the others, found 14 / 11 more on the tuning half but read two
// telephone groups the engine wrote as one word as one number: dropped.
const ReviewRules kReviewRules{.punctuationAside = true,
                               .lookAlikeLetters = true,
                               .closerLook = true,
                               .wholeWord = true,
                               .fiveBesideDigits = true,
                               .lookAlikeRows = true,
                               .mixedLookAlikes = true,
                               .moreLookAlikeSigns = true,
                               .countTeeth = true,
                               .digitGap = true,
                               .fewerDigits = true,
                               .confidentLatin = true,
                               .singleDigits = true,
                               .separatorsInside = true,
                               .zeroDots = true,
                               .moreFaces = true,
                               .overlapSplit = true,
                               .calibratedScore = true,
                               .timeColons = true,
                               .colonAtEnd = true,
                               .stopAtEnd = true,
                               .moreDigitPlaces = true,
                               .marksInDigitPlace = true,
                               .unwrittenStop = true,
                               .fewerDigitsInParts = true,
                               .zeroMarks = true,
                               .groupsApart = true,
                               .yearAfterFrenchMonth = true,
                               .stopAtStart = true,
                               .cutStrokes = true,
                               .lettersBeside = true,
                               .softRefs = true,
                               .pairAsOne = true,
                               .narrowSlashes = true,
                               .unwrittenSlashes = true,
                               .unwrittenDashes = true,
                               .smallZeros = true,
                               .lowZeros = true,
                               .lowByGlyphs = true,
                               .oneBesideDigits = true,
                               .stopsAsZeros = true,
                               .leadingStopWhole = true,
                               .smallTwoThree = true,
                               .unitWords = true};

ReviewResult reviewPage(std::string_view text, std::string_view wordTable, const GreyImage* image,
                        const ReviewRules& rules, std::vector<WordNote>* notes) {
  ReviewResult unchanged{std::string(text), {}};
  if (notes) notes->clear();
  if (image == nullptr || wordTable.empty() || wordTable.size() > kMaxTableBytes || text.size() > kMaxTextBytes) {
    return unchanged;
  }
  PageWalk walk(text, *image, rules, notes);
  WordTableReader rows(wordTable, kMaxLineBytes);
  WordRow row;
  while (rows.next(row)) {
    if (!walk.take(row)) return unchanged;
  }
  if (rows.failed()) return unchanged;
  ReviewResult result = walk.finish();
  if (notes) *notes = walk.takeNotes();
  return result;
}

ReviewResult rewriteArabicDigits(std::string_view text, std::string_view wordTable, const GreyImage* image) {
  return reviewPage(text, wordTable, image, kReviewRules, nullptr);
}

}  // namespace zimbrel::arabic_digits
