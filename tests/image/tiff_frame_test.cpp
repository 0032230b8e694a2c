// A TIFF over the pixel cap is read row by row (strips) or a band of tiles
// at a time and scaled down; what cannot be read so is refused clearly.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstring>
#include <fstream>

#include "common/scratch.h"
#include "frame_images.h"
#include "image/image.h"
#include "pdf/pdf.h"

namespace zimbrel::image {
namespace {

using testing::corner;
using testing::expectCorner;

// How a test TIFF is stored.
struct Form {
  std::string name;
  uint16_t bits = 8;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
  uint32_t rowsPerStrip = 16;  // 0: tiled
  uint32_t tile = 64;
  uint16_t planar = PLANARCONFIG_CONTIG;
  bool alpha = false;  // a last, unassociated alpha sample
  int dark = 20;       // the corner picture's greys
  int light = 235;
  uint32_t subfile = 0;  // its TIFFTAG_SUBFILETYPE: a thumbnail, a mask
};

// The 8-bit sample `s` of pixel (x, y) of the corner picture in form `f`.
unsigned sampleAt(const Form& f, int x, int y, int w, int h, int s) {
  const int grey = corner(x, y, w, h, f.dark, f.light);
  if (f.alpha && s == f.samples - 1) return grey == f.dark ? 255 : 0;  // the light part is transparent...
  if (f.alpha) return f.dark;                                          // ...over white
  if (f.photometric == PHOTOMETRIC_PALETTE) return grey == f.dark ? 0 : 1;
  if (f.photometric == PHOTOMETRIC_MINISWHITE) return 255 - grey;
  return grey;
}

// Packs row `y` of the picture in form `f` as libtiff expects it.
std::vector<unsigned char> packedRow(const Form& f, int y, int w, int h, int width) {
  std::vector<unsigned char> row((static_cast<std::size_t>(width) * f.samples * f.bits + 7) / 8 + 8, 0);
  for (int x = 0; x < width; ++x) {
    for (int s = 0; s < f.samples; ++s) {
      const unsigned v8 = x < w ? sampleAt(f, x, y, w, h, s) : 0;
      const std::size_t i = static_cast<std::size_t>(x) * f.samples + s;
      if (f.bits == 16) {
        const uint16_t v = static_cast<uint16_t>(v8 * 257);
        std::memcpy(&row[i * 2], &v, 2);
      } else if (f.bits == 8) {
        row[i] = static_cast<unsigned char>(v8);
      } else {
        const unsigned max = (1u << f.bits) - 1;
        const unsigned v = f.photometric == PHOTOMETRIC_PALETTE ? v8 : (v8 * max + 127) / 255;
        const std::size_t bit = i * f.bits;
        for (int b = 0; b < f.bits; ++b) {  // from the high bit
          if ((v >> (f.bits - 1 - b)) & 1) row[(bit + b) / 8] |= static_cast<unsigned char>(0x80 >> ((bit + b) % 8));
        }
      }
    }
  }
  return row;
}

void setFields(TIFF* t, const Form& f, int w, int h) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, f.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, f.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, f.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, f.compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, f.planar);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (f.subfile) TIFFSetField(t, TIFFTAG_SUBFILETYPE, f.subfile);
  if (f.alpha) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (f.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> r(1u << f.bits, 0), g(r), b(r);
    r[0] = g[0] = b[0] = 20 * 257;
    r[1] = g[1] = b[1] = 235 * 257;
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  if (f.photometric == PHOTOMETRIC_YCBCR && f.compression != COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
  }
  if (f.compression == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
    if (f.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
}

// Writes the corner picture, `w` x `h`, in form `f` as one directory of `t`.
void writeDirectory(TIFF* t, const Form& f, int w, int h) {
  setFields(t, f, w, h);
  if (f.rowsPerStrip) {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip);
    for (int y = 0; y < h; ++y) ASSERT_EQ(TIFFWriteScanline(t, packedRow(f, y, w, h, w).data(), y, 0), 1) << y;
  } else {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, f.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, f.tile);
    const std::size_t rowBytes = (static_cast<std::size_t>(f.tile) * f.samples * f.bits + 7) / 8;
    std::vector<unsigned char> tile(rowBytes * f.tile);
    for (uint32_t ty = 0; ty < static_cast<uint32_t>(h); ty += f.tile) {
      for (uint32_t tx = 0; tx < static_cast<uint32_t>(w); tx += f.tile) {
        for (uint32_t r = 0; r < f.tile; ++r) {
          const int y = static_cast<int>(std::min<uint32_t>(ty + r, h - 1));
          std::vector<unsigned char> row = packedRow(f, y, w, h, w + static_cast<int>(f.tile));
          std::memcpy(&tile[r * rowBytes], &row[tx * f.samples * f.bits / 8], rowBytes);
        }
        ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, 0), 0);
      }
    }
  }
  ASSERT_EQ(TIFFWriteDirectory(t), 1);
}

std::string writeTiff(const std::string& path, const std::vector<Form>& pages, int w, int h) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  EXPECT_TRUE(t);
  for (const Form& f : pages) writeDirectory(t, f, w, h);
  TIFFClose(t);
  return path;
}

constexpr double kCap = 30'000;  // 400 x 300 pixels come down to 200 x 150

TEST(TiffFrame, OverTheCapEachLayoutIsScaledAndKeepsItsPicture) {
  zimbrel::testing::ScratchDir dir;
  const std::vector<Form> forms = {
      {.name = "grey deflate strips"},
      {.name = "grey in one strip", .rowsPerStrip = 300},
      {.name = "bilevel G4, white is 0",
       .bits = 1,
       .photometric = PHOTOMETRIC_MINISWHITE,
       .compression = COMPRESSION_CCITTFAX4,
       .rowsPerStrip = 300},
      {.name = "bilevel plain", .bits = 1, .compression = COMPRESSION_NONE},
      {.name = "4-bit grey packbits", .bits = 4, .compression = COMPRESSION_PACKBITS},
      {.name = "16-bit grey", .bits = 16},
      {.name = "RGB LZW", .samples = 3, .photometric = PHOTOMETRIC_RGB, .compression = COMPRESSION_LZW},
      {.name = "RGBA", .samples = 4, .photometric = PHOTOMETRIC_RGB, .alpha = true},
      {.name = "palette", .photometric = PHOTOMETRIC_PALETTE},
      {.name = "palette 4-bit", .bits = 4, .photometric = PHOTOMETRIC_PALETTE},
      {.name = "JPEG YCbCr",
       .samples = 3,
       .photometric = PHOTOMETRIC_YCBCR,
       .compression = COMPRESSION_JPEG,
       .rowsPerStrip = 64},
      {.name = "grey tiles", .rowsPerStrip = 0},
      {.name = "bilevel tiles", .bits = 1, .rowsPerStrip = 0, .tile = 128},
      {.name = "RGB tiles", .samples = 3, .photometric = PHOTOMETRIC_RGB, .rowsPerStrip = 0, .tile = 32},
  };
  int n = 0;
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    const std::string path = writeTiff(dir.path() + "/" + std::to_string(++n) + ".tif", {f}, 400, 300);
    const ImageFrame got = testing::frameOf(path, dir.path() + "/p" + std::to_string(n), 200, kCap);
    // 400 x 300 pixels at 300 DPI: the page stays 4/3 x 1 inch.
    testing::expectScaled(got, 200, 150, 150, 150);
    const bool bilevel = f.bits == 1 && f.photometric != PHOTOMETRIC_PALETTE;
    const bool clear = f.alpha;
    expectCorner(got.path, bilevel ? 0 : 20, bilevel || clear ? 255 : 235, f.compression == COMPRESSION_JPEG ? 6 : 4);
  }
}

TEST(TiffFrame, OfSeveralDirectoriesOnlyTheFirstIsRead) {
  zimbrel::testing::ScratchDir dir;
  const Form second{.name = "inverted", .dark = 235, .light = 20};
  const std::string path = writeTiff(dir.path() + "/pages.tif", {Form{.name = "corner"}, second, second}, 400, 300);
  const ImageFrame got = testing::frameOf(path, dir.path() + "/p1", 200, kCap);
  EXPECT_TRUE(got.reduced);
  EXPECT_TRUE(got.firstFrame);
  expectCorner(got.path, 20, 235);
}

// Under the cap, the first of several directories is read row by row into
// a lossless PNG of its own size and resolution.
TEST(TiffFrame, UnderTheCapTheFirstDirectoryIsKeptLosslessly) {
  zimbrel::testing::ScratchDir dir;
  struct Case {
    Form form;
    int dark, light;
  };
  const std::vector<Case> cases = {
      {{.name = "grey deflate strips"}, 20, 235},
      {{.name = "bilevel G4, white is 0",
        .bits = 1,
        .photometric = PHOTOMETRIC_MINISWHITE,
        .compression = COMPRESSION_CCITTFAX4,
        .rowsPerStrip = 120},
       0,
       255},
      {{.name = "16-bit grey", .bits = 16}, 20, 235},
      {{.name = "palette 4-bit", .bits = 4, .photometric = PHOTOMETRIC_PALETTE}, 20, 235},
      {{.name = "RGB LZW", .samples = 3, .photometric = PHOTOMETRIC_RGB, .compression = COMPRESSION_LZW}, 20, 235},
      {{.name = "RGBA, the light part clear", .samples = 4, .photometric = PHOTOMETRIC_RGB, .alpha = true}, 20, 255},
      {{.name = "RGB tiles", .samples = 3, .photometric = PHOTOMETRIC_RGB, .rowsPerStrip = 0, .tile = 32}, 20, 235},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form.name);
    Form second = c.form;
    second.dark = c.form.light, second.light = c.form.dark;
    const std::string path = writeTiff(dir.path() + "/" + std::to_string(++n) + ".tif", {c.form, second}, 160, 120);
    const std::string work = dir.path() + "/p" + std::to_string(n);
    const ImageFrame got = testing::frameOf(path, work, 200, kCap);
    testing::expectFirstFrame(got, work, 160, 120);
    EXPECT_EQ(got.bilevel, c.form.bits == 1);  // a 1-bit PNG: black and white stays so
    EXPECT_NEAR(got.dpiX, 300, 1e-9);
    EXPECT_NEAR(got.dpiY, 300, 1e-9);
    testing::expectCornerExactly(got.path, 160, 120, 300, c.dark, c.light);
  }
}

// A tiled TIFF of one page that fits is read here all the same (Leptonica,
// which Tesseract reads images with, takes no tiles), and so is a tiled
// page of several: each gives the pixels Leptonica decodes from a copy in
// strips, whatever its layout. 200 x 150 pixels in tiles of 64 (or 128) leave part tiles at the
// right and the bottom.
TEST(TiffFrame, TiledPagesGiveThePixelsOfTheirStripedCopy) {
  zimbrel::testing::ScratchDir dir;
  const std::vector<Form> forms = {
      {.name = "bilevel G4",
       .bits = 1,
       .photometric = PHOTOMETRIC_MINISWHITE,
       .compression = COMPRESSION_CCITTFAX4,
       .tile = 128},
      {.name = "8-bit grey deflate"},
      {.name = "RGB LZW", .samples = 3, .photometric = PHOTOMETRIC_RGB, .compression = COMPRESSION_LZW},
      {.name = "RGB uncompressed", .samples = 3, .photometric = PHOTOMETRIC_RGB, .compression = COMPRESSION_NONE},
      // Not a layout of the tile reader: read through libtiff's RGBA tiles.
      {.name = "CMYK LZW", .samples = 4, .photometric = PHOTOMETRIC_SEPARATED, .compression = COMPRESSION_LZW},
  };
  auto expectSame = [](const std::string& got, const std::string& striped) {
    PixPtr a(pixRead(got.c_str())), b(pixRead(striped.c_str()));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pixGetDepth(a.get()), pixGetDepth(b.get()));
    PixPtr a32(pixConvertTo32(a.get())), b32(pixConvertTo32(b.get()));
    l_int32 same = 0;
    ASSERT_EQ(pixEqual(a32.get(), b32.get(), &same), 0);
    EXPECT_TRUE(same);
  };
  int n = 0;
  for (const Form& striped : forms) {
    SCOPED_TRACE(striped.name);
    Form tiled = striped;
    tiled.rowsPerStrip = 0;
    const std::string tag = std::to_string(++n);
    const std::string strips = writeTiff(dir.path() + "/s" + tag + ".tif", {striped}, 200, 150);
    const std::string tiles = writeTiff(dir.path() + "/t" + tag + ".tif", {tiled}, 200, 150);
    auto whole = imageFrame(strips, dir.path() + "/ws" + tag, 200, kCap);
    ASSERT_TRUE(whole.ok() && !whole.value()) << "a striped page that fits is used as it is";
    const ImageFrame got = testing::frameOf(tiles, dir.path() + "/wt" + tag, 200, kCap);
    EXPECT_FALSE(got.reduced);
    EXPECT_EQ(got.bilevel, striped.bits == 1);
    expectSame(got.path, strips);
    // The second page of a TIFF whose first is striped.
    const std::string both = writeTiff(dir.path() + "/m" + tag + ".tif", {striped, tiled}, 200, 150);
    auto pages = tiffPages(both, 10);
    ASSERT_TRUE(pages.ok());
    ASSERT_EQ(pages.value().size(), 2u);
    auto second = tiffPageFrame(both, pages.value()[1], dir.path() + "/wm" + tag, 200, kCap);
    ASSERT_TRUE(second.ok()) << second.error().describe();
    expectSame(second.value().path, strips);
  }
}

// The kept frame becomes the searchable PDF's page without being decoded:
// its compressed rows are copied, and read back they are the picture.
TEST(TiffFrame, AKeptFrameIsCopiedIntoThePdfAsItIs) {
  zimbrel::testing::ScratchDir dir;
  for (const Form& f : {Form{.name = "grey"}, Form{.name = "RGB", .samples = 3, .photometric = PHOTOMETRIC_RGB}}) {
    SCOPED_TRACE(f.name);
    const std::string path = writeTiff(dir.path() + "/" + f.name + ".tif", {f, f}, 160, 120);
    const ImageFrame got = testing::frameOf(path, dir.path() + "/" + f.name, 200, kCap);
    Result<PageImage> img = pngPage(got.path, 300);
    ASSERT_TRUE(img.ok()) << img.error().describe();
    EXPECT_TRUE(img.value().png);
    EXPECT_TRUE(img.value().bytes.empty()) << "not decoded";
    pdf::Document doc;
    doc.pages.resize(1);
    doc.pages[0].kind = pdf::PageSpec::Kind::image;
    doc.pages[0].image = img.value();
    const std::string out = dir.path() + "/" + f.name + ".pdf";
    ASSERT_TRUE(pdf::write(doc, out).ok());
    QPDF q;
    q.processFile(out.c_str());
    auto pages = QPDFPageDocumentHelper(q).getAllPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_DOUBLE_EQ(pages[0].getMediaBox().getArrayAsRectangle().urx, 160 * 72 / 300.0);
    QPDFObjectHandle im = pages[0].getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0");
    auto data = im.getStreamData(qpdf_dl_generalized);
    const std::string samples(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    ASSERT_EQ(samples.size(), 160u * 120 * f.samples);
    int wrong = 0;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x) {
        for (int c = 0; c < f.samples; ++c) {
          wrong += static_cast<unsigned char>(samples[(static_cast<std::size_t>(y) * 160 + x) * f.samples + c]) !=
                   corner(x, y, 160, 120);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A first directory the row readers do not take is decoded whole only when
// that stays small; a larger one is refused clearly.
TEST(TiffFrame, UnderTheCapALayoutNotReadByRowsIsDecodedWholeOnlyWhenSmall) {
  zimbrel::testing::ScratchDir dir;
  const Form cmyk{.name = "CMYK", .samples = 4, .photometric = PHOTOMETRIC_SEPARATED};
  const std::string small = writeTiff(dir.path() + "/small.tif", {cmyk, cmyk}, 160, 120);
  const ImageFrame got = testing::frameOf(small, dir.path() + "/p1", 200, kCap);
  testing::expectFirstFrame(got, dir.path() + "/p1", 160, 120);
  EXPECT_NEAR(got.dpiX, 300, 1e-9);
  // 12.25 megapixels: 49 MB decoded whole, under a cap of 50 megapixels.
  const std::string large = writeTiff(dir.path() + "/large.tif", {cmyk, cmyk}, 3500, 3500);
  auto frame = imageFrame(large, dir.path() + "/p2", 200, 50e6);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error().code(), ErrorCode::kPageTooBig);
}

TEST(TiffFrame, WhatCannotBeReadRowByRowIsRefusedClearly) {
  zimbrel::testing::ScratchDir dir;
  const std::vector<Form> forms = {
      {.name = "CMYK", .samples = 4, .photometric = PHOTOMETRIC_SEPARATED},
      {.name = "YCbCr without JPEG", .samples = 3, .photometric = PHOTOMETRIC_YCBCR},
      {.name = "planes apart", .samples = 3, .photometric = PHOTOMETRIC_RGB, .planar = PLANARCONFIG_SEPARATE},
      // One tile of 2,560 x 2,560 RGB pixels is 19 MB.
      {.name = "absurd tile", .samples = 3, .photometric = PHOTOMETRIC_RGB, .rowsPerStrip = 0, .tile = 2560},
  };
  int n = 0;
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.path() + "/" + std::to_string(++n) + ".tif";
    if (f.planar == PLANARCONFIG_SEPARATE) {
      // Three planes of one grey each.
      TIFF* t = TIFFOpen(path.c_str(), "w");
      ASSERT_TRUE(t);
      setFields(t, f, 400, 300);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 300);
      std::vector<unsigned char> row(400, 200);
      for (uint16_t s = 0; s < 3; ++s) {
        for (int y = 0; y < 300; ++y) ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, s), 1);
      }
      TIFFClose(t);
    } else {
      writeTiff(path, {f}, 400, 300);
    }
    auto frame = imageFrame(path, dir.path() + "/p" + std::to_string(n), 200, kCap);
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().code(), ErrorCode::kPageTooBig);
  }
  // A JPEG strip of 17 MB: libjpeg would hold all of it, were it progressive.
  const Form jpeg{.name = "JPEG",
                  .samples = 3,
                  .photometric = PHOTOMETRIC_RGB,
                  .compression = COMPRESSION_JPEG,
                  .rowsPerStrip = 2400};
  const std::string path = writeTiff(dir.path() + "/jpeg.tif", {jpeg}, 2400, 2400);
  auto frame = imageFrame(path, dir.path() + "/p0", 200, kCap);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error().code(), ErrorCode::kPageTooBig);
}

// Its rows broken after the header is read: an error, never a crash or a
// page made of garbage.
TEST(TiffFrame, BrokenDataIsAnError) {
  zimbrel::testing::ScratchDir dir;
  const std::string path =
      writeTiff(dir.path() + "/broken.tif", {Form{.name = "one strip", .rowsPerStrip = 300}}, 400, 300);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  ASSERT_TRUE(t);
  const uint64_t at = TIFFGetStrileOffset(t, 0), bytes = TIFFGetStrileByteCount(t, 0);
  TIFFClose(t);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at + bytes / 4));
    const std::string junk(bytes / 2, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto frame = imageFrame(path, dir.path() + "/p1", 200, kCap);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error().code(), ErrorCode::kImage);
  EXPECT_EQ(frame.error().detail(), path + ": the image does not decode");
}

// Every directory of the chain is a page, read on its own, losslessly;
// a thumbnail's is not; past the bound of pages the file is refused.
TEST(TiffPages, EachDirectoryIsAPageReadOnItsOwn) {
  zimbrel::testing::ScratchDir dir;
  const Form first{.name = "corner"}, inverted{.name = "inverted", .dark = 235, .light = 20};
  Form thumbnail = first;
  thumbnail.subfile = FILETYPE_REDUCEDIMAGE;
  const Form bilevel{.name = "fax",
                     .bits = 1,
                     .photometric = PHOTOMETRIC_MINISWHITE,
                     .compression = COMPRESSION_CCITTFAX4,
                     .rowsPerStrip = 40,
                     .dark = 0,
                     .light = 255};
  const std::string path = writeTiff(dir.path() + "/pages.tif", {first, thumbnail, inverted, bilevel}, 160, 120);
  Result<std::vector<TiffPage>> pages = tiffPages(path, 100);
  ASSERT_TRUE(pages.ok()) << pages.error().describe();
  ASSERT_EQ(pages.value().size(), 3u);
  const int dark[] = {20, 235, 0}, light[] = {235, 20, 255}, index[] = {0, 2, 3};
  for (std::size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const TiffPage& page = pages.value()[n];
    EXPECT_EQ(page.index, index[n]);
    const std::string work = dir.path() + "/p" + std::to_string(n);
    Result<ImageFrame> got = tiffPageFrame(path, page, work, 200, kCap);
    ASSERT_TRUE(got.ok()) << got.error().describe();
    EXPECT_FALSE(got.value().reduced);
    EXPECT_EQ(got.value().bilevel, n == 2);
    EXPECT_EQ(got.value().path, work + ".png");
    testing::expectCornerExactly(got.value().path, 160, 120, 300, dark[n], light[n]);
  }
  // Over the cap a page is scaled down as the first frame is.
  Result<ImageFrame> scaled = tiffPageFrame(path, pages.value()[1], dir.path() + "/small", 200, 4'800);
  ASSERT_TRUE(scaled.ok());
  EXPECT_TRUE(scaled.value().reduced);
  expectCorner(scaled.value().path, 235, 20);

  Result<std::vector<TiffPage>> bounded = tiffPages(path, 2);
  ASSERT_FALSE(bounded.ok());
  EXPECT_EQ(bounded.error().code(), ErrorCode::kImage);
  EXPECT_NE(bounded.error().detail().find("more than 2 pages"), std::string::npos) << bounded.error().detail();
  const std::string png = dir.path() + "/p0.png";
  Result<std::vector<TiffPage>> none = tiffPages(png, 100);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty()) << "not a TIFF: one page";
}

// A file of pages cut short says so: the chain promised a directory that
// does not read, and the pages after the last whole one are lost.
TEST(TiffPages, AFileCutShortSaysItsLaterPagesAreLost) {
  zimbrel::testing::ScratchDir dir;
  const Form page{.name = "corner"};
  const std::string path = writeTiff(dir.path() + "/three.tif", {page, page, page}, 160, 120);
  bool cut = true;
  Result<std::vector<TiffPage>> whole = tiffPages(path, 10, &cut);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value().size(), 3u);
  EXPECT_FALSE(cut);
  const std::string bytes = zimbrel::testing::readBytes(path);
  const std::string shorter = dir.path() + "/cut.tif";
  zimbrel::testing::writeBytes(shorter, bytes.substr(0, bytes.size() * 2 / 3));
  Result<std::vector<TiffPage>> kept = tiffPages(shorter, 10, &cut);
  ASSERT_TRUE(kept.ok());
  EXPECT_GE(kept.value().size(), 1u);
  EXPECT_LT(kept.value().size(), 3u);
  EXPECT_TRUE(cut);
}

// A bilevel page of one CCITT G4 strip goes into the PDF as it is stored;
// any other page is left to the lossless rows.
TEST(TiffPages, AOneStripG4PageIsTakenAsItIsStored) {
  zimbrel::testing::ScratchDir dir;
  const Form g4{.name = "one strip",
                .bits = 1,
                .photometric = PHOTOMETRIC_MINISWHITE,
                .compression = COMPRESSION_CCITTFAX4,
                .rowsPerStrip = 120,
                .dark = 0,
                .light = 255};
  Form strips = g4, blackIsZero = g4, lzw = g4;
  strips.rowsPerStrip = 40;
  blackIsZero.photometric = PHOTOMETRIC_MINISBLACK;
  lzw.compression = COMPRESSION_LZW;
  const struct {
    Form form;
    bool taken;
  } cases[] = {{g4, true}, {strips, false}, {blackIsZero, false}, {lzw, false}, {Form{.name = "grey"}, false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form.name + " " + std::to_string(n));
    const std::string path = writeTiff(dir.path() + "/" + std::to_string(++n) + ".tif", {c.form}, 160, 120);
    Result<std::vector<TiffPage>> pages = tiffPages(path, 10);
    ASSERT_TRUE(pages.ok());
    ASSERT_EQ(pages.value().size(), 1u);
    const std::string out = dir.path() + "/" + std::to_string(n) + ".g4";
    std::optional<PageImage> img = g4Page(path, pages.value()[0], out, 200);
    ASSERT_EQ(img.has_value(), c.taken);
    if (!img) continue;
    EXPECT_TRUE(img->ccitt);
    EXPECT_EQ(img->bits, 1);
    EXPECT_EQ(img->width, 160);
    EXPECT_EQ(img->height, 120);
    EXPECT_EQ(img->dpiX, 300);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_TRUE(t);
    std::string strip(static_cast<std::size_t>(TIFFRawStripSize(t, 0)), '\0');
    TIFFReadRawStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFClose(t);
    EXPECT_EQ(zimbrel::testing::readBytes(out), strip);

    pdf::Document doc;
    doc.pages.resize(1);
    doc.pages[0].kind = pdf::PageSpec::Kind::image;
    doc.pages[0].image = *img;
    const std::string pdfPath = dir.path() + "/g4.pdf";
    ASSERT_TRUE(pdf::write(doc, pdfPath).ok());
    QPDF q;
    q.processFile(pdfPath.c_str());
    QPDFObjectHandle im = QPDFPageDocumentHelper(q)
                              .getAllPages()[0]
                              .getObjectHandle()
                              .getKey("/Resources")
                              .getKey("/XObject")
                              .getKey("/Im0");
    EXPECT_EQ(im.getDict().getKey("/Filter").unparse(), "/CCITTFaxDecode");
    EXPECT_EQ(im.getDict().getKey("/DecodeParms").unparse(), "<< /Columns 160 /K -1 /Rows 120 >>");
    EXPECT_EQ(im.getDict().getKey("/BitsPerComponent").getIntValue(), 1);
    auto raw = im.getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()), strip);
  }
}

}  // namespace
}  // namespace zimbrel::image
