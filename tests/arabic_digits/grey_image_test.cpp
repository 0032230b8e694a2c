/*
 * Checks how greyFromPix turns Leptonica images of different depths into 8-bit grey levels. The
 * tests build small images in memory, pass them through convert and compare single pixels with
 * known levels. RGB, palette and alpha tests share one colour table, so the same colour must give
 * the same grey whichever way it is stored.
 */
#include <memory>

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include "arabic_digits/arabic_digits.h"

namespace zimbrel::arabic_digits {
namespace {

// Pixel colours (0xRRGGBB) and the grey levels BT.601 gives them.
constexpr uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080, 0x336699};
// Weights 0.299, 0.587 and 0.114, rounded to nearest: 0x336699 gives 15.249 + 59.874 + 17.442 =
// 92.565, so 93; truncation would give 92.
constexpr uint8_t kLuma[] = {76, 150, 29, 255, 0, 128, 93};
constexpr int kCount = 7;

PixPtr rgbRow() {
  PixPtr pix(pixCreate(kCount, 1, 32));
  for (int x = 0; x < kCount; ++x) {
    uint32_t c = kColours[x];
    pixSetRGBPixel(pix.get(), x, 0, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  }
  return pix;
}

GreyImage convert(Pix* pix) {
  Result<GreyImage> grey = greyFromPix(pix);
  // The error text is only evaluated when the expectation fails, so error() is not called on a
  // good result.
  EXPECT_TRUE(grey.ok()) << grey.error().describe();
  return grey.ok() ? grey.value() : GreyImage{};
}

TEST(GreyFromPix, RgbBecomesBt601Luma) {
  PixPtr pix = rgbRow();
  GreyImage grey = convert(pix.get());
  ASSERT_EQ(grey.width, kCount);
  ASSERT_EQ(grey.height, 1);
  for (int x = 0; x < kCount; ++x) EXPECT_EQ(grey.at(x, 0), kLuma[x]) << std::hex << kColours[x];
}

TEST(GreyFromPix, PaletteImagesUseTheirColours) {
  PixPtr pix(pixCreate(kCount, 1, 8));
  PIXCMAP* cmap = pixcmapCreate(8);
  for (uint32_t c : kColours) pixcmapAddColor(cmap, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  // The image takes ownership of the colour map here, so the test must not destroy it.
  pixSetColormap(pix.get(), cmap);
  // Pixels hold palette indices; colours were added in table order, so index x stands for
  // kColours[x].
  for (int x = 0; x < kCount; ++x) pixSetPixel(pix.get(), x, 0, static_cast<l_uint32>(x));
  GreyImage grey = convert(pix.get());
  for (int x = 0; x < kCount; ++x) EXPECT_EQ(grey.at(x, 0), kLuma[x]);

  // A 4-bit palette goes the same way.
  PixPtr small(pixCreate(2, 1, 4));
  PIXCMAP* map4 = pixcmapCreate(4);
  pixcmapAddColor(map4, 255, 0, 0);
  pixcmapAddColor(map4, 0, 0, 255);
  pixSetColormap(small.get(), map4);
  // Pixel 0 is not written: pixCreate clears the image, which leaves it at index 0, red.
  pixSetPixel(small.get(), 1, 0, 1);
  GreyImage g4 = convert(small.get());
  EXPECT_EQ(g4.at(0, 0), 76);
  EXPECT_EQ(g4.at(1, 0), 29);
}

TEST(GreyFromPix, GreyKeepsItsLevelsAndBlackAndWhiteIsInkOnPaper) {
  PixPtr grey8(pixCreate(3, 2, 8));
  pixSetPixel(grey8.get(), 0, 0, 0);
  pixSetPixel(grey8.get(), 1, 0, 17);
  pixSetPixel(grey8.get(), 2, 1, 200);
  GreyImage g = convert(grey8.get());
  EXPECT_EQ(g.at(0, 0), 0);
  EXPECT_EQ(g.at(1, 0), 17);
  EXPECT_EQ(g.at(2, 1), 200);
  EXPECT_EQ(g.at(0, 1), 0);

  // In a 1-bit image a set bit is black.
  PixPtr mono(pixCreate(2, 1, 1));
  pixSetPixel(mono.get(), 1, 0, 1);
  GreyImage m = convert(mono.get());
  EXPECT_EQ(m.at(0, 0), 255);
  EXPECT_EQ(m.at(1, 0), 0);

  PixPtr deep(pixCreate(1, 1, 16));
  // The 16-bit level 0x8000 has the high byte 0x80, which is 128.
  pixSetPixel(deep.get(), 0, 0, 0x8000);
  EXPECT_EQ(convert(deep.get()).at(0, 0), 128);
}

TEST(GreyFromPix, TransparentPartsAreSeenOverWhite) {
  PixPtr pix = rgbRow();
  // Four samples per pixel mark the low byte as alpha.
  pixSetSpp(pix.get(), 4);
  for (int x = 0; x < kCount; ++x) {
    l_uint32 v = 0;
    pixGetPixel(pix.get(), x, 0, &v);
    // Alpha is the low byte: the first pixel stays opaque, the others vanish.
    pixSetPixel(pix.get(), x, 0, (v & 0xFFFFFF00u) | (x == 0 ? 0xFFu : 0u));
  }
  GreyImage g = convert(pix.get());
  EXPECT_EQ(g.at(0, 0), 76);
  for (int x = 1; x < kCount; ++x) EXPECT_EQ(g.at(x, 0), 255) << x;
}

TEST(GreyFromPix, JpegDecodedByLeptonicaConverts) {
  PixPtr pix = rgbRow();
  // Each pixel becomes a 16 by 16 block, so column 5 * 16 + 8 lies mid-block in the 0x808080
  // patch, away from edges that compression blurs.
  PixPtr big(pixExpandReplicate(pix.get(), 16));
  l_uint8* bytes = nullptr;
  size_t size = 0;
  ASSERT_EQ(pixWriteMemJpeg(&bytes, &size, big.get(), 95, 0), 0);
  PixPtr back(pixReadMem(bytes, size));
  lept_free(bytes);
  ASSERT_TRUE(back);
  GreyImage g = convert(back.get());
  EXPECT_EQ(g.width, kCount * 16);
  // Pure grey survives JPEG almost exactly.
  EXPECT_NEAR(g.at(5 * 16 + 8, 8), 128, 3);
}

TEST(GreyFromPix, NoImageIsAnError) { EXPECT_FALSE(greyFromPix(nullptr).ok()); }

}  // namespace
}  // namespace zimbrel::arabic_digits
