// The resolution rule for page images, and the page an image job's stored
// image becomes.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include "common/scratch.h"
#include "common/tiny_image.h"
#include "image/image.h"

namespace zimbrel::image {
namespace {

TEST(ImageDpi, OwnResolutionOnlyWhenUsable) {
  const std::pair<int, int> cases[] = {{0, 200}, {49, 200}, {50, 50}, {72, 72}, {2400, 2400}, {2401, 200}, {-3, 200}};
  for (auto [res, want] : cases) EXPECT_EQ(imageDpi(res, 200), want) << res;
}

TEST(PageImage, TakesTheImagesResolutionOrTheJobs) {
  zimbrel::testing::ScratchDir f;
  struct Case {
    int res;
    double want;
  } cases[] = {{0, 300}, {150, 150}, {3000, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.res);
    PIX* pix = pixCreate(16, 8, 32);
    pixSetAllArbitrary(pix, 0x20406000);
    pixSetResolution(pix, c.res, c.res);
    const std::string path = f.path() + "/page" + std::to_string(c.res) + ".png";
    ASSERT_EQ(pixWrite(path.c_str(), pix, IFF_PNG), 0);
    pixDestroy(&pix);
    Result<PageImage> img = pageImage(path, 300);
    ASSERT_TRUE(img.ok()) << img.error().describe();
    EXPECT_EQ(img.value().dpiX, c.want);
    EXPECT_EQ(img.value().dpiY, c.want);
    EXPECT_FALSE(img.value().jpeg);
    EXPECT_EQ(img.value().components, 3);
    // 8-bit RGB rows: the file's data goes into the PDF, never decoded here.
    EXPECT_TRUE(img.value().png);
    EXPECT_EQ(img.value().path, path);
    EXPECT_TRUE(img.value().bytes.empty());
  }
  // A PNG of another depth is decoded to 8-bit samples.
  PIX* deep = pixCreate(16, 8, 16);
  pixSetAllArbitrary(deep, 0x2040);
  pixSetResolution(deep, 150, 150);
  const std::string deepPath = f.path() + "/deep.png";
  ASSERT_EQ(pixWrite(deepPath.c_str(), deep, IFF_PNG), 0);
  pixDestroy(&deep);
  Result<PageImage> decoded = pageImage(deepPath, 300);
  ASSERT_TRUE(decoded.ok()) << decoded.error().describe();
  EXPECT_FALSE(decoded.value().png);
  EXPECT_EQ(decoded.value().dpiX, 150);
  EXPECT_EQ(decoded.value().components, 1);
  EXPECT_EQ(decoded.value().bytes.substr(0, 2), std::string("\x20\x20", 2));
  const std::string jpeg = f.path() + "/page.jpg";
  zimbrel::testing::writeBytes(jpeg, zimbrel::testing::tinyImage(IFF_JFIF_JPEG));
  Result<PageImage> img = pageImage(jpeg, 300);
  ASSERT_TRUE(img.ok());
  EXPECT_TRUE(img.value().jpeg);
  EXPECT_TRUE(img.value().bytes.empty());  // the file itself goes into the PDF
  EXPECT_EQ(img.value().components, 1);
}

// A bilevel image stays bilevel: its bits packed a row on whole bytes, 0
// black, whether it is the stored image (decoded) or a 1-bit PNG written
// for a page (copied as it is).
TEST(PageImage, ABilevelImageKeepsItsBits) {
  zimbrel::testing::ScratchDir f;
  const std::string png = f.path() + "/fax.png";
  PngRows rows;
  ASSERT_TRUE(rows.open(png, 12, 3, 1, 1, 200, 200));
  const unsigned char row[3][2] = {{0x0F, 0xF0}, {0xFF, 0xF0}, {0x00, 0x00}};
  for (const auto& r : row) ASSERT_TRUE(rows.add(r));
  EXPECT_FALSE(rows.add(row[0])) << "one row too many";
  ASSERT_TRUE(rows.finish());

  Result<PageImage> stored = pageImage(png, 300);
  ASSERT_TRUE(stored.ok()) << stored.error().describe();
  EXPECT_EQ(stored.value().bits, 1);
  EXPECT_EQ(stored.value().components, 1);
  EXPECT_EQ(stored.value().dpiX, 200);
  ASSERT_EQ(stored.value().bytes.size(), 6u);
  for (int y = 0; y < 3; ++y) {
    // The 4 bits past the 12 pixels of a row are padding.
    EXPECT_EQ(static_cast<unsigned char>(stored.value().bytes[2 * y]), row[y][0]) << y;
    EXPECT_EQ(static_cast<unsigned char>(stored.value().bytes[2 * y + 1]) & 0xF0, row[y][1]) << y;
  }
  Result<PageImage> copied = pngPage(png, 200);
  ASSERT_TRUE(copied.ok());
  EXPECT_TRUE(copied.value().png);
  EXPECT_EQ(copied.value().bits, 1);
  EXPECT_TRUE(copied.value().bytes.empty()) << "not decoded";
}

}  // namespace
}  // namespace zimbrel::image
