// A large BMP read row by row and scaled down as it is read: uncompressed
// rows of 1, 4, 8, 24 or 32 bits, stored bottom-up or top-down. Every field
// of the header is checked against the file before a row is read.
#include <algorithm>
#include <cmath>
#include <fstream>

#include "image/row_shrink.h"
#include "platform/paths.h"

namespace zimbrel::image {
namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kCoreHeader = 12;  // the oldest one: 16-bit sides
constexpr uint32_t kPlainRows = 0;       // compression: none
constexpr uint32_t kBitFields = 3;       // none, with channel masks

uint32_t le16(const unsigned char* d) { return d[0] | (d[1] << 8); }
uint32_t le32(const unsigned char* d) {
  return d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
}

struct Header {
  int64_t width = 0;
  int64_t height = 0;
  bool topDown = false;
  int bits = 0;
  uint32_t compression = kPlainRows;
  uint64_t dataAt = 0;
  uint64_t stride = 0;  // bytes a stored row, padded to four
  uint64_t paletteAt = 0;
  unsigned entryBytes = 4;
  unsigned colours = 0;
  int red = 2, green = 1, blue = 0;  // byte of each in a 24- or 32-bit pixel
  double ppmX = 0, ppmY = 0;         // pixels a metre
};

// The sides the header claims, and which header it is; false when `d` is
// not a BMP header.
bool sides(const unsigned char* d, std::size_t n, Header& h, uint32_t& dib) {
  if (n < 26 || d[0] != 'B' || d[1] != 'M') return false;
  dib = le32(d + 14);
  if (dib == kCoreHeader) {
    h.width = le16(d + 18);
    h.height = le16(d + 20);
    return true;
  }
  const auto w = static_cast<int32_t>(le32(d + 18)), hh = static_cast<int32_t>(le32(d + 22));
  h.width = w;
  h.height = std::abs(static_cast<int64_t>(hh));
  h.topDown = hh < 0;
  return true;
}

// The byte of a 32-bit pixel that `mask` selects, or -1 for a mask that is
// not one whole byte.
int maskByte(uint32_t mask) {
  for (int k = 0; k < 4; ++k) {
    if (mask == 0xffu << (8 * k)) return k;
  }
  return -1;
}

// The header of the BMP whose first bytes are `head`, checked against the
// file's `size`.
Result<Header> parse(const std::string& head, uint64_t size, const std::string& path) {
  const auto* d = reinterpret_cast<const unsigned char*>(head.data());
  const std::size_t n = head.size();
  const Error broken = Error::fail(ErrorCode::kImage, path + ": the image does not decode");
  const Error tooBig = Error::fail(ErrorCode::kPageTooBig);
  Header h;
  uint32_t dib = 0;
  if (!sides(d, n, h, dib)) return broken;
  h.dataAt = le32(d + 10);
  if (dib == kCoreHeader) {
    h.bits = static_cast<int>(le16(d + 24));
    h.entryBytes = 3;
  } else if (dib == 40 || dib == 52 || dib == 56 || dib == 108 || dib == 124) {
    if (n < kFileHeader + dib || n < 66) return broken;
    h.bits = static_cast<int>(le16(d + 28));
    h.compression = le32(d + 30);
    h.ppmX = le32(d + 38);
    h.ppmY = le32(d + 42);
    h.colours = le32(d + 46);
    if (h.compression == kBitFields && h.bits == 32) {
      // After the header of 40 bytes, or inside the longer ones: the same place.
      h.red = maskByte(le32(d + 54));
      h.green = maskByte(le32(d + 58));
      h.blue = maskByte(le32(d + 62));
      if (h.red < 0 || h.green < 0 || h.blue < 0) return tooBig;
    } else if (h.compression != kPlainRows) {
      return tooBig;  // run-length coded, or anything rarer
    }
  } else {
    return tooBig;
  }
  if (h.width < 1 || h.height < 1) return broken;
  if (h.width > kMaxFrameSide || h.height > kMaxFrameSide) return tooBig;
  if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 24 && h.bits != 32) return tooBig;
  if (h.bits <= 8) {
    const unsigned most = 1u << h.bits;
    h.colours = h.colours == 0 || h.colours > most ? most : h.colours;
    h.paletteAt = kFileHeader + dib;
    if (h.paletteAt + static_cast<uint64_t>(h.colours) * h.entryBytes > size) return broken;
  }
  h.stride = (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4;
  // The rows must lie within the file: a header claiming more is lying.
  if (h.dataAt > size || static_cast<uint64_t>(h.height) > (size - h.dataAt) / h.stride) return broken;
  return h;
}

Result<Palette> readPalette(std::ifstream& in, const Header& h, const std::string& path) {
  Palette p;
  if (h.bits > 8) return p;
  std::string table(static_cast<std::size_t>(h.colours) * h.entryBytes, '\0');
  in.seekg(static_cast<std::streamoff>(h.paletteAt));
  if (!in.read(table.data(), static_cast<std::streamsize>(table.size()))) {
    return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
  }
  const auto* d = reinterpret_cast<const unsigned char*>(table.data());
  for (unsigned i = 0; i < h.colours; ++i) {
    const unsigned char* e = d + static_cast<std::size_t>(i) * h.entryBytes;
    p.set(i, e[2], e[1], e[0]);
  }
  return p;
}

void toPixels(const Header& h, const Palette& p, const unsigned char* raw, unsigned char* out) {
  if (h.bits <= 8) {
    const int ch = p.channels();
    for (int64_t x = 0; x < h.width; ++x) p.put(packedSample(raw, x, h.bits), out + x * ch);
    return;
  }
  const int bytes = h.bits / 8;
  for (int64_t x = 0; x < h.width; ++x) {
    const unsigned char* px = raw + x * bytes;
    out[x * 3] = px[h.red];
    out[x * 3 + 1] = px[h.green];
    out[x * 3 + 2] = px[h.blue];
  }
}

}  // namespace

bool bmpSize(const std::string& head, int64_t& w, int64_t& h) {
  Header header;
  uint32_t dib = 0;
  if (!sides(reinterpret_cast<const unsigned char*>(head.data()), head.size(), header, dib)) return false;
  w = header.width;
  h = header.height;
  return true;
}

Result<ImageFrame> shrinkBmp(const std::string& path, const std::string& work, double cap, int jobDpi,
                             std::stop_token stop) {
  std::ifstream in(platform::fsPath(path), std::ios::binary | std::ios::ate);
  if (!in) return Error::fail(ErrorCode::kImage, path + ": the image does not open");
  const std::streamoff size = in.tellg();
  std::string head(kFileHeader + 124, '\0');
  in.seekg(0);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  in.clear();
  Result<Header> parsed = parse(head, static_cast<uint64_t>(std::max<std::streamoff>(size, 0)), path);
  if (!parsed.ok()) return parsed.error();
  const Header& h = parsed.value();
  Result<Palette> palette = readPalette(in, h, path);
  if (!palette.ok()) return palette.error();
  RowSource s;
  s.width = s.fullWidth = h.width;
  s.height = s.fullHeight = h.height;
  s.channels = h.bits <= 8 ? palette.value().channels() : 3;
  s.dpiX = imageDpi(static_cast<int>(std::lround(h.ppmX * 0.0254)), jobDpi);
  s.dpiY = imageDpi(static_cast<int>(std::lround(h.ppmY * 0.0254)), static_cast<int>(s.dpiX));
  std::vector<unsigned char> raw((static_cast<uint64_t>(h.width) * h.bits + 7) / 8);
  return shrinkRows(
      s, cap, work,
      [&](int64_t y, unsigned char* row) {
        // Stored bottom-up, the rows are read from the end: the page is made top-down.
        const uint64_t stored = h.topDown ? static_cast<uint64_t>(y) : static_cast<uint64_t>(h.height - 1 - y);
        in.seekg(static_cast<std::streamoff>(h.dataAt + stored * h.stride));
        if (!in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()))) {
          return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
        }
        toPixels(h, palette.value(), raw.data(), row);
        return Error();
      },
      stop);
}

}  // namespace zimbrel::image
