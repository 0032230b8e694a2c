// The page image of an image job: the stored image as it is, its first
// frame, or a copy scaled down to the pixel cap while it is read.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <chrono>
#include <functional>
#include <stop_token>

#include "common/scratch.h"
#include "frame_images.h"
#include "image/image.h"

namespace zimbrel::image {
namespace {

using testing::halves;
using testing::meanOf;
using testing::PixPtr;
using testing::write;

// A JPEG of `w` x `h` pixels of `components` (1 grey, 3 RGB, 4 CMYK)
// written by libjpeg, each sample from `sample(x, y, c)`: progressive
// when asked, a CMYK one with or without Adobe's marker.
void writeJpeg(const std::string& path, int w, int h, int components, bool progressive, bool adobe,
               const std::function<unsigned char(int, int, int)>& sample) {
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(out);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  c.write_Adobe_marker = adobe ? TRUE : FALSE;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(w) * components);
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < components; ++k) row[static_cast<std::size_t>(x) * components + k] = sample(x, y, k);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(out);
}

// A PNG of 16-bit RGBA rows: the left half opaque black, the right half
// wholly transparent.
void writeDeepRgbaPng(const std::string& path, int w, int h) {
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(out);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 16, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(static_cast<std::size_t>(w) * 8, 0);
  for (int x = 0; x < w / 2; ++x) std::fill_n(&row[static_cast<std::size_t>(x) * 8 + 6], 2, 0xff);  // opaque
  for (int x = w / 2; x < w; ++x) std::fill_n(&row[static_cast<std::size_t>(x) * 8], 6, 0x80);      // alpha 0
  for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
}

// A CMYK JPEG without Adobe's marker is shown by viewers as Adobe's are,
// its samples inverted (255: no ink), where Leptonica, which Tesseract reads
// it with, sees a negative: it is converted. One with the marker stays as it
// is for Tesseract and the page, which both read it so.
TEST(ImageFrame, ACmykJpegWithoutAdobesMarkerIsConvertedAsViewersShowIt) {
  zimbrel::testing::ScratchDir f;
  const std::string plain = f.path() + "/plain.jpg", adobe = f.path() + "/adobe.jpg";
  // Black ink on the left half, none on the right, both stored inverted.
  auto inked = [](int x, int, int c) { return static_cast<unsigned char>(c == 3 && x < 100 ? 0 : 255); };
  writeJpeg(plain, 200, 100, 4, false, false, inked);
  writeJpeg(adobe, 200, 100, 4, false, true, inked);
  auto frame = imageFrame(plain, f.path() + "/p00001", 300, 1e6);
  ASSERT_TRUE(frame.ok()) << frame.error().describe();
  ASSERT_TRUE(frame.value().has_value());
  const ImageFrame& got = *frame.value();
  EXPECT_FALSE(got.reduced);
  EXPECT_EQ(got.path, f.path() + "/p00001.png");
  EXPECT_LT(meanOf(got.path, 0, 0.45), 10);
  EXPECT_GT(meanOf(got.path, 0.55, 1), 245);
  auto kept = imageFrame(adobe, f.path() + "/p00002", 300, 1e6);
  ASSERT_TRUE(kept.ok());
  EXPECT_FALSE(kept.value().has_value());
  // Over the cap, both are scaled to their colours.
  for (const std::string& path : {plain, adobe}) {
    SCOPED_TRACE(path);
    auto scaled = imageFrame(path, f.path() + "/p00003", 300, 5'000);
    ASSERT_TRUE(scaled.ok()) << scaled.error().describe();
    ASSERT_TRUE(scaled.value().has_value());
    EXPECT_TRUE(scaled.value()->reduced);
    EXPECT_LT(meanOf(scaled.value()->path, 0, 0.4), 20);
    EXPECT_GT(meanOf(scaled.value()->path, 0.6, 1), 235);
  }
}

// A JPEG of several scans is decoded through a buffer of all its
// coefficients whatever the scale: one whose buffer would pass the bound
// (a grey 4,200 x 4,200 progressive JPEG: 35 MB) is refused unread, one
// within it is read.
TEST(ImageFrame, AProgressiveJpegIsReadOnlyWithinABoundedMemory) {
  zimbrel::testing::ScratchDir f;
  const std::string big = f.path() + "/big.jpg", small = f.path() + "/small.jpg";
  auto white = [](int, int, int) { return static_cast<unsigned char>(255); };
  writeJpeg(big, 4200, 4200, 1, true, false, white);
  writeJpeg(small, 1000, 1000, 1, true, false, white);
  const auto t0 = std::chrono::steady_clock::now();
  auto refused = imageFrame(big, f.path() + "/p00001", 300, 1e6);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), ErrorCode::kPageTooBig);
  std::printf("refused in %.3f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  auto read = imageFrame(small, f.path() + "/p00002", 300, 1e5);
  ASSERT_TRUE(read.ok()) << read.error().describe();
  EXPECT_TRUE(read.value().has_value());
}

// A PNG whose page would be decoded whole (16-bit RGBA) is read row by row
// into an 8-bit PNG of its size, its transparency seen over white.
TEST(ImageFrame, ADeepPngUnderTheCapIsReadRowByRowAtItsSize) {
  zimbrel::testing::ScratchDir f;
  const std::string path = f.path() + "/deep.png";
  writeDeepRgbaPng(path, 300, 100);
  auto frame = imageFrame(path, f.path() + "/p00001", 300, 1e6);
  ASSERT_TRUE(frame.ok()) << frame.error().describe();
  ASSERT_TRUE(frame.value().has_value());
  const ImageFrame& got = *frame.value();
  EXPECT_FALSE(got.reduced);
  EXPECT_EQ(got.width, 300);
  EXPECT_EQ(got.path, f.path() + "/p00001.png");
  EXPECT_LT(meanOf(got.path, 0, 0.45), 5);
  EXPECT_GT(meanOf(got.path, 0.55, 1), 250);
  Result<PageImage> page = pngPage(got.path, 300);
  ASSERT_TRUE(page.ok());
  EXPECT_TRUE(page.value().png);  // embedded as it is, never decoded again
}

// Tesseract refuses a side over 32,767 pixels: a long strip under the pixel
// cap is scaled to fit it.
TEST(ImageFrame, ASideLongerThanTesseractTakesIsScaledDown) {
  zimbrel::testing::ScratchDir f;
  PixPtr strip = halves(40'000, 20, 0, 255);
  const std::string path = write(f.path(), "strip.png", strip.get(), IFF_PNG);
  auto frame = imageFrame(path, f.path() + "/p00001", 300, 50e6);
  ASSERT_TRUE(frame.ok()) << frame.error().describe();
  ASSERT_TRUE(frame.value().has_value());
  EXPECT_TRUE(frame.value()->reduced);
  EXPECT_LE(frame.value()->width, 32'767);
  EXPECT_GE(frame.value()->width, 32'000);
}

// A strip one pixel wide or high cannot shrink on that side: the other
// side alone brings it under the cap, whatever the format.
TEST(ImageFrame, AStripOnePixelAcrossComesUnderTheCap) {
  zimbrel::testing::ScratchDir f;
  constexpr double kCap = 4'096;
  struct Case {
    int w, h;
    l_int32 format;
  } cases[] = {{1, 4'864, IFF_GIF}, {4'864, 1, IFF_GIF}, {1, 5'000, IFF_PNG}, {5'000, 1, IFF_JFIF_JPEG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " format " + std::to_string(c.format));
    PixPtr strip(pixCreate(c.w, c.h, 8));
    pixSetAllArbitrary(strip.get(), 128);
    const std::string path = write(f.path(), "strip." + std::to_string(c.format), strip.get(), c.format);
    auto frame = imageFrame(path, f.path() + "/p00001", 300, kCap);
    ASSERT_TRUE(frame.ok()) << frame.error().describe();
    ASSERT_TRUE(frame.value().has_value());
    const ImageFrame& got = *frame.value();
    EXPECT_LE(static_cast<double>(got.width) * got.height, kCap);
    EXPECT_EQ(std::min(got.width, got.height), 1);
    EXPECT_GE(std::max(got.width, got.height), 4'000);
    PixPtr out(pixRead(got.path.c_str()));
    ASSERT_TRUE(out);
    EXPECT_EQ(pixGetWidth(out.get()), got.width);
    EXPECT_EQ(pixGetHeight(out.get()), got.height);
  }
}

// A stop asked for ends the reading with a cancellation.
TEST(ImageFrame, AStopEndsTheReading) {
  zimbrel::testing::ScratchDir f;
  PixPtr pix = halves(400, 300, 20, 235);
  std::stop_source stop;
  stop.request_stop();
  for (l_int32 format : {IFF_PNG, IFF_JFIF_JPEG, IFF_TIFF_ZIP, IFF_GIF, IFF_BMP}) {
    SCOPED_TRACE(format);
    const std::string path = write(f.path(), "page." + std::to_string(format), pix.get(), format);
    auto frame = imageFrame(path, f.path() + "/p00001", 300, 10'000, stop.get_token());
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().code(), ErrorCode::kCancelled);
  }
}

TEST(ImageFrame, OneFrameUnderTheCapIsUsedAsItIs) {
  zimbrel::testing::ScratchDir f;
  PixPtr pix = halves(200, 100, 0, 255);
  for (l_int32 format : {IFF_PNG, IFF_JFIF_JPEG, IFF_TIFF_ZIP, IFF_GIF, IFF_BMP}) {
    const std::string path = write(f.path(), "one." + std::to_string(format), pix.get(), format);
    auto frame = imageFrame(path, f.path() + "/p00001", 300, 20'000);
    ASSERT_TRUE(frame.ok()) << format;
    EXPECT_FALSE(frame.value().has_value()) << format;
  }
}

// The copy keeps under the cap, keeps the picture (dark left, light right)
// and the stored image's physical size: 400 pixels at 300 DPI stay 4/3 inch.
TEST(ImageFrame, APngOrJpegOverTheCapIsScaledWhileItIsRead) {
  zimbrel::testing::ScratchDir f;
  PixPtr pix = halves(400, 300, 20, 235);
  PixPtr rgb(pixConvertTo32(pix.get()));
  pixSetResolution(rgb.get(), 300, 300);
  PixPtr alpha(pixConvertTo32(pix.get()));
  pixSetSpp(alpha.get(), 4);
  pixSetAllArbitrary(alpha.get(), 0xffffff00);  // white, wholly transparent...
  pixSetResolution(alpha.get(), 300, 300);
  struct Case {
    std::string path;
    double left, right;  // expected mean greys
  } cases[] = {
      {write(f.path(), "grey.png", pix.get(), IFF_PNG), 20, 235},
      {write(f.path(), "rgb.png", rgb.get(), IFF_PNG), 20, 235},
      {write(f.path(), "grey.jpg", pix.get(), IFF_JFIF_JPEG), 20, 235},
      {write(f.path(), "rgb.jpg", rgb.get(), IFF_JFIF_JPEG), 20, 235},
      {write(f.path(), "clear.png", alpha.get(), IFF_PNG), 255, 255},  // ...seen over white
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto frame = imageFrame(c.path, f.path() + "/p00001", 200, 30'000);
    ASSERT_TRUE(frame.ok()) << frame.error().describe();
    ASSERT_TRUE(frame.value().has_value());
    const ImageFrame& got = *frame.value();
    EXPECT_TRUE(got.reduced);
    EXPECT_FALSE(got.firstFrame);
    EXPECT_TRUE(got.jpeg);
    EXPECT_EQ(got.path, f.path() + "/p00001.jpg");
    EXPECT_LE(got.width * got.height, 30'000);
    EXPECT_GE(got.width * got.height, 29'000);
    EXPECT_NEAR(400 / 300.0, got.width / got.dpiX, 1e-9);
    EXPECT_NEAR(300 / 300.0, got.height / got.dpiY, 1e-9);
    PixPtr out(pixRead(got.path.c_str()));
    ASSERT_TRUE(out);
    EXPECT_EQ(pixGetWidth(out.get()), got.width);
    EXPECT_EQ(pixGetHeight(out.get()), got.height);
    EXPECT_NEAR(meanOf(got.path, 0, 0.45), c.left, 4);
    EXPECT_NEAR(meanOf(got.path, 0.55, 1), c.right, 4);
  }
}

TEST(ImageFrame, AnInterlacedPngIsReadFromItsFirstPass) {
  zimbrel::testing::ScratchDir f;
  PixPtr pix = halves(800, 400, 0, 255);
  const std::string plain = write(f.path(), "plain.png", pix.get(), IFF_PNG);
  const std::string path = f.path() + "/laced.png";
  ASSERT_EQ(std::system(("convert " + plain + " -interlace PNG -density 300 -units PixelsPerInch " + path).c_str()), 0);
  auto frame = imageFrame(path, f.path() + "/p00001", 200, 100'000);
  ASSERT_TRUE(frame.ok()) << frame.error().describe();
  ASSERT_TRUE(frame.value().has_value());
  const ImageFrame& got = *frame.value();
  EXPECT_EQ(got.width, 100);  // every eighth pixel, under the cap already
  EXPECT_EQ(got.height, 50);
  EXPECT_NEAR(got.dpiX, 37.5, 1e-9);
  EXPECT_LT(meanOf(got.path, 0, 0.45), 10);
  EXPECT_GT(meanOf(got.path, 0.55, 1), 245);
}

TEST(ImageFrame, OfSeveralFramesOnlyTheFirstIsRead) {
  zimbrel::testing::ScratchDir f;
  PixPtr black = halves(120, 80, 0, 0), white = halves(120, 80, 255, 255);
  const std::string tiff = f.path() + "/pages.tif";
  ASSERT_EQ(pixWriteTiff(tiff.c_str(), black.get(), IFF_TIFF_ZIP, "w"), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(pixWriteTiff(tiff.c_str(), white.get(), IFF_TIFF_ZIP, "a"), 0);
  // Two GIF frames, the first black.
  const std::string one = zimbrel::testing::readBytes(write(f.path(), "one.gif", black.get(), IFF_GIF));
  std::optional<GifFrame> first = firstGifFrame(one);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->more);
  const std::string whiteGif = zimbrel::testing::readBytes(write(f.path(), "white.gif", white.get(), IFF_GIF));
  std::optional<GifFrame> second = firstGifFrame(whiteGif);
  ASSERT_TRUE(second);
  // The white file's image block, after its own header and colour table.
  const std::string block = second->bytes.substr(13 + 3 * 256, second->bytes.size() - 13 - 3 * 256 - 1);
  zimbrel::testing::writeBytes(f.path() + "/two.gif", first->bytes.substr(0, first->bytes.size() - 1) + block + "\x3B");
  for (const std::string& path : {tiff, f.path() + "/two.gif"}) {
    SCOPED_TRACE(path);
    auto frame = imageFrame(path, f.path() + "/p00001", 200, 1e6);
    ASSERT_TRUE(frame.ok()) << frame.error().describe();
    ASSERT_TRUE(frame.value().has_value());
    const ImageFrame& got = *frame.value();
    EXPECT_TRUE(got.firstFrame);
    EXPECT_FALSE(got.reduced);
    EXPECT_FALSE(got.jpeg);
    EXPECT_EQ(got.path, f.path() + "/p00001.png");
    EXPECT_EQ(got.width, 120);
    EXPECT_EQ(got.height, 80);
    EXPECT_LT(meanOf(got.path, 0, 1), 1);
  }
  // An animated WebP: its first frame, scaled by libwebp when over the cap
  // (a JPEG), else kept losslessly (a PNG).
  const std::string webp = f.path() + "/anim.webp";
  const std::string blackPng = write(f.path(), "black.png", black.get(), IFF_PNG);
  const std::string whitePng = write(f.path(), "white.png", white.get(), IFF_PNG);
  ASSERT_EQ(std::system(("convert " + blackPng + " " + whitePng + " " + whitePng + " " + webp).c_str()), 0);
  for (double cap : {1e6, 2'400.0}) {
    SCOPED_TRACE(cap);
    auto frame = imageFrame(webp, f.path() + "/p00002", 200, cap);
    ASSERT_TRUE(frame.ok()) << frame.error().describe();
    ASSERT_TRUE(frame.value().has_value());
    const ImageFrame& got = *frame.value();
    EXPECT_TRUE(got.firstFrame);
    EXPECT_EQ(got.reduced, cap < 9'600);
    EXPECT_EQ(got.jpeg, cap < 9'600);
    EXPECT_EQ(got.path, f.path() + (cap < 9'600 ? "/p00002.jpg" : "/p00002.png"));
    EXPECT_EQ(got.width, cap < 9'600 ? 60 : 120);
    EXPECT_NEAR(got.width / got.dpiX, 120 / 200.0, 1e-9);  // no resolution of its own: the job's
    EXPECT_LT(meanOf(got.path, 0, 1), 8);
  }
  // One frame under the cap is used as it is.
  const std::string still = f.path() + "/still.webp";
  ASSERT_EQ(std::system(("convert " + whitePng + " " + still).c_str()), 0);
  auto stillFrame = imageFrame(still, f.path() + "/p00003", 200, 1e6);
  ASSERT_TRUE(stillFrame.ok());
  EXPECT_FALSE(stillFrame.value().has_value());
}

}  // namespace
}  // namespace zimbrel::image
