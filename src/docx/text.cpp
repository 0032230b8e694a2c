// The writer's text rules: joining OCR lines, choosing the direction of a
// paragraph, and escaping text for XML.
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>

#include "base/text.h"
#include "docx/document.h"
#include "docx/docx.h"

namespace zimbrel {
namespace {

// A byte search for this pair cannot hit the middle of another character, because 0xC2 only ever
// starts a UTF-8 sequence.
constexpr std::string_view kSoftHyphen = "\xC2\xAD";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string withoutSoftHyphens(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = line.find(kSoftHyphen, pos)) != std::string_view::npos; pos = hit + kSoftHyphen.size()) {
    out.append(line.substr(pos, hit - pos));
  }
  out.append(line.substr(pos));
  return out;
}

bool endsWithSoftHyphen(std::string_view line) {
  // The size is tested first, as the unsigned subtraction would wrap on a shorter line.
  return line.size() >= kSoftHyphen.size() && line.substr(line.size() - kSoftHyphen.size()) == kSoftHyphen;
}

// Characters XML 1.0 cannot carry, and the controls a paragraph has no use
// for (line breaks were already split off by the caller).
bool droppedFromXml(int32_t c) { return (c < 0x20 && c != '\t') || c == 0xFFFE || c == 0xFFFF; }

// `drop` must be ASCII: such a byte never occurs inside a multi-byte UTF-8 sequence, so removing
// it cannot damage other characters.
std::string without(std::string_view s, char drop) {
  std::string out(s);
  out.erase(std::remove(out.begin(), out.end(), drop), out.end());
  return out;
}

}  // namespace

namespace docx_detail {

std::optional<bool> firstStrongRightToLeft(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    CodePoint cp = codePointAt(text, i);
    i += cp.size;
    if (cp.value < 0) continue;
    // Digits, spaces and punctuation have neither strong direction, so the scan goes on: "12 "
    // followed by an Arabic letter gives true.
    const UCharDirection d = u_charDirection(cp.value);
    if (d == U_LEFT_TO_RIGHT) return false;
    if (d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC) return true;
  }
  return std::nullopt;
}

}  // namespace docx_detail

// Text without a strong character, such as a bare number, counts as left to right.
bool rightToLeft(std::string_view text) { return docx_detail::firstStrongRightToLeft(text).value_or(false); }

DocxPage textBlocks(std::string_view page) {
  const std::string text = without(page, '\r');
  DocxPage blocks;
  DocxBlock block;
  std::size_t start = 0;
  // start may equal the size, which yields one last empty line after a final newline. For "a\n"
  // the starts are 0 and 2, and 3 ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = without(std::string_view(text).substr(start, end - start), '\f');
    const std::string_view line = trimWhiteSpace(piece);
    // A line of only blanks or form feeds ends the paragraph too. Further blank lines find the
    // block empty and add nothing.
    if (!line.empty()) {
      block.lines.emplace_back(line);
    } else if (!block.lines.empty()) {
      blocks.push_back(std::move(block));
      // Moving from the block leaves its content unspecified, so it is reset before the next
      // paragraph.
      block = {};
    }
    start = end + 1;
  }
  // Keeps a last paragraph that no blank line follows.
  if (!block.lines.empty()) blocks.push_back(std::move(block));
  return blocks;
}

std::string blocksText(const DocxPage& page) {
  std::string out;
  for (const DocxBlock& b : page) {
    // Lines and rows already end in a newline, so one more makes the blank line: the blocks a, b
    // and c, d give "a\nb\n\nc\nd\n".
    if (!out.empty()) out += '\n';
    for (const std::string& line : b.lines) out += line + '\n';
    for (const auto& row : b.rows) {
      for (std::size_t c = 0; c < row.size(); ++c) out += (c > 0 ? "\t" : "") + row[c];
      out += '\n';
    }
  }
  return out;
}

std::string ocrParagraph(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Looks at the previous line as it came in, before its soft hyphens are removed. "exam" with a
    // soft hyphen, "ple" and "two" give "example two".
    if (i > 0 && !endsWithSoftHyphen(lines[i - 1])) out += ' ';
    out += withoutSoftHyphens(lines[i]);
  }
  return out;
}

bool isArabic(std::string_view text) {
  std::size_t arabic = 0;
  std::size_t other = 0;
  for (std::size_t i = 0; i < text.size();) {
    CodePoint cp = codePointAt(text, i);
    i += cp.size;
    const int32_t c = cp.value;
    // The test for a negative value comes first, since the ICU property lookup is meant for real
    // code points.
    if (c < 0 || (U_GET_GC_MASK(c) & U_GC_L_MASK) == 0) continue;
    UErrorCode err = U_ZERO_ERROR;
    if (uscript_getScript(c, &err) == USCRIPT_ARABIC && U_SUCCESS(err)) {
      ++arabic;
    } else {
      ++other;
    }
  }
  // A tie goes to Arabic: 3 Arabic and 3 Latin letters give true. The first test keeps text
  // without letters, 0 against 0, from counting as Arabic.
  return arabic > 0 && arabic >= other;
}

std::string xmlEsc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // len is set in the body before the step uses it. Escaping looks only at input characters, so
  // inserted entities are not escaped again, while an input "&lt;" becomes "&amp;lt;".
  for (std::size_t i = 0, len = 0; i < text.size(); i += len) {
    CodePoint cp = codePointAt(text, i);
    const int32_t c = cp.value;
    len = cp.size;
    if (c < 0) {
      out += kReplacement;
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (!droppedFromXml(c)) {
      out.append(text.substr(i, len));
    }
  }
  return out;
}

}  // namespace zimbrel
