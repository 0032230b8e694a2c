// Images turned upright: a JPEG's EXIF orientation, and the turned copy an
// image is read from.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "common/scratch.h"
#include "common/tiny_image.h"
#include "image/image.h"

namespace zimbrel::image {
namespace {

// Each case's bytes go to disk and exifTurn reads them back, so the header parsing is checked in
// both byte orders. Orientations 6, 3 and 8 give 90, 180 and 270; whatever yields no plain turn
// must give 0 rather than an error.
TEST(ExifTurn, TheOrientationTagGivesTheClockwiseTurn) {
  zimbrel::testing::ScratchDir f;
  // The EXIF tag number of the orientation, and the TIFF field type of a 16-bit value; the "not a
  // short" case keeps the tag and value 6 but has type 4.
  constexpr int kOrientation = 274, kShort = 3;
  const std::string png = zimbrel::testing::tinyImage(IFF_PNG);
  struct Case {
    const char* name;
    std::string bytes;
    int turn;
  } cases[] = {
      {"6, little-endian", zimbrel::testing::exifJpeg("II", {{kOrientation, kShort, 6}}), 90},
      {"3, big-endian", zimbrel::testing::exifJpeg("MM", {{kOrientation, kShort, 3}}), 180},
      {"8 after another tag", zimbrel::testing::exifJpeg("MM", {{271, 2, 0}, {kOrientation, kShort, 8}}), 270},
      {"1: upright", zimbrel::testing::exifJpeg("II", {{kOrientation, kShort, 1}}), 0},
      {"5: mirrored", zimbrel::testing::exifJpeg("II", {{kOrientation, kShort, 5}}), 0},
      {"not a short", zimbrel::testing::exifJpeg("II", {{kOrientation, 4, 6}}), 0},
      {"no Exif segment", zimbrel::testing::tinyImage(IFF_JFIF_JPEG), 0},
      {"cut inside the segment", zimbrel::testing::exifJpeg("II", {{kOrientation, kShort, 6}}).substr(0, 20), 0},
      {"a PNG", png, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name has no extension, so it says nothing of the format.
    const std::string path = f.path() + "/image";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // exifTurn opens the path; each case overwrites the last.
    std::ofstream(path, std::ios::binary) << c.bytes;
    EXPECT_EQ(exifTurn(path), c.turn);
  }
}

// A 2 x 3 grey image whose top-left pixel alone is black.
std::string cornerImage(const std::string& path) {
  PIX* pix = pixCreate(2, 3, 8);
  // pixCreate zeroes the samples, which is black in 8-bit grey; without this fill the corner would
  // not stand out.
  pixSetAllArbitrary(pix, 255);
  pixSetPixel(pix, 0, 0, 0);
  EXPECT_EQ(pixWrite(path.c_str(), pix, IFF_TIFF_ZIP), 0);
  pixDestroy(&pix);
  return path;
}

TEST(TurnedCopy, TurnsClockwiseIntoALosslessPng) {
  zimbrel::testing::ScratchDir f;
  const std::string src = cornerImage(f.path() + "/corner.tif");
  struct Case {
    int angle;
    int width, height;
    // Where the source's (0, 0) lands: at 90 degrees the left column becomes the top row, read
    // from the bottom up, so the corner ends at x = 3 - 1 = 2, y = 0.
    int blackX, blackY;
  } cases[] = {{90, 3, 2, 2, 0}, {180, 2, 3, 1, 2}, {270, 3, 2, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    const std::string out = f.path() + "/turned" + std::to_string(c.angle) + ".png";
    // The limit of 100 leaves room for the 2 x 3 = 6 pixels; the later call with 5 does not.
    ASSERT_TRUE(turnedCopy(src, out, c.angle, 100).ok());
    PIX* pix = pixRead(out.c_str());
    ASSERT_NE(pix, nullptr);
    // The format is taken from the file's content, since the .png name alone would prove nothing.
    l_int32 format = IFF_UNKNOWN;
    findFileFormat(out.c_str(), &format);
    EXPECT_EQ(format, IFF_PNG);
    EXPECT_EQ(pixGetWidth(pix), c.width);
    EXPECT_EQ(pixGetHeight(pix), c.height);
    l_uint32 black = 1;
    pixGetPixel(pix, c.blackX, c.blackY, &black);
    EXPECT_EQ(black, 0u);
    pixDestroy(&pix);
  }
  // Larger than allowed, or no such turn: nothing decoded, nothing written.
  EXPECT_EQ(turnedCopy(src, f.path() + "/big.png", 90, 5).code(), ErrorCode::kPageTooBig);
  EXPECT_FALSE(turnedCopy(src, f.path() + "/odd.png", 45, 100).ok());
  // The loop wrote neither name, so a file here could come only from a refused call.
  EXPECT_FALSE(std::filesystem::exists(f.path() + "/big.png"));
  EXPECT_FALSE(std::filesystem::exists(f.path() + "/odd.png"));
}

}  // namespace
}  // namespace zimbrel::image
