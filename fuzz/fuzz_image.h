// Reading a small grey image off a fuzz input, for the digit review's targets
// (kept apart so that the other targets need no digit review).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "arabic_digits/arabic_digits.h"
#include "fuzz_util.h"

namespace zimbrel::fuzz {

// A small grey image: a width byte (1..160), a height byte (1..48) and a mode
// byte; an even mode packs one bit per pixel (set: black), an odd one gives a
// byte per pixel. Pixels the input does not reach are white.
inline arabic_digits::GreyImage readImage(Bytes& in) {
  arabic_digits::GreyImage img;
  img.width = 1 + in.u8() % 160;
  img.height = 1 + in.u8() % 48;
  const bool packed = in.u8() % 2 == 0;
  const std::size_t count = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
  img.pixels.assign(count, 255);
  if (packed) {
    std::string_view bits = in.take((count + 7) / 8);
    for (std::size_t i = 0; i < count && i / 8 < bits.size(); ++i) {
      if ((static_cast<uint8_t>(bits[i / 8]) >> (i % 8)) & 1) img.pixels[i] = 0;
    }
  } else {
    std::string_view grey = in.take(count);
    for (std::size_t i = 0; i < grey.size(); ++i) img.pixels[i] = static_cast<uint8_t>(grey[i]);
  }
  return img;
}

}  // namespace zimbrel::fuzz
