// A BMP over the pixel cap is read row by row and scaled down, stored
// bottom-up or top-down; a header that does not fit its file, or rows
// stored in a way not read here, give a clear error.
#include <gtest/gtest.h>

#include "common/scratch.h"
#include "frame_images.h"
#include "image/image.h"

namespace zimbrel::image {
namespace {

using testing::corner;
using testing::expectCorner;
using zimbrel::testing::writeBytes;

// How a test BMP is stored.
struct Form {
  // Only names the case in a failure trace; it does not reach the file's bytes.
  std::string name;
  int bits = 8;
  // Not for use with header 12, where the height is written unsigned: the rows would be reordered
  // with nothing in the header to say so.
  bool topDown = false;
  uint32_t header = 40;  // 12: the oldest one, 124: the newest
  // 0 for plain rows, 3 when three colour masks say where the samples lie.
  uint32_t compression = 0;
  bool colourPalette = false;  // an unused red entry: the rows come out in colour
};

// Appends the low `bytes` bytes of `v`, lowest first: 401 in two bytes gives 0x91 0x01. Higher
// bytes are dropped.
void le(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The corner picture, `w` x `h`, as a BMP in form `f`.
std::string bmpBytes(const Form& f, int w, int h) {
  const bool core = f.header == 12;
  const unsigned colours = f.bits <= 8 ? 1u << f.bits : 0;
  const unsigned entry = core ? 3 : 4;
  // A 40-byte header has its masks after it, which moves the pixels on by 12 bytes. The 124-byte
  // header holds them inside, at the same offset 54, so nothing is added.
  const uint32_t masks = f.compression == 3 && f.header == 40 ? 12 : 0;
  const uint32_t dataAt = 14 + f.header + masks + colours * entry;
  // Rows are padded to whole groups of four bytes: 401 pixels take 52 bytes at 1 bit, 404 at 8
  // bits and 1,204 at 24 bits.
  const uint32_t stride = (static_cast<uint32_t>(w) * f.bits + 31) / 32 * 4;
  std::string out = "BM";
  le(out, dataAt + stride * h, 4);
  le(out, 0, 4);
  le(out, dataAt, 4);
  le(out, f.header, 4);
  if (core) {
    le(out, w, 2);
    le(out, h, 2);
    le(out, 1, 2);
    le(out, f.bits, 2);
  } else {
    le(out, w, 4);
    // A negative height marks the rows as stored top-down.
    le(out, static_cast<uint32_t>(f.topDown ? -h : h), 4);
    le(out, 1, 2);
    le(out, f.bits, 2);
    le(out, f.compression, 4);
    le(out, stride * h, 4);
    le(out, 11811, 4);  // 300 DPI in pixels a metre
    le(out, 11811, 4);
    // Zero colours used means a full palette, 256 entries at 8 bits, which is what the loop below
    // writes.
    le(out, 0, 4);
    le(out, 0, 4);
    if (f.compression == 3 || f.header > 40) {
      for (uint32_t m : {0x00ff0000u, 0x0000ff00u, 0x000000ffu}) le(out, m, 4);
    }
    // Fills the rest of the 124-byte header with zeros; the 40-byte forms are already at this
    // length.
    out.resize(14 + f.header + masks, '\0');
  }
  for (unsigned i = 0; i < colours; ++i) {
    // The pixels use entries 0 and 1 alone. Entry 2 can turn red without changing the picture, but
    // exists only from 4 bits up.
    const unsigned grey = i == 0 ? 20 : i == 1 ? 235 : 0;
    const unsigned red = f.colourPalette && i == 2 ? 255 : grey;
    out += static_cast<char>(grey);
    out += static_cast<char>(grey);
    out += static_cast<char>(red);
    if (!core) out += '\0';
  }
  for (int row = 0; row < h; ++row) {
    // Bottom-up, the first stored row is the picture's last: row 0 holds y = 300 when h is 301.
    const int y = f.topDown ? row : h - 1 - row;
    std::string bytes(stride, '\0');
    for (int x = 0; x < w; ++x) {
      const int grey = corner(x, y, w, h);
      if (f.bits <= 8) {
        const unsigned index = grey == 20 ? 0 : 1;
        const int bit = x * f.bits;
        // The leftmost pixel takes the highest bits: at 4 bits x = 0 is shifted by 4 and x = 1 by
        // 0; at 1 bit x = 9 lands in byte 1, shifted by 6.
        bytes[bit / 8] = static_cast<char>(bytes[bit / 8] | (index << (8 - f.bits - bit % 8)));
      } else {
        for (int c = 0; c < 3; ++c) bytes[static_cast<std::size_t>(x) * (f.bits / 8) + c] = static_cast<char>(grey);
      }
    }
    out += bytes;
  }
  return out;
}

// 401 x 301: rows padded to four bytes, halves that are not whole.
constexpr int kW = 401, kH = 301;
// The picture has 120,701 pixels, about four times this, so each side comes down to about half.
constexpr double kCap = 30'000;

TEST(BmpFrame, OverTheCapEachLayoutIsScaledTheRightWayUp) {
  zimbrel::testing::ScratchDir dir;
  const std::vector<Form> forms = {
      {.name = "1-bit", .bits = 1},
      {.name = "1-bit top-down", .bits = 1, .topDown = true},
      {.name = "4-bit", .bits = 4},
      {.name = "8-bit"},
      {.name = "8-bit top-down", .topDown = true},
      {.name = "8-bit, colour palette", .colourPalette = true},
      {.name = "8-bit, oldest header", .header = 12},
      {.name = "24-bit", .bits = 24},
      {.name = "24-bit top-down", .bits = 24, .topDown = true},
      {.name = "32-bit", .bits = 32},
      {.name = "32-bit with masks", .bits = 32, .compression = 3},
      {.name = "32-bit with masks, newest header", .bits = 32, .header = 124, .compression = 3},
  };
  // Numbers both the input and the output, so that no form can pass on a page image left by an
  // earlier one.
  int n = 0;
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.path() + "/" + std::to_string(++n) + ".bmp";
    writeBytes(path, bmpBytes(f, kW, kH));
    const ImageFrame got = testing::frameOf(path, dir.path() + "/p" + std::to_string(n), 200, kCap);
    EXPECT_TRUE(got.reduced);
    EXPECT_LE(got.width * got.height, kCap);
    EXPECT_GE(got.width * got.height, kCap * 0.98);
    EXPECT_NEAR(static_cast<double>(got.width) / got.height, static_cast<double>(kW) / kH, 0.01);
    // The oldest header has no resolution: the job's 200 DPI.
    const double dpi = f.header == 12 ? 200 : 300;
    // 11811 pixels a metre is 299.9994 DPI, so the tolerance holds only if the resolution is
    // rounded to 300.
    EXPECT_NEAR(got.width / got.dpiX, kW / dpi, 1e-9);
    EXPECT_NEAR(got.height / got.dpiY, kH / dpi, 1e-9);
    expectCorner(got.path, 20, 235);
  }
  // As Leptonica and ImageMagick write them.
  testing::PixPtr pix = testing::cornerPix(kW, kH);
  const std::string lept = testing::write(dir.path(), "lept.bmp", pix.get(), IFF_BMP);
  const std::string magick = dir.path() + "/magick.bmp";
  // TrueColor asks for colour samples in place of a grey palette, so the second file has another
  // layout than the first.
  ASSERT_EQ(std::system(("convert " + lept + " -type TrueColor " + magick).c_str()), 0);
  for (const std::string& path : {lept, magick}) {
    SCOPED_TRACE(path);
    expectCorner(testing::frameOf(path, dir.path() + "/q", 200, kCap).path, 20, 235);
  }
}

TEST(BmpFrame, AHeaderThatDoesNotFitItsFileOrRowsNotReadHereAreRefused) {
  zimbrel::testing::ScratchDir dir;
  const std::string plain = bmpBytes({.name = "8-bit"}, kW, kH);
  // Overwrites four bytes, lowest first, in a copy, so `plain` serves every case. `at` is a header
  // field: 10 the pixel offset, 14 the header size, 18 the width, 22 the height, 30 the
  // compression, 54 the first mask.
  auto patched = [](std::string bytes, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return bytes;
  };
  const std::string broken = ": the image does not decode";
  // kImage is for a file that contradicts its header, kPageTooBig for sizes or layouts that are
  // not read. The offset 0xfffffff0 tests overflow: with 121,604 bytes of rows, a 32-bit sum would
  // wrap to 121,588 and seem to fit the file's 122,682.
  struct Case {
    std::string name;
    std::string bytes;
    ErrorCode code;
  } cases[] = {
      {"rows cut off", plain.substr(0, plain.size() / 2), ErrorCode::kImage},
      {"claims 700 x 700", patched(patched(plain, 18, 700), 22, 700), ErrorCode::kImage},
      {"pixels past the end", patched(plain, 10, 0xfffffff0u), ErrorCode::kImage},
      {"header alone", plain.substr(0, 60), ErrorCode::kImage},
      {"wider than any page", patched(patched(plain, 18, 2'000'000), 22, 1), ErrorCode::kPageTooBig},
      {"larger than any page", patched(patched(plain, 18, 40'000), 22, 40'000), ErrorCode::kPageTooBig},
      {"run-length coded", patched(plain, 30, 1), ErrorCode::kPageTooBig},
      {"16-bit", bmpBytes({.name = "16-bit", .bits = 16}, kW, kH), ErrorCode::kPageTooBig},
      {"unknown header", patched(plain, 14, 64), ErrorCode::kPageTooBig},
      {"masks that are not bytes",
       patched(bmpBytes({.name = "masks", .bits = 32, .compression = 3}, kW, kH), 54, 0x7c00), ErrorCode::kPageTooBig},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + "/" + std::to_string(++n) + ".bmp";
    writeBytes(path, c.bytes);
    auto frame = imageFrame(path, dir.path() + "/p" + std::to_string(n), 200, kCap);
    // Stops the test here, since the error is read next and exists only on failure.
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().code(), c.code);
    // An image that does not decode is named, for the journal.
    if (c.code == ErrorCode::kImage) {
      EXPECT_EQ(frame.error().detail(), path + broken);
    }
  }
}

}  // namespace
}  // namespace zimbrel::image
