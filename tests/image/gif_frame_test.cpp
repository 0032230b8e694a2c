// A GIF whose first image is over the pixel cap is decoded a row at a time
// and scaled down: the image's own size counts, not the logical screen's.
#include <gtest/gtest.h>

#include "common/scratch.h"
#include "frame_images.h"
#include "image/image.h"

namespace zimbrel::image {
namespace {

using testing::cornerPix;
using testing::expectCorner;
using testing::expectScaled;
using testing::frameOf;
using testing::write;
using zimbrel::testing::readBytes;
using zimbrel::testing::writeBytes;

constexpr double kCap = 30'000;  // 400 x 300 pixels come down to 200 x 150

std::string convert(const std::string& from, const std::string& options, const std::string& to) {
  EXPECT_EQ(std::system(("convert " + from + " " + options + " " + to).c_str()), 0) << options;
  return to;
}

TEST(GifFrame, OverTheCapTheFirstImageIsScaledAndKeepsItsPicture) {
  zimbrel::testing::ScratchDir dir;
  testing::PixPtr pix = cornerPix(400, 300);
  const std::string plain = write(dir.path(), "plain.gif", pix.get(), IFF_GIF);
  // The logical screen says 10 x 10: the image itself is what is read.
  std::string bytes = readBytes(plain);
  bytes[6] = 10, bytes[7] = 0, bytes[8] = 10, bytes[9] = 0;
  writeBytes(dir.path() + "/screen.gif", bytes);
  for (const std::string name : {"plain.gif", "screen.gif"}) {
    SCOPED_TRACE(name);
    const ImageFrame got = frameOf(dir.path() + "/" + name, dir.path() + "/p1", 200, kCap);
    // No resolution of its own: the job's 200 DPI, the page 2 x 1.5 inches.
    expectScaled(got, 200, 150, 100, 100);
    expectCorner(got.path, 20, 235);
  }
}

// The first pass (every eighth row) is whole before the other passes
// begin: it is read alone, and the width follows so that the aspect holds.
TEST(GifFrame, AnInterlacedGifIsReadFromItsFirstPass) {
  zimbrel::testing::ScratchDir dir;
  testing::PixPtr pix = cornerPix(800, 400);
  const std::string png = write(dir.path(), "corner.png", pix.get(), IFF_PNG);
  const std::string gif = convert(png, "-interlace GIF", dir.path() + "/laced.gif");
  const std::string image = readBytes(gif);
  const std::size_t desc = image.find(std::string("\x2c\0\0\0\0\x20\x03\x90\x01", 9));  // 800 x 400 at 0, 0
  ASSERT_NE(desc, std::string::npos);
  ASSERT_TRUE(image[desc + 9] & 0x40) << "interlaced";
  const ImageFrame got = frameOf(gif, dir.path() + "/p1", 200, 100'000);
  expectScaled(got, 100, 50, 25, 25);
  expectCorner(got.path, 20, 235);
}

TEST(GifFrame, OfSeveralImagesOnlyTheFirstIsRead) {
  zimbrel::testing::ScratchDir dir;
  testing::PixPtr first = cornerPix(400, 300), other = cornerPix(400, 300, 235, 20);
  const std::string a = write(dir.path(), "a.png", first.get(), IFF_PNG);
  const std::string b = write(dir.path(), "b.png", other.get(), IFF_PNG);
  const std::string gif = convert(a + " " + b + " " + b, "", dir.path() + "/three.gif");
  const ImageFrame got = frameOf(gif, dir.path() + "/p1", 200, kCap);
  EXPECT_TRUE(got.reduced);
  EXPECT_TRUE(got.firstFrame);
  expectCorner(got.path, 20, 235);
}

// Under the cap the first image is kept pixel for pixel, an interlaced one
// too (all its passes, its rows put back in order). 123 rows: the passes
// end unevenly.
TEST(GifFrame, UnderTheCapTheFirstImageIsKeptLosslessly) {
  zimbrel::testing::ScratchDir dir;
  testing::PixPtr first = cornerPix(160, 123), other = cornerPix(160, 123, 235, 20);
  const std::string a = write(dir.path(), "a.png", first.get(), IFF_PNG);
  const std::string b = write(dir.path(), "b.png", other.get(), IFF_PNG);
  for (const std::string options : {"", "-interlace GIF"}) {
    SCOPED_TRACE(options);
    const std::string gif = convert(a + " " + b, options, dir.path() + "/two.gif");
    const std::string bytes = readBytes(gif);
    const std::size_t desc = bytes.find(std::string("\x2c\0\0\0\0\xa0\0\x7b\0", 9));  // 160 x 123 at 0, 0
    ASSERT_NE(desc, std::string::npos);
    ASSERT_EQ((bytes[desc + 9] & 0x40) != 0, !options.empty()) << "interlaced";
    const ImageFrame got = frameOf(gif, dir.path() + "/p1", 200, kCap);
    testing::expectFirstFrame(got, dir.path() + "/p1", 160, 123);
    // No resolution of its own: the job's.
    EXPECT_NEAR(got.dpiX, 200, 1e-9);
    testing::expectCornerExactly(got.path, 160, 123, 200);
  }
}

TEST(GifFrame, ItsTransparentColourIsSeenOverWhite) {
  zimbrel::testing::ScratchDir dir;
  testing::PixPtr pix = cornerPix(400, 300, 20, 120);
  const std::string png = write(dir.path(), "corner.png", pix.get(), IFF_PNG);
  const std::string gif = convert(png, "-transparent 'rgb(120,120,120)'", dir.path() + "/clear.gif");
  const ImageFrame got = frameOf(gif, dir.path() + "/p1", 200, kCap);
  expectCorner(got.path, 20, 255);
}

// Its blocks end after half the image data: an error, no crash.
TEST(GifFrame, ImageDataEndingEarlyIsAnError) {
  zimbrel::testing::ScratchDir dir;
  // Noise, so that the image data is long.
  const std::string gif = dir.path() + "/noise.gif";
  ASSERT_EQ(std::system(("convert -size 400x300 xc: +noise Random -colorspace Gray -colors 64 " + gif).c_str()), 0);
  const std::string bytes = readBytes(gif);
  const std::size_t desc = bytes.find(std::string("\x2c\0\0\0\0\x90\x01\x2c\x01", 9));  // 400 x 300 at 0, 0
  ASSERT_NE(desc, std::string::npos);
  const auto packed = static_cast<unsigned char>(bytes[desc + 9]);
  std::size_t at = desc + 10 + ((packed & 0x80) ? 3u << ((packed & 7) + 1) : 0) + 1;  // past the code size
  std::vector<std::size_t> blocks;
  while (at < bytes.size() && bytes[at] != 0) {
    blocks.push_back(at);
    at += 1 + static_cast<unsigned char>(bytes[at]);
  }
  ASSERT_GT(blocks.size(), 10u);
  writeBytes(dir.path() + "/short.gif", bytes.substr(0, blocks[blocks.size() / 2]) + std::string("\0\x3b", 2));
  auto frame = imageFrame(dir.path() + "/short.gif", dir.path() + "/p1", 200, kCap);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error().code(), ErrorCode::kImage);
  EXPECT_EQ(frame.error().detail(), dir.path() + "/short.gif: the image does not decode");
}

}  // namespace
}  // namespace zimbrel::image
