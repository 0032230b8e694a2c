// Hostile documents of the kinds a user may be sent, written byte by byte so
// that each one is exactly the attack it stands for: a page that makes the
// Poppler tools print millions of warnings, a page box fifty inches wide, a
// page tree that claims 99,999 pages, a text bomb of nested forms, an image
// of 30,000 x 30,000 pixels in a file of a megabyte, TIFF, GIF and BMP
// images over the pixel cap, and images of many frames. Header-only so that benchmarks can make the same documents.
#pragma once

#include <gif_lib.h>
#include <tiffio.h>
#include <zlib.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "documents.h"

namespace zimbrel::hostile {

// A PDF of objects 1, 2, ... with `objects[k]` the body of object k + 1
// and object 1 its catalog.
inline std::string pdfFile(const std::vector<std::string>& objs) {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    std::string n = std::to_string(off);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

inline std::string streamBody(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A one-page PDF of `width` x `height` points whose page draws `content`
// with Helvetica as /F1; `objects` follow as objects 6, 7, ... and `xobjects`
// is put into the page's resources; /Count says `count` pages. `pageKeys`
// go into the page's dictionary, `catalogKeys` into the catalog.
inline std::string onePagePdf(int width, int height, const std::string& content,
                              const std::vector<std::string>& objects = {}, const std::string& xobjects = "",
                              int count = 1, const std::string& pageKeys = "", const std::string& catalogKeys = "") {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R " + catalogKeys + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(count) + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
          "] /Resources << /Font << /F1 5 0 R >> " + xobjects + " >> /Contents 4 0 R " + pageKeys + ">>",
      streamBody("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  objs.insert(objs.end(), objects.begin(), objects.end());
  return pdfFile(objs);
}

constexpr const char* kHello = "BT /F1 36 Tf 72 700 Td (Bonjour le monde) Tj ET\n";

// A readable page followed by `operators` unknown operators: every Poppler
// tool that reads the page prints one warning line for each.
inline std::string warningFlood(int operators) {
  std::string content = kHello;
  content.reserve(content.size() + 3 * static_cast<std::size_t>(operators));
  for (int i = 0; i < operators; ++i) content += "zz ";
  return onePagePdf(612, 792, content);
}

// A page of `inches` x `inches`: at 400 DPI, 50 inches are 400 megapixels.
inline std::string hugePage(int inches) { return onePagePdf(72 * inches, 72 * inches, kHello); }

// A page tree whose count claims `pages` pages while it holds one.
inline std::string claimedPages(int pages) { return onePagePdf(612, 792, kHello, {}, "", pages); }

// A page whose text is drawn `fan` x `fan` x `lines` times through nested
// forms: a few kilobytes that make pdftotext print megabytes. The text is
// invisible, as an OCR layer is: the page renders blank in a blink.
inline std::string textBomb(int fan, int lines) {
  auto form = [](const std::string& body, const std::string& resources) {
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources " + resources + " /Length " +
           std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
  };
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += "BT 3 Tr /F1 6 Tf 10 " + std::to_string(7 * i) + " Td (texte repete sans fin " + std::to_string(i) +
            ") Tj ET\n";
  }
  std::string middle;
  for (int i = 0; i < fan; ++i) middle += "q 1 0 0 1 " + std::to_string(3 * i) + " 0 cm /X1 Do Q\n";
  std::string page;
  for (int i = 0; i < fan; ++i) page += "q 1 0 0 1 0 " + std::to_string(i) + " cm /X2 Do Q\n";
  return onePagePdf(612, 792, page,
                    {form(text, "<< /Font << /F1 5 0 R >> >>"), form(middle, "<< /XObject << /X1 6 0 R >> >>")},
                    "/XObject << /X2 7 0 R >>");
}

// A grey raster (one byte a pixel, rows top to bottom) of `width` x
// `height` pixels, white, with `text` drawn in black `size` pixels high;
// drawn in the folder `dir`.
inline std::string textRaster(const std::string& dir, const std::string& text, int width, int height, int size) {
  const std::string file = dir + "/raster.gray";
  docs::sh("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:white -font " + docs::kFont +
           " -pointsize " + std::to_string(size) + " -fill black -annotate +" + std::to_string(size / 2) + "+" +
           std::to_string(size * 3 / 2) + " " + docs::quote(text) + " -depth 8 gray:" + docs::quote(file));
  return docs::readBytes(file);
}

namespace detail {
inline void pngChunk(std::string& out, const char* type, const std::string& data) {
  auto be32 = [&out](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xff);
  };
  be32(static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}
}  // namespace detail

// Row `y` of a white image `width` pixels wide with `raster` (of `rw` x
// `rh` pixels, from textRaster) drawn `scale` times larger at the top left,
// one grey byte a pixel; `row` (white at first) keeps what it can from the
// row before. False when the row is the one before.
inline bool bigRow(int y, int width, const std::string& raster, int rw, int rh, int scale, char* row) {
  const int ry = y / scale;
  if (ry < rh) {
    for (int x = 0; x < width; ++x) {
      const int rx = x / scale;
      row[x] = rx < rw ? raster[static_cast<std::size_t>(ry) * rw + rx] : '\xff';
    }
  } else if (ry == rh) {
    std::fill(row, row + width, '\xff');
  }
  return ry <= rh;
}

// An 8-bit grey PNG of `width` x `height` pixels, white, with `raster` (of
// `rw` x `rh` pixels, from textRaster) drawn `scale` times larger at the top
// left. The white compresses about a thousand to one: 30,000 x 30,000 pixels
// take under a megabyte.
inline std::string greyPng(int width, int height, const std::string& raster, int rw, int rh, int scale) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) {
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xff);
  }
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8 bits, grey, deflate, no filter, not interlaced
  detail::pngChunk(out, "IHDR", ihdr);
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE);
  std::string idat, row(static_cast<std::size_t>(width) + 1, '\xff');
  row[0] = 0;  // filter: none
  std::vector<unsigned char> chunk(1 << 16);
  auto pump = [&](int flush) {
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (int y = 0; y < height; ++y) {
    bigRow(y, width, raster, rw, rh, scale, row.data() + 1);
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = static_cast<uInt>(row.size());
    pump(Z_NO_FLUSH);
  }
  pump(Z_FINISH);
  deflateEnd(&z);
  detail::pngChunk(out, "IDAT", idat);
  detail::pngChunk(out, "IEND", "");
  return out;
}

// The same picture as a bilevel TIFF at 300 DPI, in strips of 64 rows
// coded CCITT G4: 81 megapixels in a few hundred kilobytes. `frames` - 1
// white pages of 100 x 100 pixels follow it.
inline void bilevelTiff(const std::string& path, int width, int height, const std::string& raster, int rw, int rh,
                        int scale, int frames = 1) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return;
  for (int frame = 0; frame < frames; ++frame) {
    const int w = frame == 0 ? width : 100, h = frame == 0 ? height : 100;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::string grey(static_cast<std::size_t>(w), '\xff');
    std::vector<unsigned char> bits(static_cast<std::size_t>(w + 7) / 8);
    for (int y = 0; y < h; ++y) {
      if (frame == 0 && bigRow(y, w, raster, rw, rh, scale, grey.data())) {
        std::fill(bits.begin(), bits.end(), 0);
        for (int x = 0; x < w; ++x) {
          if (static_cast<unsigned char>(grey[static_cast<std::size_t>(x)]) < 128) bits[x / 8] |= 0x80 >> (x % 8);
        }
      }
      TIFFWriteScanline(t, bits.data(), static_cast<uint32_t>(y), 0);
    }
    if (frames > 1) TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}

// The same picture as a GIF of 16 greys, written a row at a time.
// The TIFF at `path` (as libtiff writes it here: little-endian) with its
// first directory's next offset pointing back to that directory.
inline void loopTiff(const std::string& path) {
  std::string t;
  {
    std::ifstream in(path, std::ios::binary);
    t.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (t.size() < 8) return;
  uint32_t first = 0;
  uint16_t count = 0;
  std::memcpy(&first, &t[4], 4);
  if (first + 2 > t.size()) return;
  std::memcpy(&count, &t[first], 2);
  const std::size_t next = first + 2 + 12 * static_cast<std::size_t>(count);
  if (next + 4 > t.size()) return;
  std::memcpy(&t[next], &first, 4);
  std::ofstream(path, std::ios::binary) << t;
}

inline void greyGif(const std::string& path, int width, int height, const std::string& raster, int rw, int rh,
                    int scale) {
  int error = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &error);
  if (!g) return;
  GifColorType colours[16];
  for (int i = 0; i < 16; ++i) colours[i].Red = colours[i].Green = colours[i].Blue = static_cast<GifByteType>(i * 17);
  ColorMapObject* map = GifMakeMapObject(16, colours);
  EGifPutScreenDesc(g, width, height, 4, 0, map);
  EGifPutImageDesc(g, 0, 0, width, height, false, nullptr);
  std::string grey(static_cast<std::size_t>(width), '\xff');
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    if (bigRow(y, width, raster, rw, rh, scale, grey.data())) {
      for (int x = 0; x < width; ++x) line[x] = static_cast<GifPixelType>(static_cast<unsigned char>(grey[x]) >> 4);
    }
    EGifPutLine(g, line.data(), width);
  }
  GifFreeMapObject(map);
  EGifCloseFile(g, &error);
}

// The same picture as a 1-bit BMP stored bottom-up, as most are: an eighth
// of a byte a pixel, uncompressed.
inline std::string bilevelBmp(int width, int height, const std::string& raster, int rw, int rh, int scale) {
  const uint32_t stride = (static_cast<uint32_t>(width) + 31) / 32 * 4, dataAt = 14 + 40 + 8;
  std::string out = "BM";
  auto le = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  le(dataAt + stride * height, 4), le(0, 4), le(dataAt, 4);
  le(40, 4), le(width, 4), le(height, 4), le(1, 2), le(1, 2), le(0, 4), le(stride * height, 4);
  le(11811, 4), le(11811, 4), le(2, 4), le(0, 4);  // 300 DPI; two colours
  le(0, 4), le(0xffffff, 4);                       // black, white
  out.resize(dataAt + static_cast<std::size_t>(stride) * height, '\0');
  std::string grey(static_cast<std::size_t>(width), '\xff'), bits(stride, '\0');
  for (int y = 0; y < height; ++y) {
    if (bigRow(y, width, raster, rw, rh, scale, grey.data())) {
      std::fill(bits.begin(), bits.end(), '\0');
      for (int x = 0; x < width; ++x) {
        if (static_cast<unsigned char>(grey[static_cast<std::size_t>(x)]) >= 128) {
          bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
        }
      }
    }
    bits.copy(out.data() + dataAt + static_cast<std::size_t>(stride) * (height - 1 - y), stride);
  }
  return out;
}

// An image file of `frames` frames of `width` x `height` pixels (the format
// from the name's extension: a multi-page TIFF, an animated GIF): the first
// frame says `first`, every other one `others`.
inline void framesFile(const std::string& path, int frames, int width, int height, const std::string& first,
                       const std::string& others) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  auto page = [&](const std::string& name, const std::string& text) {
    const std::string file = dir + "/" + name + ".png";
    docs::sh("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:white -font " +
             docs::kFont + " -pointsize 48 -fill black -annotate +40+120 " + docs::quote(text) + " -colorspace Gray " +
             docs::quote(file));
    return file;
  };
  const std::string a = page("frame1", first), b = page("frame2", others);
  docs::sh("convert " + docs::quote(a) + " " + docs::quote(b) + " -duplicate " + std::to_string(frames - 2) +
           " -compress " + (path.ends_with(".tif") ? "zip" : "none") + " " + docs::quote(path));
}

// An animated GIF of `frames` white frames of `side` x `side` pixels (a
// dozen kilobytes each) whose logical screen claims 100 x 100: decoded
// whole, 150 frames of 4,000 x 4,000 take 2.4 GB.
inline std::string gifBomb(const std::string& dir, int frames, int side) {
  const std::string one = dir + "/white.gif";
  docs::sh("convert -size " + std::to_string(side) + "x" + std::to_string(side) + " xc:white -colors 2 " +
           docs::quote(one));
  const std::string gif = docs::readBytes(one);
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(gif.at(i)); };
  std::size_t at = 13 + ((u(10) & 0x80) ? 3u << ((u(10) & 7) + 1) : 0);
  while (u(at) == 0x21) {  // extensions before the image
    at += 2;
    while (u(at) != 0) at += 1 + u(at);
    ++at;
  }
  const std::string frame = gif.substr(at, gif.size() - 1 - at);  // to the trailer
  std::string out = gif.substr(0, at);
  out[6] = 100, out[7] = 0, out[8] = 100, out[9] = 0;
  for (int i = 0; i < frames; ++i) out += frame;
  return out + "\x3B";
}

// Pages qpdf cannot take whole though Poppler reads them: an array nested
// 600 deep in the page's resources (qpdf's parser gives up at 500 and
// makes the page null), and a string that never ends in the page's
// dictionary, the last object of the file.
inline std::string deepResources() {
  return onePagePdf(612, 792, kHello, {}, "/X " + std::string(600, '[') + std::string(600, ']'));
}

inline std::string unterminatedString() {
  return pdfFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
                  streamBody("", kHello), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >>"
                  " /Contents 3 0 R /Z (abc >>"});
}

// A page-tree node that says it is a page and also holds a kid: Poppler
// and viewers show the node (Bonjour), qpdf went down to its kid (Autre).
inline std::string pageAndNode() {
  return pdfFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /Kids [6 0 R] /Count 1 /MediaBox [0 0 612 792]"
                  " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                  streamBody("", kHello), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                  "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>"
                  " /Contents 7 0 R >>",
                  streamBody("", "BT /F1 36 Tf 72 700 Td (Autre feuille) Tj ET\n")});
}

// Text outside the crop box, which no viewer shows.
inline std::string textOutsideCrop() {
  return onePagePdf(612, 1584, std::string(kHello) + "BT /F1 36 Tf 72 1400 Td (Cache dehors) Tj ET\n", {}, "", 1,
                    "/CropBox [0 0 612 792] ");
}

// A letter-size crop box on a media box of 14,400 inches.
inline std::string hugeMediaBox() {
  return onePagePdf(1'036'800, 1'036'800, kHello, {}, "", 1, "/CropBox [0 0 612 792] ");
}

// A /Rotate that is no quarter turn: Poppler shows the page upright.
// A few words beside a small inline picture of noise (binary data between
// ID and EI): the skew is measured on the noise.
inline std::string inlineNoise() {
  std::string noise(8000, '\0');
  for (std::size_t x = 0; x < noise.size(); ++x) noise[x] = static_cast<char>((x * 7) % 256);
  return onePagePdf(612, 792,
                    "q 400 0 0 80 72 500 cm BI /W 200 /H 40 /BPC 8 /CS /G ID " + noise +
                        "\nEI Q\nBT /F1 36 Tf 72 700 Td (Bonjour le monde facture) Tj ET\n");
}

inline std::string oddRotation() { return onePagePdf(612, 792, kHello, {}, "", 1, "/Rotate 135 "); }

// `packet` deflated, as a metadata stream of the catalog.
inline std::string withXmp(const std::string& packetHead, std::size_t blanks, const std::string& packetTail) {
  z_stream z{};
  deflateInit(&z, 9);
  std::string packed;
  std::vector<unsigned char> chunk(1 << 16);
  auto feed = [&](const std::string& data, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      packed.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  };
  feed(packetHead, Z_NO_FLUSH);
  const std::string spaces(std::size_t{1} << 20, ' ');
  for (std::size_t left = blanks; left > 0; left -= std::min(left, spaces.size())) {
    feed(spaces.substr(0, std::min(left, spaces.size())), Z_NO_FLUSH);
  }
  feed(packetTail, Z_FINISH);
  deflateEnd(&z);
  return onePagePdf(612, 792, kHello, {streamBody("/Type /Metadata /Subtype /XML /Filter /FlateDecode", packed)}, "", 1,
                    "", "/Metadata 6 0 R");
}

constexpr const char* kXmpHead =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about=''/>";
constexpr const char* kXmpTail = "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// A packet of `megabytes` of blanks in a few hundred kilobytes.
inline std::string xmpBomb(std::size_t megabytes) { return withXmp(kXmpHead, megabytes << 20, kXmpTail); }

// A packet of elements nested `levels` deep.
inline std::string xmpNested(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) open += "<a>";
  for (int i = 0; i < levels; ++i) close += "</a>";
  return withXmp(std::string(kXmpHead) + open, 0, close + kXmpTail);
}

// A JPEG of `width` x `height` pixels written by libjpeg with `raster` (of
// `rw` x `rh` pixels, from textRaster) drawn `scale` times larger at the
// top left: grey, progressive when asked; or CMYK stored inverted, as
// Adobe's writers store it (255: no ink), without Adobe's marker.
inline void textJpeg(const std::string& path, int width, int height, const std::string& raster, int rw, int rh,
                     int scale, bool progressive, bool cmyk = false) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = cmyk ? 4 : 1;
  c.in_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  c.write_Adobe_marker = FALSE;
  c.density_unit = 1;
  c.X_density = c.Y_density = 300;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::string grey(static_cast<std::size_t>(width), '\xff');
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * c.input_components);
  for (int y = 0; y < height; ++y) {
    bigRow(y, width, raster, rw, rh, scale, grey.data());
    for (int x = 0; x < width; ++x) {
      const auto g = static_cast<unsigned char>(grey[static_cast<std::size_t>(x)]);
      if (cmyk) {
        std::fill_n(&row[static_cast<std::size_t>(x) * 4], 3, 255);
        row[static_cast<std::size_t>(x) * 4 + 3] = g;  // black ink, inverted
      } else {
        row[static_cast<std::size_t>(x)] = g;
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(out);
}

// The same picture as a 16-bit RGBA PNG, opaque: 8 bytes a pixel once
// decoded, which white compresses a thousand to one.
inline std::string deepRgbaPng(int width, int height, const std::string& raster, int rw, int rh, int scale) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) {
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xff);
  }
  ihdr += std::string("\x10\x06\x00\x00\x00", 5);  // 16 bits, RGBA, deflate, no filter, not interlaced
  detail::pngChunk(out, "IHDR", ihdr);
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE);
  std::string idat, grey(static_cast<std::size_t>(width), '\xff'), row(static_cast<std::size_t>(width) * 8 + 1, '\xff');
  row[0] = 0;  // filter: none
  std::vector<unsigned char> chunk(1 << 16);
  auto pump = [&](int flush) {
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (int y = 0; y < height; ++y) {
    if (bigRow(y, width, raster, rw, rh, scale, grey.data())) {
      for (int x = 0; x < width; ++x) std::fill_n(&row[1 + static_cast<std::size_t>(x) * 8], 6, grey[x]);
    }
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = static_cast<uInt>(row.size());
    pump(Z_NO_FLUSH);
  }
  pump(Z_FINISH);
  deflateEnd(&z);
  detail::pngChunk(out, "IDAT", idat);
  detail::pngChunk(out, "IEND", "");
  return out;
}

inline void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// One document of the corpus, written into the folder given to `corpus`,
// and what a job of it must end with.
struct Sample {
  std::string name;  // file name in the folder
  int dpi;           // the quality the job asks for
  std::string status;
  std::string error;        // the job's error; "" when it must not fail
  std::string text;         // a word the text output holds; "" when nothing is asked
  std::string absent;       // a word the text output must not hold; "" for none
  bool reduced = false;     // the job says its image was scaled down
  bool firstFrame = false;  // the job says only its first frame was read
  std::string pdfAbsent{};  // a word the searchable PDF's text must not hold; "" for none
  std::string detail{};     // the job's error detail; "" when it is not looked at
};

// Writes the hostile documents into `dir` and lists them.
inline std::vector<Sample> corpus(const std::string& dir) {
  write(dir + "/flood.pdf", warningFlood(1'000'000));
  write(dir + "/huge.pdf", hugePage(50));
  write(dir + "/claim.pdf", claimedPages(99'999));
  write(dir + "/textbomb.pdf", textBomb(40, 100));
  const std::string raster = textRaster(dir, "Bonjour le monde", 1200, 160, 80);
  write(dir + "/huge.png", greyPng(30'000, 30'000, raster, 1200, 160, 6));
  bilevelTiff(dir + "/huge.tif", 9'000, 9'000, raster, 1200, 160, 2);
  bilevelTiff(dir + "/claim.tif", 40'000, 40'000, raster, 1200, 160, 1);
  bilevelTiff(dir + "/first.tif", 7'000, 6'500, raster, 1200, 160, 2, 2);
  greyGif(dir + "/huge.gif", 9'000, 9'000, raster, 1200, 160, 2);
  write(dir + "/huge.bmp", bilevelBmp(8'000, 7'000, raster, 1200, 160, 2));
  framesFile(dir + "/frames.tif", 3, 1000, 300, "Premier feuillet", "Suivant");
  framesFile(dir + "/frames.gif", 150, 1000, 300, "Premier feuillet", "Suivant");
  framesFile(dir + "/frames.webp", 20, 1000, 300, "Premier feuillet", "Suivant");
  write(dir + "/bomb.gif", gifBomb(dir, 150, 4000));
  write(dir + "/deep.pdf", deepResources());
  write(dir + "/unended.pdf", unterminatedString());
  write(dir + "/node.pdf", pageAndNode());
  write(dir + "/cropped.pdf", textOutsideCrop());
  write(dir + "/media.pdf", hugeMediaBox());
  write(dir + "/turned.pdf", oddRotation());
  bilevelTiff(dir + "/loop.tif", 1'300, 400, raster, 1200, 160, 1);
  loopTiff(dir + "/loop.tif");
  write(dir + "/inline.pdf", inlineNoise());
  write(dir + "/inline400.pdf", inlineNoise());
  write(dir + "/xmpbomb.pdf", xmpBomb(256));
  write(dir + "/xmpdeep.pdf", xmpNested(500'000));
  textJpeg(dir + "/progressive.jpg", 7'200, 7'200, raster, 1200, 160, 2, true);
  write(dir + "/deep.png", deepRgbaPng(7'000, 7'000, raster, 1200, 160, 2));
  textJpeg(dir + "/cmyk.jpg", 1'300, 400, raster, 1200, 160, 1, false, true);
  textJpeg(dir + "/long.jpg", 65'500, 800, raster, 1200, 160, 4, false);
  write(dir + "/png.jpg", greyPng(1'300, 400, raster, 1200, 160, 1));
  greyGif(dir + "/gif.tif", 1'300, 400, raster, 1200, 160, 1);
  return {
      // Poppler prints about 45 MB of warnings for each tool run; the page is
      // still rendered and recognised.
      {"flood.pdf", 200, "termine", "", "Bonjour", ""},
      // 50 inches at 400 DPI would be 400 megapixels: rendered coarser,
      // under the pixel cap, and recognised.
      {"huge.pdf", 400, "termine", "", "Bonjour", ""},
      // Poppler refuses the claimed page count outright.
      {"claim.pdf", 200, "erreur", "E_PDF", "", ""},
      // Five megabytes of text on one page: pdftotext meets its ceiling, the
      // page is rendered and recognised, and its invisible text is not seen.
      {"textbomb.pdf", 200, "erreur", "E_EMPTY", "", ""},
      // 900 megapixels in under a megabyte: scaled down to the cap.
      {"huge.png", 300, "termine", "", "Bonjour", "", true, false},
      // 81 megapixels of TIFF and GIF in a few hundred kilobytes, 56 of BMP
      // in seven megabytes: each read row by row, scaled down to the cap.
      {"huge.tif", 300, "termine", "", "Bonjour", "", true, false},
      {"huge.gif", 300, "termine", "", "Bonjour", "", true, false},
      {"huge.bmp", 300, "termine", "", "Bonjour", "", true, false},
      // 1.6 gigapixels in a few kilobytes: reading them would take many
      // seconds of the program's own time, for no page anyone scans.
      {"claim.tif", 300, "erreur", "E_PAGE_BIG", "", ""},
      // A TIFF's frames are its pages: each is read.
      {"frames.tif", 300, "termine", "", "Suivant", "", false, false},
      // Many frames of an animation: only the first is read.
      {"frames.gif", 300, "termine", "", "Premier", "Suivant", false, true},
      {"frames.webp", 300, "termine", "", "Premier", "Suivant", false, true},
      // A first page of 45 megapixels, under the cap, before another: read
      // row by row, kept at its size.
      {"first.tif", 300, "termine", "", "Bonjour", "", false, false},
      // 150 frames of 16 megapixels behind a screen of 100 x 100: one frame
      // decoded, its own size checked; a white page has no text.
      {"bomb.gif", 200, "erreur", "E_EMPTY", "", "", false, true},
      // Pages qpdf cannot parse whole: made of their renders, never an
      // empty page.
      {"deep.pdf", 200, "termine", "", "Bonjour", ""},
      {"unended.pdf", 200, "termine", "", "Bonjour", ""},
      // The pages and the visible area Poppler shows, nothing else.
      {"node.pdf", 200, "termine", "", "Bonjour", "Autre", false, false, "Autre"},
      {"cropped.pdf", 200, "termine", "", "Bonjour", "Cache"},
      {"media.pdf", 200, "termine", "", "Bonjour", ""},
      {"turned.pdf", 200, "termine", "", "Bonjour", ""},
      // Straightened by a skew the noise gives, the words read as nothing:
      // the page is read as it is. At 400 DPI, the straightened copy of a
      // colour page of 24 megapixels is made in grey, never held twice in
      // colour.
      {"inline.pdf", 300, "termine", "", "Bonjour", ""},
      // A directory chain that loops, refused before any tool reads it; the
      // detail names the user's file, not the copy the program stores.
      {"loop.tif", 300, "erreur", "E_IMAGE", "", "", false, false, "",
       "loop.tif: its directories point back to one another"},
      {"inline400.pdf", 400, "termine", "", "Bonjour", ""},
      // 256 MB of XMP packet in 250 KB; a packet nested 500,000 deep: the
      // packet is left as it is, at once.
      {"xmpbomb.pdf", 200, "termine", "", "Bonjour", ""},
      {"xmpdeep.pdf", 200, "termine", "", "Bonjour", ""},
      // 52 megapixels of progressive JPEG: decoded through 100 MB of
      // coefficients whatever the scale, refused unread.
      {"progressive.jpg", 300, "erreur", "E_PAGE_BIG", "", ""},
      // 49 megapixels of 16-bit RGBA PNG (392 MB decoded), read row by row.
      {"deep.png", 300, "termine", "", "Bonjour", ""},
      // CMYK without Adobe's marker, read as viewers show it: its black ink
      // is black, not a negative.
      {"cmyk.jpg", 300, "termine", "", "Bonjour", ""},
      // 65,500 pixels wide: scaled to the side Tesseract takes.
      {"long.jpg", 300, "termine", "", "Bonjour", "", true, false},
      // Named for another format: read by their content, the name never
      // looked at.
      {"png.jpg", 300, "termine", "", "Bonjour", ""},
      {"gif.tif", 300, "termine", "", "Bonjour", ""},
  };
}

}  // namespace zimbrel::hostile
