// Page images of the searchable PDF: the stored image of an image job, or a
// page rendered by pdftoppm when the stored PDF cannot be opened.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>

#include "image/image.h"
#include "image/row_shrink.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::image {
namespace {

// Describes an image file as a PDF page, either by its path or by unpacked samples. pageImage
// chooses by the file's first bytes: a JPEG or plain PNG goes to referencedPage, which reads
// header values only, while other files are decoded by Leptonica and unpacked by samplesOf, or by
// bitsOf for one-bit images. pngPage and renderedPage build a path-only page at the caller's
// resolution, and pngPage falls back on pageImage for a PNG it cannot refer to.
Result<std::string> readBytes(const std::string& path) { return platform::readFile(path); }

const l_uint8* bytesOf(const std::string& s) { return reinterpret_cast<const l_uint8*>(s.data()); }

// A bilevel image's rows packed from the high bit on whole bytes, 0 black
// (Leptonica's 1 is black).
PageImage bitsOf(PIX* pix) {
  PageImage img;
  img.width = pixGetWidth(pix);
  img.height = pixGetHeight(pix);
  img.components = 1;
  img.bits = 1;
  // Each row starts on a new byte: a width of 10 gives (10 + 7) / 8 = 2 bytes, the last six bits
  // being padding.
  const int rowBytes = (img.width + 7) / 8;
  img.bytes.reserve(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(img.height));
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < img.height; ++y) {
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    // GET_DATA_BYTE counts from the high end of each 32-bit word, so the bytes come out left to
    // right on a little-endian machine too, where a plain memory copy would not.
    for (int x = 0; x < rowBytes; ++x) img.bytes.push_back(static_cast<char>(~GET_DATA_BYTE(line, x) & 0xff));
  }
  return img;
}

// 8-bit grey or RGB samples of a decoded image, rows without padding; a
// bilevel one's bits as they are.
PageImage samplesOf(PIX* decoded) {
  // A one-bit image with a colormap may stand for two arbitrary colours, so it takes the longer
  // way below.
  if (pixGetDepth(decoded) == 1 && !pixGetColormap(decoded)) return bitsOf(decoded);
  PixPtr pix(pixRemoveColormap(decoded, REMOVE_CMAP_BASED_ON_SRC));
  if (pix && pixGetDepth(pix.get()) == 32 && pixGetSpp(pix.get()) == 4) {
    // Blended onto white before the alpha is dropped, or the colours stored under transparent
    // pixels would show.
    pix.reset(pixAlphaBlendUniform(pix.get(), 0xffffff00));
  }
  // Keeps the high byte of each sample: 0x12ff becomes 0x12.
  if (pix && pixGetDepth(pix.get()) == 16) pix.reset(pixConvert16To8(pix.get(), L_MS_BYTE));
  if (pix && pixGetDepth(pix.get()) < 8) pix.reset(pixConvertTo8(pix.get(), 0));
  PageImage img;
  // The page goes back without a size, and pageImage takes a width of 0 as the failure.
  if (!pix || (pixGetDepth(pix.get()) != 8 && pixGetDepth(pix.get()) != 32)) return img;
  const int w = pixGetWidth(pix.get()), h = pixGetHeight(pix.get());
  const bool grey = pixGetDepth(pix.get()) == 8;
  img.width = w;
  img.height = h;
  img.components = grey ? 1 : 3;
  img.bytes.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * (grey ? 1 : 3));
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < h; ++y) {
    // Leptonica pads rows to whole 32-bit words, so the step is wpl and not the width: a grey row
    // of 5 pixels fills 2 words, of which 5 bytes are copied.
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (int x = 0; x < w; ++x) {
      if (grey) {
        img.bytes.push_back(static_cast<char>(GET_DATA_BYTE(line, x)));
      } else {
        l_uint32 p = line[x];
        img.bytes.push_back(static_cast<char>((p >> L_RED_SHIFT) & 0xff));
        img.bytes.push_back(static_cast<char>((p >> L_GREEN_SHIFT) & 0xff));
        img.bytes.push_back(static_cast<char>((p >> L_BLUE_SHIFT) & 0xff));
      }
    }
  }
  return img;
}

}  // namespace

// Keeps a resolution from 50 to 2400 and otherwise, as for a missing one given as 0, takes the
// fallback. Callers pass the horizontal result as the vertical fallback, so 300 by 0 becomes 300
// by 300.
int imageDpi(int res, int jobDpi) { return res >= 50 && res <= 2400 ? res : jobDpi; }

std::optional<PngHeader> pngHeader(std::string_view head) {
  // Signature 8, chunk length 4, chunk type 4, IHDR data 13 and checksum 4 make 33 bytes, which
  // lets the fields be read at fixed offsets.
  if (head.size() < 33) return std::nullopt;
  const auto* h = reinterpret_cast<const unsigned char*>(head.data());
  auto be32 = [h](int at) {
    // The bytes are read as unsigned, so one above 0x7f does not spread its sign: 00 00 01 2c
    // gives 300.
    return (uint32_t{h[at]} << 24) | (uint32_t{h[at + 1]} << 16) | (uint32_t{h[at + 2]} << 8) | h[at + 3];
  };
  // The signature, then IHDR: width, height, depth, colour type,
  // compression, filter method, interlace.
  static constexpr unsigned char kStart[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                             0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  if (!std::equal(std::begin(kStart), std::end(kStart), h) || h[26] != 0 || h[27] != 0 || h[28] > 1) {
    return std::nullopt;
  }
  const uint32_t w = be32(16), ht = be32(20);
  // PNG's own limit on a side, which also lets pngPage cast both sides to int.
  if (w < 1 || ht < 1 || w > 0x7fffffff || ht > 0x7fffffff) return std::nullopt;
  return PngHeader{w, ht, h[24], h[25], h[28] == 1};
}

namespace {

// The first bytes of a file, enough for any header read here.
std::string headOf(const std::string& path) {
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  std::string head(64, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the buffer still counts the bytes it gave, and one that does not open
  // leaves an empty string.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

// A page that refers to the file at `path` (a JPEG, or a plain PNG), whose
// size and resolution come from its header: its pixels are never decoded
// here.
Result<PageImage> referencedPage(const std::string& path, l_int32 format, int jobDpi) {
  FilePtr file = openFile(path, "rb");
  if (!file) return Error::fail(ErrorCode::kImage, path + ": the image does not open");
  l_int32 w = 0, h = 0, bps = 0, spp = 0, a = 0, b = 0, resX = 0, resY = 0;
  const bool jpeg = format == IFF_JFIF_JPEG;
  if ((jpeg ? freadHeaderJpeg(file.get(), &w, &h, &spp, &a, &b) : freadHeaderPng(file.get(), &w, &h, &bps, &spp, &a)) !=
      0) {
    return Error::fail(ErrorCode::kImage, path + ": the image header does not read");
  }
  // The header reader has moved the stream, and the resolution is looked for from the start again.
  std::rewind(file.get());
  if ((jpeg ? fgetJpegResolution(file.get(), &resX, &resY) : fgetPngResolution(file.get(), &resX, &resY)) != 0) {
    // An unreadable resolution is no error: 0 lies outside imageDpi's range, so the job's value is
    // used.
    resX = resY = 0;
  }
  PageImage img;
  img.jpeg = jpeg;
  img.png = !jpeg;
  img.path = path;
  img.width = w;
  img.height = h;
  img.components = spp;
  // The JPEG header call above does not fill bps, which would still be 0 here.
  img.bits = jpeg ? 8 : bps;
  img.dpiX = imageDpi(resX, jobDpi);
  img.dpiY = imageDpi(resY, static_cast<int>(img.dpiX));
  return img;
}

}  // namespace

Result<PageImage> pageImage(const std::string& path, int jobDpi) {
  quietLeptonica();
  const std::string head = headOf(path);
  l_int32 format = IFF_UNKNOWN;
  // The result is not tested: an unrecognised head matches neither format below, and the full
  // decode decides.
  findFileFormatBuffer(bytesOf(head), &format);
  if (format == IFF_JFIF_JPEG) return referencedPage(path, format, jobDpi);
  if (format == IFF_PNG) {
    std::optional<PngHeader> png = pngHeader(head);
    if (png && png->plain()) return referencedPage(path, format, jobDpi);
  }
  Result<std::string> bytes = readBytes(path);
  if (!bytes.ok()) return bytes.error();
  const std::string& b = bytes.value();
  PixPtr pix(pixReadMem(bytesOf(b), b.size()));
  if (!pix) return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
  PageImage img = samplesOf(pix.get());
  if (img.width == 0) return Error::fail(ErrorCode::kImage, path + ": the image does not convert");
  // Read from the decoded image, as samplesOf returns only samples and their layout.
  img.dpiX = imageDpi(pixGetXRes(pix.get()), jobDpi);
  img.dpiY = imageDpi(pixGetYRes(pix.get()), static_cast<int>(img.dpiX));
  return img;
}

Result<PageImage> pngPage(const std::string& path, int dpi) {
  std::optional<PngHeader> png = pngHeader(headOf(path));
  // On this fallback dpi is only a default: pageImage prefers the file's own resolution when it is
  // in range, while the page built below takes dpi as given.
  if (!png || !(png->plain() || png->bilevel())) return pageImage(path, dpi);
  PageImage img;
  img.png = true;
  img.path = path;
  img.width = static_cast<int>(png->width);
  img.height = static_cast<int>(png->height);
  img.components = png->colour == 0 ? 1 : 3;
  img.bits = png->depth;
  img.dpiX = img.dpiY = dpi;
  return img;
}

// Reads the header alone from bytes in memory, and gives nothing unless they are a JPEG of 8 bits
// a sample.
std::optional<JpegShape> jpegShape(std::string_view bytes) {
  quietLeptonica();
  l_int32 fmt = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  if (bytes.size() < 4 || pixReadHeaderMem(data, bytes.size(), &fmt, &w, &h, &bps, &spp, &cmap) != 0 ||
      fmt != IFF_JFIF_JPEG || bps != 8) {
    return std::nullopt;
  }
  return JpegShape{w, h, spp};
}

Result<PageImage> renderedPage(const std::string& path, int dpi) {
  quietLeptonica();
  Result<std::string> bytes = readBytes(path);
  if (!bytes.ok()) return bytes.error();
  l_int32 fmt = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
  const std::string& b = bytes.value();
  if (pixReadHeaderMem(bytesOf(b), b.size(), &fmt, &w, &h, &bps, &spp, &cmap) != 0 || fmt != IFF_JFIF_JPEG) {
    return Error::fail(ErrorCode::kImage, path + ": not a JPEG page");
  }
  PageImage img;
  img.jpeg = true;
  // The bytes read above served only for the header check; the page keeps the path, so the file
  // must outlast it.
  img.path = path;
  img.width = w;
  img.height = h;
  img.components = spp;
  img.dpiX = img.dpiY = dpi;
  return img;
}

}  // namespace zimbrel::image
