// Page images turned upright: a JPEG's EXIF orientation read from its
// header, and a lossless turned copy of an image for its recognition.
#include <leptonica/allheaders.h>

#include <cstdint>
#include <cstdio>
#include <fstream>

#include "image/image.h"
#include "image/row_shrink.h"
#include "platform/paths.h"

namespace zimbrel::image {
namespace {

// The 16- or 32-bit number at `at` of `b`, in the byte order of its TIFF
// header ("II" little-endian, "MM" big-endian).
uint32_t number(std::string_view b, std::size_t at, int bytes, bool little) {
  uint32_t v = 0;
  for (int k = 0; k < bytes; ++k) {
    const auto byte = static_cast<unsigned char>(b[at + static_cast<std::size_t>(little ? bytes - 1 - k : k)]);
    v = (v << 8) | byte;
  }
  return v;
}

// The Orientation (tag 274) of the first directory of the TIFF structure
// `tiff` (an Exif segment's body), or 0 when it has none or does not parse.
int tiffOrientation(std::string_view tiff) {
  if (tiff.size() < 8 || (tiff.substr(0, 2) != "II" && tiff.substr(0, 2) != "MM")) return 0;
  const bool little = tiff[0] == 'I';
  if (number(tiff, 2, 2, little) != 42) return 0;
  const std::size_t ifd = number(tiff, 4, 4, little);
  if (ifd > tiff.size() || tiff.size() - ifd < 2) return 0;
  const std::size_t count = number(tiff, ifd, 2, little);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t entry = ifd + 2 + 12 * k;
    if (entry + 12 > tiff.size()) return 0;
    // A SHORT of count 1, held in the entry itself.
    if (number(tiff, entry, 2, little) == 274 && number(tiff, entry + 2, 2, little) == 3) {
      return static_cast<int>(number(tiff, entry + 8, 2, little));
    }
  }
  return 0;
}

// The pixels of the image in `in` from its header (a TIFF's first
// directory), or 0 when it does not tell.
int64_t headerPixels(const std::string& path, FILE* in) {
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormatStream(in, &format) != 0) return 0;
  std::rewind(in);
  if (format < IFF_TIFF || format > IFF_TIFF_JPEG) return imagePixels(path);
  l_int32 w = 0, h = 0, bps = 0, spp = 0, a = 0, b = 0, c = 0;
  if (freadHeaderTiff(in, 0, &w, &h, &bps, &spp, &a, &b, &c) != 0) return 0;
  std::rewind(in);
  return static_cast<int64_t>(w) * h;
}

}  // namespace

int exifTurn(const std::string& path) {
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  // The Exif segment comes right after the start of the image; a segment
  // is at most 64 KB.
  std::string head(2 + 4 * (64 * 1024 + 4), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const std::string_view b = head;
  if (b.size() < 4 || b.substr(0, 2) != "\xFF\xD8") return 0;
  for (std::size_t at = 2; at + 4 <= b.size();) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) return 0;
    const auto marker = static_cast<unsigned char>(b[at + 1]);
    // Only application and comment segments come before the frame.
    if (marker < 0xE0 && marker != 0xFE && marker != 0xDB && marker != 0xC4 && marker != 0xDD) return 0;
    const std::size_t length = number(b, at + 2, 2, false);
    if (length < 2 || at + 2 + length > b.size()) return 0;
    const std::string_view body = b.substr(at + 4, length - 2);
    if (marker == 0xE1 && body.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      switch (tiffOrientation(body.substr(6))) {
        case 3:
          return 180;
        case 6:
          return 90;
        case 8:
          return 270;
        default:
          return 0;
      }
    }
    at += 2 + length;
  }
  return 0;
}

Error turnedCopy(const std::string& path, const std::string& out, int angle, int64_t maxPixels) {
  if (angle != 90 && angle != 180 && angle != 270) return Error::fail(ErrorCode::kImage, path + ": no such turn");
  quietLeptonica();
  PixPtr pix;
  {
    FilePtr in = openFile(path, "rb");
    if (!in) return Error::fail(ErrorCode::kImage, path + ": the image does not open");
    const int64_t pixels = headerPixels(path, in.get());
    if (pixels <= 0 || pixels > maxPixels) return Error::fail(ErrorCode::kPageTooBig);
    pix.reset(pixReadStream(in.get(), 0));
  }
  if (!pix) return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
  PixPtr turned(pixRotateOrth(pix.get(), angle / 90));
  if (!turned) return Error::fail(ErrorCode::kImage, path + ": the image does not turn");
  pix.reset();
  FilePtr file = openFile(out, "wb");
  if (!file) return Error::fail(ErrorCode::kFile, out + ": cannot be written");
  if (pixWriteStream(file.get(), turned.get(), IFF_PNG) != 0 || std::fflush(file.get()) != 0) {
    return Error::fail(ErrorCode::kFile, out + ": cannot be written");
  }
  return Error();
}

}  // namespace zimbrel::image
