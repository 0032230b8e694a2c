// The character tests of the review pass: which words look like numbers, the
// label rule, and the digit and format-character rewrites.
#include <algorithm>
#include <string>

#include <unicode/uchar.h>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/text_walk.h"

namespace zimbrel::arabic_digits {
namespace {

// Words after which the OCR engine tends to read a number as Latin letters.
constexpr std::string_view kNumberLabels[] = {
    "رقم",  "رقمه",  "الفاتورة", "فاتورة",  "المبلغ",   "والمبلغ",
    "مبلغ", "الثمن", "السعر",    "المجموع", "الإجمالي", "الاجمالي",
};

bool numberPunctuation(int32_t c) {
  return c == '.' || c == ',' || c == '/' || c == 0x066B || c == 0x066C || c == '"' || c == '\'';
}

bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view trimColons(std::string_view word) {
  constexpr std::string_view kWide = "\xEF\xBC\x9A";  // U+FF1A fullwidth colon
  for (bool trimmed = true; trimmed && !word.empty();) {
    trimmed = false;
    if (word.front() == ':') {
      word.remove_prefix(1);
      trimmed = true;
    } else if (word.starts_with(kWide)) {
      word.remove_prefix(kWide.size());
      trimmed = true;
    }
    if (word.empty()) break;
    if (word.back() == ':') {
      word.remove_suffix(1);
      trimmed = true;
    } else if (word.ends_with(kWide)) {
      word.remove_suffix(kWide.size());
      trimmed = true;
    }
  }
  return word;
}

}  // namespace

bool isFormatChar(int32_t c) { return c >= 0 && u_charType(c) == U_FORMAT_CHAR; }
bool isDecimalDigit(int32_t c) { return c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER; }

bool numberLike(std::string_view word) {
  bool digit = false;
  for (std::size_t at = 0; at < word.size();) {
    CodePoint cp = codePointAt(word, at);
    at += cp.size;
    if (isDecimalDigit(cp.value)) {
      digit = true;
    } else if (!numberPunctuation(cp.value)) {
      return false;
    }
  }
  return digit;
}

bool confusedAfterLabel(std::string_view previous, std::string_view word) {
  std::string_view label = trimColons(previous);
  if (label.empty() ||
      std::find(std::begin(kNumberLabels), std::end(kNumberLabels), label) == std::end(kNumberLabels)) {
    return false;
  }
  return word.size() >= 2 && word.size() <= 8 && std::all_of(word.begin(), word.end(), asciiLetter);
}

std::string normalNumber(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = codePointAt(text, at);
    if (cp.value >= 0x0660 && cp.value <= 0x0669) {
      out += static_cast<char>('0' + (cp.value - 0x0660));
    } else if (cp.value >= 0x06F0 && cp.value <= 0x06F9) {
      out += static_cast<char>('0' + (cp.value - 0x06F0));
    } else {
      out.append(text.substr(at, cp.size));
    }
    at += cp.size;
  }
  return out;
}

std::string plainNumbers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = codePointAt(text, at);
    if (!isFormatChar(cp.value)) out.append(text.substr(at, cp.size));
    at += cp.size;
  }
  return out;
}

}  // namespace zimbrel::arabic_digits
