// The review pass over one page: walk the OCR engine's word table in step
// with the page text, re-read the words that look like numbers from the image,
// and rebuild the text with the readings that differ. Any disagreement between
// table and text abandons the page, since a replacement put at the wrong place
// would corrupt the text.
#include <cstdint>
#include <string>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/text_walk.h"

namespace zimbrel::arabic_digits {
namespace {

constexpr std::size_t kMaxTableBytes = 16777216;
constexpr std::size_t kMaxTextBytes = 8388608;
constexpr std::size_t kMaxLineBytes = 262144;  // with its line feed
constexpr int kMaxExamined = 80;
// The columns of the OCR engine's word table, in order; a line of any other
// width is not a word.
enum Column : std::size_t {
  kLevel,
  kPage,
  kBlock,
  kParagraph,
  kLine,
  kWordNum,
  kLeft,
  kTop,
  kWidth,
  kHeight,
  kConfidence,
  kText,
  kFieldCount
};
constexpr std::string_view kWordLevel = "5";
constexpr int kMaxBoxWidth = 1200;
constexpr int kMaxBoxHeight = 300;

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

// Lines of the table; a line longer than the reading buffer stops the reading
// and marks it failed.
class LineReader {
 public:
  explicit LineReader(std::string_view data) : data_(data) {}

  bool next(std::string_view& line) {
    if (failed_ || pos_ >= data_.size()) return false;
    std::size_t end = data_.find('\n', pos_);
    if (end == std::string_view::npos) end = data_.size();
    if (end - pos_ >= kMaxLineBytes) {
      failed_ = true;
      return false;
    }
    line = data_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    return true;
  }
  bool failed() const { return failed_; }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// Splits at tabs into at most 12 fields; the last keeps any further tabs.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < kFieldCount) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

bool hasSeparator(std::string_view word) {
  for (std::string_view sep : {".", ",", "٫", "٬"}) {
    if (word.find(sep) != std::string_view::npos) return true;
  }
  return false;
}

// The image's reading of a word's box, when it is a different number.
std::optional<std::string> proposal(const std::vector<std::string_view>& f, const std::string& word,
                                    const GreyImage& image) {
  if (hasSeparator(word)) return std::nullopt;
  auto left = parseWholeNumber(f[kLeft]);
  auto top = parseWholeNumber(f[kTop]);
  auto width = parseWholeNumber(f[kWidth]);
  auto height = parseWholeNumber(f[kHeight]);
  if (!left || !top || !width || !height) return std::nullopt;
  if (*left < 0 || *top < 0 || *left > image.width || *top > image.height || *width < 1 || *height < 1 ||
      *width > kMaxBoxWidth || *height > kMaxBoxHeight) {
    return std::nullopt;
  }
  const int x0 = static_cast<int>(*left);
  const int y0 = static_cast<int>(*top);
  auto reading = suggestRegion(image, x0, y0, x0 + static_cast<int>(*width), y0 + static_cast<int>(*height));
  if (!reading || normalNumber(*reading) == normalNumber(word)) return std::nullopt;
  return reading;
}

class PageWalk {
 public:
  PageWalk(std::string_view text, const GreyImage& image)
      : text_(text), image_(image), plain_(plainWithOffsets(text)) {}

  // Handles one line of the table; false when the table and the text part.
  bool word(std::string_view line) {
    std::vector<std::string_view> f = splitFields(line);
    if (f.size() != kFieldCount || f[kLevel] != kWordLevel) return true;
    std::string plainWord = plainNumbers(f[kText]);
    std::string word(trimWhiteSpace(plainWord));
    if (word.empty()) return true;
    if (!align(word)) return false;
    const std::size_t start = plain_.offsets[cursor_];
    const std::size_t last = plain_.offsets[cursor_ + word.size() - 1];
    cursor_ += word.size();

    std::string key = std::string(f[kBlock]) + ":" + std::string(f[kParagraph]) + ":" + std::string(f[kLine]);
    bool candidate = numberLike(word) || (key == prevKey_ && confusedAfterLabel(prevWord_, word));
    prevWord_ = word;
    prevKey_ = std::move(key);
    if (!candidate || examined_ >= kMaxExamined) return true;
    ++examined_;
    if (auto reading = proposal(f, word, image_)) replace(start, last, word, *reading);
    return true;
  }

  // The result once the whole table was walked.
  ReviewResult finish() {
    if (changes_.empty() || !trimWhiteSpace(std::string_view(plain_.bytes).substr(cursor_)).empty()) {
      return {std::string(text_), {}};
    }
    out_.append(text_.substr(copyStart_));
    return {std::move(out_), std::move(changes_)};
  }

 private:
  bool align(const std::string& word) {
    std::string_view plain = plain_.bytes;
    while (cursor_ < plain.size() && (plain[cursor_] == ' ' || plain[cursor_] == '\n' || plain[cursor_] == '\r' ||
                                      plain[cursor_] == '\t' || plain[cursor_] == '\f')) {
      ++cursor_;
    }
    return plain.substr(cursor_).starts_with(word);
  }

  void replace(std::size_t start, std::size_t last, const std::string& word, const std::string& reading) {
    out_.append(text_.substr(copyStart_, start - copyStart_));
    out_.append(reading);
    changes_.push_back({word, reading});
    copyStart_ = last + 1;
  }

  std::string_view text_;
  const GreyImage& image_;
  PlainText plain_;
  std::size_t cursor_ = 0;
  std::size_t copyStart_ = 0;
  std::string out_;
  std::vector<reviewChange> changes_;
  int examined_ = 0;
  std::string prevWord_;
  std::string prevKey_;
};

}  // namespace

ReviewResult rewriteArabicDigits(std::string_view text, std::string_view wordTable, const GreyImage* image) {
  ReviewResult unchanged{std::string(text), {}};
  if (image == nullptr || wordTable.empty() || wordTable.size() > kMaxTableBytes || text.size() > kMaxTextBytes) {
    return unchanged;
  }
  PageWalk walk(text, *image);
  LineReader lines(wordTable);
  std::string_view line;
  while (lines.next(line)) {
    if (!walk.word(line)) return unchanged;
  }
  if (lines.failed()) return unchanged;
  return walk.finish();
}

}  // namespace zimbrel::arabic_digits
