// The page image of an image job: the stored image as it is, its first
// frame, or a copy scaled down to the pixel cap while it is read.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include "common/scratch.h"
#include "frame_images.h"
#include "image/image.h"

namespace zimbrel::image {
namespace {

using testing::halves;
using testing::meanOf;
using testing::PixPtr;
using testing::write;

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
