// Tesseract's word table read row by row, for the digit review and the PDF's
// text layer alike, so that both count the word rows the same way.
#include "arabic_digits/arabic_digits.h"
#include "base/text.h"

namespace zimbrel::arabic_digits {
namespace {

// The columns of the word table, in order; a line of any other width is not
// a row.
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

int levelOf(std::string_view field) {
  return field.size() == 1 && field[0] >= '1' && field[0] <= '5' ? field[0] - '0' : 0;
}

std::optional<WordBox> boxOf(const std::vector<std::string_view>& f) {
  auto left = parseWholeNumber(f[kLeft]);
  auto top = parseWholeNumber(f[kTop]);
  auto width = parseWholeNumber(f[kWidth]);
  auto height = parseWholeNumber(f[kHeight]);
  if (!left || !top || !width || !height) return std::nullopt;
  return WordBox{*left, *top, *width, *height};
}

// Tesseract writes "96.5", "-1" for rows that are no words.
std::optional<int> confidenceOf(std::string_view field) {
  auto whole = parseWholeNumber(field.substr(0, field.find('.')));
  if (!whole || *whole < 0 || *whole > 100) return std::nullopt;
  return static_cast<int>(*whole);
}

}  // namespace

bool WordTableReader::next(WordRow& row) {
  while (!failed_ && pos_ < table_.size()) {
    std::size_t end = table_.find('\n', pos_);
    if (end == std::string_view::npos) end = table_.size();
    if (maxLine_ != std::string_view::npos && end - pos_ >= maxLine_) {
      failed_ = true;
      return false;
    }
    std::string_view line = table_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> f = splitTabs(line, kFieldCount);
    if (f.size() != kFieldCount) continue;
    row.level = levelOf(f[kLevel]);
    row.block = f[kBlock];
    row.paragraph = f[kParagraph];
    row.line = f[kLine];
    row.box = boxOf(f);
    row.confidence = confidenceOf(f[kConfidence]);
    row.text = f[kText];
    row.word = row.level == kWordLevel ? words_++ : -1;
    return true;
  }
  return false;
}

}  // namespace zimbrel::arabic_digits
