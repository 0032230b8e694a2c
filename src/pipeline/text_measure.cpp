// Measures of page texts by Unicode white space.
#include "pipeline/text_measure.h"

#include "base/text.h"

namespace zimbrel::pipeline {

std::size_t trimmedSize(std::string_view text) { return trimWhiteSpace(text).size(); }

int64_t countNonSpace(std::string_view text) {
  int64_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    CodePoint cp = codePointAt(text, i);
    if (!isWhiteSpace(cp.value)) ++n;
    i += cp.size;
  }
  return n;
}

}  // namespace zimbrel::pipeline
