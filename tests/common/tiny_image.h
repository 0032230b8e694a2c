// A small real image file's bytes, for tests that need any decodable image.
#pragma once

#include <leptonica/allheaders.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// An Exif segment whose first directory holds `entries` (tag, type, value)
// entries, in the byte order `order` ("II" or "MM").
inline std::string exifSegment(const std::string& order, const std::vector<std::array<int, 3>>& entries) {
  const bool little = order == "II";
  auto put = [&](std::string& out, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) {
      const int shift = 8 * (little ? k : bytes - 1 - k);
      out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
  };
  std::string tiff = order;
  put(tiff, 42, 2);
  put(tiff, 8, 4);
  put(tiff, static_cast<uint32_t>(entries.size()), 2);
  for (auto [tag, type, value] : entries) {
    put(tiff, static_cast<uint32_t>(tag), 2);
    put(tiff, static_cast<uint32_t>(type), 2);
    put(tiff, 1, 4);
    put(tiff, static_cast<uint32_t>(value), 2);
    put(tiff, 0, 2);
  }
  put(tiff, 0, 4);  // no next directory
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  std::string segment = "\xFF\xE1";
  segment.push_back(static_cast<char>((body.size() + 2) >> 8));
  segment.push_back(static_cast<char>((body.size() + 2) & 0xFF));
  return segment + body;
}

// A small JPEG carrying an Exif segment whose first directory holds
// `entries` (tag, type, value) in the byte order `order` ("II" or "MM"),
// right after its start marker.
inline std::string exifJpeg(const std::string& order, const std::vector<std::array<int, 3>>& entries) {
  const std::string jpeg = tinyImage(IFF_JFIF_JPEG);
  return jpeg.substr(0, 2) + exifSegment(order, entries) + jpeg.substr(2);
}

}  // namespace zimbrel::testing
