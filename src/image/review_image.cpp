// The page image for the digit review, decoded only within its limits, and
// what the headers of JPEG, PNG and GIF files tell before any decoding.
#include <leptonica/allheaders.h>

#include <fstream>
#include <memory>
#include <string_view>

#include "image/image.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::image {
namespace {

bool sizeAllowed(int64_t w, int64_t h) {
  return w >= 1 && h >= 1 && w <= kMaxReviewSide && h <= kMaxReviewSide && w * h <= kMaxReviewPixels;
}

// Width and height from the image's header without decoding its pixels.
// A GIF's logical screen size is read from its bytes 6 to 9: Leptonica
// decodes a whole GIF to learn its size. Its frames are checked apart.
bool headerSize(const std::string& bytes, l_int32 format, int64_t& w, int64_t& h) {
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  if (format == IFF_GIF) {
    if (bytes.size() < 10) return false;
    w = data[6] | (data[7] << 8);
    h = data[8] | (data[9] << 8);
    return true;
  }
  l_int32 fmt = 0, pw = 0, ph = 0, bps = 0, spp = 0, cmap = 0;
  if (pixReadHeaderMem(data, bytes.size(), &fmt, &pw, &ph, &bps, &spp, &cmap) != 0) return false;
  w = pw;
  h = ph;
  return true;
}

}  // namespace

void PixDeleter::operator()(Pix* p) const { pixDestroy(&p); }

void quietLeptonica() {
  static const int previous = setMsgSeverity(L_SEVERITY_NONE);
  (void)previous;
}

std::optional<GifFrame> firstGifFrame(const std::string& gif) {
  const auto* d = reinterpret_cast<const unsigned char*>(gif.data());
  const std::size_t n = gif.size();
  auto colourTable = [](unsigned char packed) -> std::size_t { return (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0; };
  // Skips data sub-blocks from `at`; the position after their terminator.
  auto skipBlocks = [&](std::size_t at) -> std::optional<std::size_t> {
    while (at < n && d[at] != 0) at += 1 + d[at];
    if (at >= n) return std::nullopt;
    return at + 1;
  };
  // Whether another image descriptor follows, past any extensions.
  auto moreFrames = [&](std::size_t from) {
    while (from + 1 < n && d[from] == 0x21) {
      auto next = skipBlocks(from + 2);
      if (!next) return false;
      from = *next;
    }
    return from < n && d[from] == 0x2C;
  };
  if (n < 13) return std::nullopt;
  std::size_t at = 13 + colourTable(d[10]);
  while (at < n) {
    if (d[at] == 0x21 && at + 1 < n) {  // extension: label, then sub-blocks
      auto next = skipBlocks(at + 2);
      if (!next) return std::nullopt;
      at = *next;
    } else if (d[at] == 0x2C && at + 10 <= n) {  // the first image
      GifFrame f;
      f.width = d[at + 5] | (d[at + 6] << 8);
      f.height = d[at + 7] | (d[at + 8] << 8);
      auto end = skipBlocks(at + 10 + colourTable(d[at + 9]) + 1);  // after the LZW code size
      if (!end) return std::nullopt;
      f.bytes = gif.substr(0, *end) + '\x3B';  // the trailer
      f.more = moreFrames(*end);
      return f;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

int64_t imagePixels(const std::string& path) {
  quietLeptonica();
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  std::string head(64 * 1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.size() < 12) return 0;
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormatBuffer(reinterpret_cast<const l_uint8*>(head.data()), &format) != 0) return 0;
  // The header of JPEG, PNG and GIF lies within the first bytes; a TIFF
  // whose directory lies further on is "unknown".
  int64_t w = 0, h = 0;
  if (!headerSize(head, format, w, h)) return 0;
  return w > 0 && h > 0 ? w * h : 0;
}

namespace {

// The scans of a JPEG in memory: its start-of-scan markers, which never
// occur inside coded data (a 0xFF there is followed by 0 or a restart).
int64_t jpegScans(std::string_view jpeg) {
  int64_t scans = 0;
  for (std::size_t at = jpeg.find('\xFF'); at != std::string_view::npos && at + 1 < jpeg.size();
       at = jpeg.find('\xFF', at + 1)) {
    if (static_cast<unsigned char>(jpeg[at + 1]) == 0xDA) ++scans;
  }
  return scans;
}

// Each scan of a JPEG goes over the whole image again: a few thousand
// scans of a small file take minutes to decode.
constexpr double kMaxReviewScanPixels = 4e9;

}  // namespace

PixPtr reviewPix(const std::string& path) {
  quietLeptonica();
  Result<std::string> read = platform::readFile(path, kMaxReviewImageBytes);
  if (!read.ok() || read.value().empty()) return nullptr;
  const std::string& bytes = read.value();

  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormatBuffer(data, &format) != 0) return nullptr;
  if (format != IFF_JFIF_JPEG && format != IFF_PNG && format != IFF_GIF) return nullptr;
  int64_t w = 0, h = 0;
  if (!headerSize(bytes, format, w, h) || !sizeAllowed(w, h)) return nullptr;
  if (format == IFF_JFIF_JPEG &&
      static_cast<double>(jpegScans(bytes)) * static_cast<double>(w) * static_cast<double>(h) > kMaxReviewScanPixels) {
    return nullptr;
  }
  std::optional<GifFrame> frame;
  if (format == IFF_GIF) {
    frame = firstGifFrame(bytes);
    if (!frame || !sizeAllowed(frame->width, frame->height)) return nullptr;
    data = reinterpret_cast<const l_uint8*>(frame->bytes.data());
  }
  const std::size_t size = frame ? frame->bytes.size() : bytes.size();

  PixPtr pix(pixReadMem(data, size));
  if (!pix || !sizeAllowed(pixGetWidth(pix.get()), pixGetHeight(pix.get()))) return nullptr;
  return pix;
}

}  // namespace zimbrel::image
