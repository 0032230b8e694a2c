// The digit review of one page: OCR text, word table and a small page image
// (or none) from the input. Input: a flag byte (odd: no image), the image,
// then the text up to a NUL byte and the word table after it.
#include <cstdint>
#include <string>

#include "arabic_digits/arabic_digits.h"
#include "fuzz_image.h"
#include "fuzz_util.h"

using namespace zimbrel::arabic_digits;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zimbrel::fuzz::Bytes in(data, size);
  const bool withImage = in.u8() % 2 == 0;
  GreyImage image = zimbrel::fuzz::readImage(in);
  const std::string text(in.field());
  const std::string table(in.rest());

  ReviewResult r = rewriteArabicDigits(text, table, withImage ? &image : nullptr);
  // Unchanged text exactly when nothing was replaced; every replacement is a
  // reading of Arabic-Indic digits.
  FUZZ_CHECK(r.changes.empty() == (r.text == text));
  for (const ReviewChange& c : r.changes) {
    FUZZ_CHECK(!c.New.empty());
    FUZZ_CHECK(normalNumber(c.New) != c.New);
  }
  (void)numberLike(text);
  (void)plainNumbers(text);
  (void)normalNumber(text);
  return 0;
}
