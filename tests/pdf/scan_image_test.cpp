// A page that is one image over the whole page gives that image as it is
// stored; a page that shows anything else, or an image this cannot take out
// exactly, gives nothing and is rendered.
#include <leptonica/allheaders.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/pdf_file.h"
#include "common/scratch.h"
#include "pdf/pdf.h"

namespace zimbrel::pdf {
namespace {

// A page of 144 points is 2 inches wide and one of 72 points is 1 inch high, so 8 / 2 and 4 / 1
// both give the 4 that the dpiX and dpiY checks expect. A change of size here has to go with those
// checks.
constexpr int kW = 8, kH = 4;  // pixels, drawn over a page of 144 x 72 points: 4 dots an inch
// PDF draws an image in a unit square, and this matrix stretches that square to 144 x 72 points
// from the origin, which is exactly the MediaBox onePage writes. /Im0 is the name the page's
// resources give to object 4.
constexpr const char* kDraw = "q 144 0 0 72 0 0 cm /Im0 Do Q";

// The values run from 0 to 7 * 30 + 3 * 5 = 225, so they fit a byte, and as y adds at most 15 no
// two pixels of the grid are equal: a swapped, shifted or mirrored image cannot compare equal.
int greyAt(int x, int y) { return x * 30 + y * 5; }

// The closing ">" is the end-of-data mark of ASCIIHexDecode. Reading each byte as unsigned char
// keeps values from 0x80 up at two digits; a negative char would be widened to more and cut to
// "ff".
std::string hex(const std::string& bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out + ">";
}

// Samples go top row first, one byte a pixel and without padding, 32 bytes in all; pixels() lists
// what it reads in the same order.
std::string greySamples() {
  std::string s;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) s += static_cast<char>(greyAt(x, y));
  }
  return s;
}

// One row of eight pixels a byte: rows alternate 0xF0 and 0x0F.
std::string bitSamples() { return std::string("\xF0\x0F\xF0\x0F", 4); }

// The size can be set because onePage always declares kW x kH: a JPEG built with another height
// then contradicts its own image dictionary.
std::string jpegOf(int w = kW, int h = kH) {
  image::PixPtr pix(pixCreate(w, h, 8));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) pixSetPixel(pix.get(), x, y, static_cast<l_uint32>(greyAt(x, y)));
  }
  // Leptonica allocates this buffer and the caller owns it, so the bytes are copied into the
  // string before lept_free.
  l_uint8* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(pixWriteMemJpeg(&data, &size, pix.get(), 90, 0), 0);
  std::string out(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return out;
}

// A one-page PDF: the page (with `pageKeys`) draws `content`; object 4 is
// the image of `imageKeys` (its size and type added) holding `data`.
std::string onePage(const std::string& pageKeys, const std::string& content, const std::string& imageKeys,
                    const std::string& data) {
  // References such as "4 0 R" follow the order of this list: catalog, page tree, page, image,
  // content. An object put in the middle would shift the later ones away from their references.
  return testing::buildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 72] /Resources << /XObject << /Im0 4 0 R >> >>"
       " /Contents 5 0 R " +
           pageKeys + " >>",
       testing::streamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(kW) + " /Height " +
                                 std::to_string(kH) + " " + imageKeys,
                             data),
       testing::streamObject("", content)},
      "/Root 1 0 R");
}

// There is no /Decode here, so cases can append their own keys to this string without writing one
// twice.
constexpr const char* kGrey = "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /ASCIIHexDecode";

// The value of every pixel of the PNG at `path`, row by row.
std::vector<int> pixels(const std::string& path, int& depth) {
  // An image that cannot be read gives an empty list and leaves `depth` as it was, so the caller's
  // comparison fails instead of the loop using a null image.
  image::PixPtr pix(pixRead(path.c_str()));
  std::vector<int> out;
  if (!pix) return out;
  depth = pixGetDepth(pix.get());
  for (int y = 0; y < pixGetHeight(pix.get()); ++y) {
    for (int x = 0; x < pixGetWidth(pix.get()); ++x) {
      l_uint32 v = 0;
      pixGetPixel(pix.get(), x, y, &v);
      out.push_back(static_cast<int>(v));
    }
  }
  return out;
}

// pageScan is given an output path without extension and adds .png or .jpg itself, so the path it
// returns also shows which of the two ways the image was taken out.
TEST(PageScan, TheImageOfAPageOfOneImageIsTakenAsItIsStored) {
  testing::ScratchDir dir;
  std::vector<int> grey, inverted, bits;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      grey.push_back(greyAt(x, y));
      // /Decode [1 0] maps a stored 0 to full white and 255 to black, so the pixel at (1, 0),
      // stored as 30, is expected as 225.
      inverted.push_back(255 - greyAt(x, y));
      // Leptonica reads a 1-bit PNG with 1 black; /Decode [1 0] made the
      // stored 1 bits black.
      bits.push_back(((y % 2 == 0) == (x < 4)) ? 1 : 0);
    }
  }
  // In the nested case neither matrix covers the page alone, but their product does: 2 * 72 = 144
  // and 2 * 36 = 72 points. It must therefore give the same pixels and resolution as kDraw.
  const struct {
    std::string name, content, imageKeys, data;
    std::vector<int> want;
    int depth;
  } cases[] = {
      {"grey samples", kDraw, kGrey, hex(greySamples()), grey, 8},
      {"nested and scaled", "q 2 0 0 2 0 0 cm q 72 0 0 36 0 0 cm /Im0 Do Q Q", kGrey, hex(greySamples()), grey, 8},
      {"its /Decode turned round", kDraw, std::string(kGrey) + " /Decode [1 0]", hex(greySamples()), inverted, 8},
      {"one bit, calibrated", kDraw,
       "/ColorSpace [/CalGray << /WhitePoint [1 1 1] >>] /BitsPerComponent 1 /Decode [1 0] /Filter [/AHx]",
       hex(bitSamples()), bits, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter goes up here, before the pageScan call uses it, so the first case reads 1.pdf
    // and writes p1.png and no case meets the output of another.
    const std::string pdf = dir.path() + "/" + std::to_string(++n) + ".pdf";
    testing::writeBytes(pdf, onePage("", c.content, c.imageKeys, c.data));
    std::optional<PageScan> scan = pageScan(pdf, 0, dir.path() + "/p" + std::to_string(n), 1e6);
    ASSERT_TRUE(scan);
    EXPECT_FALSE(scan->jpeg);
    EXPECT_EQ(scan->path, dir.path() + "/p" + std::to_string(n) + ".png");
    EXPECT_EQ(scan->width, kW);
    EXPECT_EQ(scan->height, kH);
    EXPECT_DOUBLE_EQ(scan->dpiX, 4);
    EXPECT_DOUBLE_EQ(scan->dpiY, 4);
    int depth = 0;
    // pixels() fills `depth`, so this check has to come before the one on the depth.
    EXPECT_EQ(pixels(scan->path, depth), c.want);
    EXPECT_EQ(depth, c.depth);
  }
  // A JPEG is copied byte for byte.
  const std::string jpeg = jpegOf(), pdf = dir.path() + "/jpeg.pdf";
  // The JPEG goes in as raw bytes under /DCTDecode alone, without hex, so the stream's bytes are
  // the very ones the output file is compared with.
  testing::writeBytes(pdf, onePage("", kDraw, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", jpeg));
  std::optional<PageScan> scan = pageScan(pdf, 0, dir.path() + "/jpeg", 1e6);
  ASSERT_TRUE(scan);
  EXPECT_TRUE(scan->jpeg);
  EXPECT_EQ(scan->path, dir.path() + "/jpeg.jpg");
  EXPECT_EQ(testing::readBytes(scan->path), jpeg);
}

TEST(PageScan, APageShowingAnythingElseIsRendered) {
  testing::ScratchDir dir;
  // CMYK takes four bytes a pixel, 8 * 4 * 4 = 128, so that case has all its data and is refused
  // for its colour space, not for being short.
  const std::string samples = hex(greySamples()), cmyk = hex(std::string(kW * kH * 4, '\x10'));
  // The flipped and the matrix-turned image still fill all of the 144 x 72 points, so covering the
  // page is not enough: the image must also stand upright. The margin case leaves 2 points on each
  // side, and the short one holds 20 of its 32 samples. An empty text object, BT ET, already
  // counts as something else on the page.
  const struct {
    std::string name, pageKeys, content, imageKeys, data;
  } cases[] = {
      {"turned", "/Rotate 90", kDraw, kGrey, samples},
      {"half the page", "", "q 72 0 0 72 0 0 cm /Im0 Do Q", kGrey, samples},
      {"a margin", "", "q 140 0 0 68 2 2 cm /Im0 Do Q", kGrey, samples},
      {"flipped", "", "q 144 0 0 -72 0 72 cm /Im0 Do Q", kGrey, samples},
      {"turned by its matrix", "", "q 0 72 -144 0 144 0 cm /Im0 Do Q", kGrey, samples},
      {"text over it", "", std::string(kDraw) + " BT ET", kGrey, samples},
      {"a line over it", "", std::string(kDraw) + " 0 0 m 10 10 l S", kGrey, samples},
      {"drawn twice", "", std::string(kDraw) + " " + kDraw, kGrey, samples},
      {"an inline image", "", "q 144 0 0 72 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q", kGrey, samples},
      {"a graphics state", "", std::string("/GS0 gs ") + kDraw, kGrey, samples},
      {"an annotation", "/Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 20 20] >>]", kDraw, kGrey, samples},
      {"a soft mask", "", kDraw, std::string(kGrey) + " /SMask 4 0 R", samples},
      {"a stencil", "", kDraw, "/ImageMask true /BitsPerComponent 1 /Filter /ASCIIHexDecode", hex(bitSamples())},
      {"CMYK", "", kDraw, "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /ASCIIHexDecode", cmyk},
      {"indexed", "", kDraw, "/ColorSpace [/Indexed /DeviceRGB 1 <000000ffffff>] /BitsPerComponent 8 /Filter /AHx",
       samples},
      {"an odd /Decode", "", kDraw, std::string(kGrey) + " /Decode [0 0.5]", samples},
      {"16 bits", "", kDraw, "/ColorSpace /DeviceGray /BitsPerComponent 16 /Filter /AHx", samples + samples},
      {"CCITT data", "", kDraw, "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode", "\x00"},
      {"samples cut short", "", kDraw, kGrey, hex(greySamples().substr(0, 20))},
      {"a JPEG of another size", "", kDraw, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
       jpegOf(kW, kH + 1)},
      {"a JPEG that does not read", "", kDraw, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
       "\xFF\xD8\xFF"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = dir.path() + "/" + std::to_string(++n) + ".pdf";
    testing::writeBytes(pdf, onePage(c.pageKeys, c.content, c.imageKeys, c.data));
    EXPECT_FALSE(pageScan(pdf, 0, dir.path() + "/p" + std::to_string(n), 1e6));
  }
  // Over the pixel cap, past the last page, or no PDF at all.
  const std::string pdf = dir.path() + "/plain.pdf";
  testing::writeBytes(pdf, onePage("", kDraw, kGrey, samples));
  // The plain page is accepted first, which shows that the refusals around it come from what each
  // one changes and not from the page they share.
  EXPECT_TRUE(pageScan(pdf, 0, dir.path() + "/q", 1e6));
  // The image has 32 pixels and the cap here is 31, the nearest value that must refuse it.
  EXPECT_FALSE(pageScan(pdf, 0, dir.path() + "/q", kW * kH - 1));
  // Pages count from 0, so index 1 is already past the end of this one-page file.
  EXPECT_FALSE(pageScan(pdf, 1, dir.path() + "/q", 1e6));
  EXPECT_FALSE(pageScan(dir.path() + "/missing.pdf", 0, dir.path() + "/q", 1e6));
}

}  // namespace
}  // namespace zimbrel::pdf
