// Reading the digits of one word box: a box (four signed 16-bit corners), a
// threshold byte and a small image from the input.
#include <cstdint>

#include "arabic_digits/arabic_digits.h"
#include "fuzz_image.h"
#include "fuzz_util.h"

using namespace zimbrel::arabic_digits;

namespace {

void checkReading(const std::optional<std::string>& reading) {
  if (!reading) return;
  // Two to ten digits from "١" to "٩", two bytes each.
  FUZZ_CHECK(reading->size() >= 4 && reading->size() <= 20 && reading->size() % 2 == 0);
  for (std::size_t i = 0; i < reading->size(); i += 2) {
    FUZZ_CHECK(static_cast<unsigned char>((*reading)[i]) == 0xD9);
    const unsigned char low = static_cast<unsigned char>((*reading)[i + 1]);
    FUZZ_CHECK(low >= 0xA1 && low <= 0xA9);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zimbrel::fuzz::Bytes in(data, size);
  const int x0 = in.i16();
  const int y0 = in.i16();
  const int x1 = in.i16();
  const int y1 = in.i16();
  const uint8_t threshold = in.u8();
  GreyImage image = zimbrel::fuzz::readImage(in);

  checkReading(wordGlyphs(image, x0, y0, x1, y1, threshold));
  auto suggested = suggestRegion(image, x0, y0, x1, y1);
  checkReading(suggested);
  // A reading that all three thresholds agree on is also the one at 160.
  if (suggested) FUZZ_CHECK(wordGlyphs(image, x0, y0, x1, y1, 160) == suggested);
  return 0;
}
