// Small images for the tests of an image job's page image, and a look at
// the result: the mean grey of a region of it.
#pragma once

#include <leptonica/allheaders.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "image/image.h"

namespace zimbrel::image::testing {

using image::PixPtr;

// A grey image of `w` x `h` pixels at 300 DPI whose left half is `left` and
// right half `right`.
inline PixPtr halves(int w, int h, int left, int right) {
  PixPtr pix(pixCreate(w, h, 8));
  pixSetAllArbitrary(pix.get(), static_cast<l_uint32>(right));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w / 2; ++x) pixSetPixel(pix.get(), x, y, static_cast<l_uint32>(left));
  }
  pixSetResolution(pix.get(), 300, 300);
  return pix;
}

// The grey of pixel (x, y) of a `w` x `h` picture whose top left quarter is
// `dark` and the rest `light`: a flipped, mirrored or shifted copy of it
// shows at once.
inline int corner(int x, int y, int w, int h, int dark = 20, int light = 235) {
  return x < w / 2 && y < h / 2 ? dark : light;
}

inline PixPtr cornerPix(int w, int h, int dark = 20, int light = 235) {
  PixPtr pix(pixCreate(w, h, 8));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) pixSetPixel(pix.get(), x, y, static_cast<l_uint32>(corner(x, y, w, h, dark, light)));
  }
  pixSetResolution(pix.get(), 300, 300);
  return pix;
}

inline std::string write(const std::string& dir, const std::string& name, PIX* pix, l_int32 format) {
  const std::string path = dir + "/" + name;
  EXPECT_EQ(pixWrite(path.c_str(), pix, format), 0) << name;
  return path;
}

// The mean grey value of the region [x0, x1) x [y0, y1) (fractions of the
// sides) of the image at `path`; -1 when it does not read.
inline double meanOf(const std::string& path, double x0, double x1, double y0 = 0, double y1 = 1) {
  PixPtr pix(pixRead(path.c_str()));
  if (!pix) return -1;
  PixPtr grey(pixConvertTo8(pix.get(), 0));
  const int w = pixGetWidth(grey.get()), h = pixGetHeight(grey.get());
  double sum = 0;
  int n = 0;
  for (int y = static_cast<int>(y0 * h); y < static_cast<int>(y1 * h); ++y) {
    for (int x = static_cast<int>(x0 * w); x < static_cast<int>(x1 * w); ++x, ++n) {
      l_uint32 v = 0;
      pixGetPixel(grey.get(), x, y, &v);
      sum += v;
    }
  }
  return n ? sum / n : -1;
}

// Expects the image at `path` to show the corner picture: `dark` top left,
// `light` in the three other quarters, within `slack`.
inline void expectCorner(const std::string& path, double dark, double light, double slack = 4) {
  EXPECT_NEAR(meanOf(path, 0, 0.45, 0, 0.45), dark, slack) << "top left";
  EXPECT_NEAR(meanOf(path, 0.55, 1, 0, 0.45), light, slack) << "top right";
  EXPECT_NEAR(meanOf(path, 0, 0.45, 0.55, 1), light, slack) << "bottom left";
  EXPECT_NEAR(meanOf(path, 0.55, 1, 0.55, 1), light, slack) << "bottom right";
}

// Expects the image at `path` to be the corner picture of `w` x `h` at
// `dpi`, pixel for pixel (every sample of a colour one): a lossless copy. A
// bilevel image reads as black 0 and white 255.
inline void expectCornerExactly(const std::string& path, int w, int h, int dpi, int dark = 20, int light = 235) {
  PixPtr pix(pixRead(path.c_str()));
  ASSERT_TRUE(pix) << path;
  if (pixGetDepth(pix.get()) == 1) pix.reset(pixConvert1To8(nullptr, pix.get(), 255, 0));
  ASSERT_EQ(pixGetWidth(pix.get()), w);
  ASSERT_EQ(pixGetHeight(pix.get()), h);
  EXPECT_EQ(pixGetXRes(pix.get()), dpi);
  EXPECT_EQ(pixGetYRes(pix.get()), dpi);
  const bool colour = pixGetDepth(pix.get()) == 32;
  ASSERT_TRUE(colour || pixGetDepth(pix.get()) == 8) << pixGetDepth(pix.get());
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int want = corner(x, y, w, h, dark, light);
      l_int32 r = 0, g = 0, b = 0;
      l_uint32 v = 0;
      if (colour) {
        pixGetRGBPixel(pix.get(), x, y, &r, &g, &b);
      } else {
        pixGetPixel(pix.get(), x, y, &v);
        r = g = b = static_cast<l_int32>(v);
      }
      wrong += r != want || g != want || b != want;
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels unlike the picture";
}

// The page image made of the stored image at `path`, which must not be used
// as it is.
inline ImageFrame frameOf(const std::string& path, const std::string& work, int jobDpi, double cap) {
  auto frame = imageFrame(path, work, jobDpi, cap);
  EXPECT_TRUE(frame.ok()) << frame.error().describe();
  if (!frame.ok() || !frame.value()) {
    ADD_FAILURE() << path << " was used as it is";
    return {};
  }
  return *frame.value();
}

// Expects `got` to be the first frame of several, kept at its size `w` x
// `h` in the lossless PNG named after `work`.
inline void expectFirstFrame(const ImageFrame& got, const std::string& work, int w, int h) {
  EXPECT_TRUE(got.firstFrame);
  EXPECT_FALSE(got.reduced);
  EXPECT_FALSE(got.jpeg);
  EXPECT_EQ(got.path, work + ".png");
  EXPECT_EQ(got.width, w);
  EXPECT_EQ(got.height, h);
}

// Expects `got` to be a copy of a single frame scaled down to `w` x `h` at
// `dpiX` x `dpiY`.
inline void expectScaled(const ImageFrame& got, int w, int h, double dpiX, double dpiY) {
  EXPECT_TRUE(got.reduced);
  EXPECT_FALSE(got.firstFrame);
  EXPECT_TRUE(got.jpeg);
  EXPECT_EQ(got.width, w);
  EXPECT_EQ(got.height, h);
  EXPECT_NEAR(got.dpiX, dpiX, 1e-9);
  EXPECT_NEAR(got.dpiY, dpiY, 1e-9);
}

}  // namespace zimbrel::image::testing
