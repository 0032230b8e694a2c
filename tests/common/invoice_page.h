// The invoice-like Arabic page that the digit review's tests and the
// end-to-end tests read: labels, amounts and other numbers in Arabic-Indic
// digits, one line of words each, drawn in one Arabic face. The OCR engine
// misreads some of its numbers, which is what the review is for.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "font_face.h"
#include "word_render.h"

namespace zimbrel::testing {

inline const std::vector<std::vector<std::string>>& invoiceLines() {
  static const std::vector<std::vector<std::string>> lines = {
      {"المبلغ", "١٢٤", "دينار", "فقط"}, {"رقم", "الفاتورة", "٤٦٩٧", "بتاريخ", "اليوم"},
      {"عدد", "الصفحات", "٢٨", "صفحة"},  {"السعر", "٧١٩٦", "درهم", "للقطعة", "الواحدة"},
      {"المجموع", "٨٢٤١٩", "ريال"},      {"الهاتف", "٩٦١٤٧٢٨", "للاتصال"},
  };
  return lines;
}

// The page (1600 x 800 pixels, 44-pixel text) drawn in `face`; throws when a
// line cannot be drawn.
inline arabic_digits::GreyImage drawInvoicePage(const glyphs::FontFace& face) {
  glyphs::PageCanvas page(1600, 800);
  int baseline = 120;
  for (const auto& line : invoiceLines()) {
    auto drawn = glyphs::drawArabicLine(page, face, 44, line, 1500, baseline, 14);
    if (!drawn.ok()) throw std::runtime_error(drawn.error().describe());
    baseline += 110;
  }
  return page.image();
}

}  // namespace zimbrel::testing
