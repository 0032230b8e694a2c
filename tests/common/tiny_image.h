// A small real image file's bytes, for tests that need any decodable image.
#pragma once

#include <leptonica/allheaders.h>

#include <cstddef>
#include <string>

namespace zimbrel::testing {

// A small real image of the format Leptonica names (IFF_JFIF_JPEG, IFF_PNG).
inline std::string tinyImage(int format) {
  PIX* pix = pixCreate(16, 8, 8);
  pixSetAllArbitrary(pix, 200);
  l_uint8* data = nullptr;
  size_t size = 0;
  pixWriteMem(&data, &size, pix, format);
  pixDestroy(&pix);
  std::string bytes(reinterpret_cast<char*>(data), size);
  lept_free(data);
  return bytes;
}

}  // namespace zimbrel::testing
