// A directory of a TIFF (its first, or any page of a multi-page one), read
// a row (strips) or a band of tiles at a time with libtiff and scaled down
// as it is read; the directory chain listed; a page's CCITT G4 strip taken
// as it is.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <fstream>
#include <functional>
#include <string_view>

#include "image/row_shrink.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::image {
namespace {

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// The largest allocation libtiff may make, strip or tile (compressed or
// not) that is read, and band of tiles held: together with the program's
// own they stay well under a hundred megabytes.
constexpr uint64_t kMaxChunk = 16 << 20;
constexpr uint64_t kMaxBand = 24 << 20;

// Its complaints go nowhere: a failure is this reader's error.
int silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff reads from a stream of ours: any path the platform opens, and no
// memory mapping, whose pages would count as the program's memory.
std::ifstream& streamOf(thandle_t h) { return *static_cast<std::ifstream*>(h); }
tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
  streamOf(h).read(static_cast<char*>(buf), n);
  return static_cast<tmsize_t>(streamOf(h).gcount());
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t seekProc(thandle_t h, toff_t off, int whence) {
  std::ifstream& in = streamOf(h);
  in.clear();
  const auto dir = whence == SEEK_SET ? std::ios::beg : whence == SEEK_CUR ? std::ios::cur : std::ios::end;
  in.seekg(static_cast<std::streamoff>(off), dir);
  return in ? static_cast<toff_t>(static_cast<std::streamoff>(in.tellg())) : static_cast<toff_t>(-1);
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) {
  std::ifstream& in = streamOf(h);
  in.clear();
  const std::streampos at = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(at);
  return size < 0 ? 0 : static_cast<toff_t>(size);
}
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// Codecs that decode a row at a time from a bounded buffer; the others
// (old-style JPEG, WebP, JBIG, ...) decode whole strips or need more.
bool streamable(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZW:
    case COMPRESSION_JPEG:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
      return TIFFIsCODECConfigured(compression) != 0;
    default:
      return false;
  }
}

// How the samples of a row make the page's pixels.
struct Layout {
  int bits = 8;     // a sample
  int samples = 1;  // a pixel
  int colour = 1;   // of them: 1 grey or palette index, 3 RGB
  bool palette = false;
  bool invert = false;  // 0 is white
  bool alpha = false;   // the sample after the colour ones
  bool premultiplied = false;
  Palette table;
  int channels() const { return palette ? table.channels() : colour; }
};

Palette colourMap(TIFF* tif, int bits) {
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  Palette p;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) return p;
  const unsigned n = 1u << bits;
  // Some writers store 8-bit entries where 16-bit ones belong.
  const bool eight = std::all_of(r, r + n, [](uint16_t v) { return v < 256; }) &&
                     std::all_of(g, g + n, [](uint16_t v) { return v < 256; }) &&
                     std::all_of(b, b + n, [](uint16_t v) { return v < 256; });
  const int shift = eight ? 0 : 8;
  for (unsigned i = 0; i < n; ++i) {
    p.set(i, static_cast<unsigned char>(r[i] >> shift), static_cast<unsigned char>(g[i] >> shift),
          static_cast<unsigned char>(b[i] >> shift));
  }
  return p;
}

// The layout of the current directory, or ErrorCode::kPageTooBig for one
// these rows cannot be made of.
Result<Layout> layoutOf(TIFF* tif) {
  uint16_t bits = 1, spp = 1, photo = 0, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  uint16_t extras = 0;
  uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extras, &extra);
  const Error tooBig = Error::fail(ErrorCode::kPageTooBig);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo) || !streamable(compression)) return tooBig;
  if (spp < 1 || spp > 8 || (spp > 1 && planar != PLANARCONFIG_CONTIG)) return tooBig;
  if (compression == COMPRESSION_JPEG && photo == PHOTOMETRIC_YCBCR) {
    // libjpeg turns it into RGB, row by row.
    if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return tooBig;
    photo = PHOTOMETRIC_RGB;
  }
  Layout l;
  l.bits = bits;
  l.samples = spp;
  switch (photo) {
    case PHOTOMETRIC_MINISWHITE:
      l.invert = true;
      break;
    case PHOTOMETRIC_MINISBLACK:
      break;
    case PHOTOMETRIC_RGB:
      l.colour = 3;
      break;
    case PHOTOMETRIC_PALETTE:
      l.palette = true;
      break;
    default:
      return tooBig;
  }
  const bool depth = l.palette       ? bits == 1 || bits == 2 || bits == 4 || bits == 8
                     : l.colour == 1 ? bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16
                                     : bits == 8 || bits == 16;
  if (!depth || spp < l.colour || (l.palette && spp != 1)) return tooBig;
  if (spp > l.colour && extras > 0 && extra &&
      (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
    l.alpha = true;
    l.premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  if (l.palette) l.table = colourMap(tif, bits);
  return l;
}

// Row `raw` in layout `l` as `width` pixels of l.channels() samples.
void toPixels(const Layout& l, const unsigned char* raw, int64_t width, unsigned char* out) {
  const int ch = l.channels();
  const unsigned max = (1u << std::min(l.bits, 8)) - 1;
  auto eight = [&](int64_t i) {
    const unsigned v = packedSample(raw, i, l.bits);
    return l.bits >= 8 ? v : v * 255 / max;
  };
  for (int64_t x = 0; x < width; ++x) {
    const int64_t at = x * l.samples;
    unsigned char* px = out + x * ch;
    if (l.palette) {
      l.table.put(packedSample(raw, at, l.bits), px);
      continue;
    }
    const unsigned a = l.alpha ? eight(at + l.colour) : 255;
    for (int c = 0; c < l.colour; ++c) {
      unsigned v = eight(at + c);
      if (l.invert) v = 255 - v;
      if (l.premultiplied) {
        v = std::min(255u, v + 255 - a);
      } else if (l.alpha) {
        v = (v * a + 255 * (255 - a) + 127) / 255;
      }
      px[c] = static_cast<unsigned char>(v);
    }
  }
}

double resolution(TIFF* tif, ttag_t tag) {
  float res = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (!TIFFGetField(tif, tag, &res) || !std::isfinite(res) || unit == RESUNIT_NONE) return 0;
  return std::clamp(unit == RESUNIT_CENTIMETER ? res * 2.54 : static_cast<double>(res), 0.0, 1e6);
}

// Every strip and tile, compressed, within kMaxChunk; a JPEG one decoded
// too, as libjpeg holds a whole progressive one.
bool chunksBounded(TIFF* tif) {
  const bool tiled = TIFFIsTiled(tif);
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_JPEG && (tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif)) > kMaxChunk) {
    return false;
  }
  const uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (uint32_t i = 0; i < n; ++i) {
    if (TIFFGetStrileByteCount(tif, i) > kMaxChunk) return false;
  }
  return n > 0;
}

Result<ImageFrame> readStrips(TIFF* tif, const Layout& l, const RowSource& s, double cap, const std::string& work,
                              const std::string& path, const std::stop_token& stop) {
  const uint64_t rowBytes = TIFFScanlineSize64(tif);
  const uint64_t needed = (static_cast<uint64_t>(s.width) * l.samples * l.bits + 7) / 8;
  if (rowBytes < needed || rowBytes > kMaxChunk) return Error::fail(ErrorCode::kPageTooBig);
  std::vector<unsigned char> raw(rowBytes);
  return shrinkRows(
      s, cap, work,
      [&](int64_t y, unsigned char* row) {
        if (TIFFReadScanline(tif, raw.data(), static_cast<uint32_t>(y), 0) < 0) {
          return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
        }
        toPixels(l, raw.data(), s.width, row);
        return Error();
      },
      stop);
}

// Tiles are read a band (one row of tiles) at a time into a buffer whose
// rows are whole rows of the image.
// The rows of a tiled directory read a band of tiles at a time: `loadBand`
// reads every tile of the band starting at row `top` into `band`, whose
// rows are `bandRow` bytes, and `put` makes a row of the frame of one of
// them.
Result<ImageFrame> shrinkTileBands(const RowSource& s, double cap, const std::string& work, const std::string& path,
                                   uint32_t th, uint64_t bandRow, const std::vector<unsigned char>& band,
                                   const std::function<bool(uint32_t top)>& loadBand,
                                   const std::function<void(const unsigned char* from, unsigned char* row)>& put,
                                   const std::stop_token& stop) {
  int64_t loaded = -1;
  return shrinkRows(
      s, cap, work,
      [&](int64_t y, unsigned char* row) {
        const int64_t top = y / th * th;
        if (top != loaded) {
          if (!loadBand(static_cast<uint32_t>(top))) {
            return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
          }
          loaded = top;
        }
        put(&band[static_cast<uint64_t>(y - top) * bandRow], row);
        return Error();
      },
      stop);
}

Result<ImageFrame> readTiles(TIFF* tif, const Layout& l, const RowSource& s, double cap, const std::string& work,
                             const std::string& path, const std::stop_token& stop) {
  uint32_t tw = 0, th = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
  const uint64_t tileBytes = TIFFTileSize64(tif), tileRow = TIFFTileRowSize64(tif);
  const Error tooBig = Error::fail(ErrorCode::kPageTooBig);
  // Tiles must abut on whole bytes for their rows to be joined.
  if (tw == 0 || th == 0 || tileBytes == 0 || tileBytes > kMaxChunk || tileRow * th > tileBytes ||
      (static_cast<uint64_t>(tw) * l.samples * l.bits) % 8 != 0) {
    return tooBig;
  }
  const uint64_t across = (static_cast<uint64_t>(s.width) + tw - 1) / tw;
  if (across * tileRow > kMaxBand / th) return tooBig;
  const uint64_t bandRow = across * tileRow;
  std::vector<unsigned char> tile(tileBytes), band(bandRow * th);
  return shrinkTileBands(
      s, cap, work, path, th, bandRow, band,
      [&](uint32_t top) {
        for (uint64_t t = 0; t < across; ++t) {
          if (TIFFReadTile(tif, tile.data(), static_cast<uint32_t>(t * tw), top, 0, 0) < 0) return false;
          for (uint32_t r = 0; r < th; ++r) {
            std::copy_n(&tile[r * tileRow], tileRow, &band[r * bandRow + t * tileRow]);
          }
        }
        return true;
      },
      [&](const unsigned char* from, unsigned char* row) { toPixels(l, from, s.width, row); }, stop);
}

// A tiled directory of a layout the tile reader does not take (CMYK, YCbCr
// without JPEG, old-style JPEG, ...), read by libtiff's RGBA interface a
// band of tiles at a time as RGB rows. Each tile comes bottom row first.
Result<ImageFrame> readRgbaTiles(TIFF* tif, RowSource s, double cap, const std::string& work, const std::string& path,
                                 const std::stop_token& stop) {
  char message[1024] = {};
  uint32_t tw = 0, th = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
  const uint64_t tilePixels = static_cast<uint64_t>(tw) * th;
  const uint64_t across = tw == 0 ? 0 : (static_cast<uint64_t>(s.width) + tw - 1) / tw;
  if (!TIFFRGBAImageOK(tif, message) || tilePixels == 0 || tilePixels * 4 > kMaxChunk ||
      across * tilePixels * 3 > kMaxBand) {
    return Error::fail(ErrorCode::kPageTooBig);
  }
  s.channels = 3;
  s.bilevel = false;
  const uint64_t bandRow = across * tw * 3;
  std::vector<uint32_t> tile(tilePixels);
  std::vector<unsigned char> band(bandRow * th);
  return shrinkTileBands(
      s, cap, work, path, th, bandRow, band,
      [&](uint32_t top) {
        for (uint64_t t = 0; t < across; ++t) {
          if (!TIFFReadRGBATile(tif, static_cast<uint32_t>(t * tw), top, tile.data())) return false;
          for (uint32_t r = 0; r < th; ++r) {
            const uint32_t* from = &tile[static_cast<uint64_t>(th - 1 - r) * tw];
            unsigned char* to = &band[r * bandRow + t * tw * 3];
            for (uint32_t x = 0; x < tw; ++x) {
              to[3 * x] = static_cast<unsigned char>(TIFFGetR(from[x]));
              to[3 * x + 1] = static_cast<unsigned char>(TIFFGetG(from[x]));
              to[3 * x + 2] = static_cast<unsigned char>(TIFFGetB(from[x]));
            }
          }
        }
        return true;
      },
      [&](const unsigned char* from, unsigned char* row) { std::copy_n(from, s.width * 3, row); }, stop);
}

// The TIFF opened on `in` for reading with our bounds, at its
// first directory; nothing when it does not open.
TiffPtr openTiff(std::ifstream& in) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxChunk));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), silent, nullptr);
  return TiffPtr(TIFFClientOpenExt("image", "rm", &in, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                   unmapProc, options.get()));
}

// The TIFF at `path` open at the directory at `dir` (0: its first).
Result<TiffPtr> openAt(std::ifstream& in, const std::string& path, uint64_t dir) {
  if (!in) return Error::fail(ErrorCode::kImage, path + ": the image does not open");
  TiffPtr tif = openTiff(in);
  if (!tif || (dir != 0 && !TIFFSetSubDirectory(tif.get(), dir))) {
    return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
  }
  return tif;
}

bool isTiff(const std::string& path) {
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  char head[4] = {};
  if (!in.read(head, sizeof head)) return false;
  const std::string_view h(head, sizeof head);
  return h == std::string_view("II*\0", 4) || h == std::string_view("MM\0*", 4) || h == std::string_view("II+\0", 4) ||
         h == std::string_view("MM\0+", 4);
}

}  // namespace

Result<ImageFrame> shrinkTiff(const std::string& path, const std::string& work, double cap, int jobDpi, uint64_t dir,
                              std::stop_token stop) {
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  Result<TiffPtr> opened = openAt(in, path, dir);
  if (!opened.ok()) return opened.error();
  TiffPtr tif = std::move(opened).value();
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h)) {
    return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
  }
  // First: a JPEG one is then sized as the RGB it decodes to.
  Result<Layout> layout = layoutOf(tif.get());
  if (!chunksBounded(tif.get())) return Error::fail(ErrorCode::kPageTooBig);
  RowSource s;
  s.width = s.fullWidth = w;
  s.height = s.fullHeight = h;
  s.dpiX = imageDpi(static_cast<int>(std::lround(resolution(tif.get(), TIFFTAG_XRESOLUTION))), jobDpi);
  s.dpiY =
      imageDpi(static_cast<int>(std::lround(resolution(tif.get(), TIFFTAG_YRESOLUTION))), static_cast<int>(s.dpiX));
  if (!layout.ok()) {
    // Leptonica, the other reader, takes no tiles.
    if (layout.error().code() == ErrorCode::kPageTooBig && TIFFIsTiled(tif.get())) {
      return readRgbaTiles(tif.get(), s, cap, work, path, stop);
    }
    return layout.error();
  }
  const Layout& l = layout.value();
  s.channels = l.channels();
  s.bilevel = l.bits == 1 && l.colour == 1 && !l.palette && !l.alpha && l.samples == 1;
  return TIFFIsTiled(tif.get()) ? readTiles(tif.get(), l, s, cap, work, path, stop)
                                : readStrips(tif.get(), l, s, cap, work, path, stop);
}

bool tiffTiled(const std::string& path) {
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  Result<TiffPtr> opened = openAt(in, path, 0);
  return opened.ok() && TIFFIsTiled(opened.value().get());
}

Result<std::vector<TiffPage>> tiffPages(const std::string& path, std::size_t maxPages, bool* cut) {
  std::vector<TiffPage> pages;
  if (cut) *cut = false;
  if (!isTiff(path)) return pages;
  // A chain that loops is refused before any reader follows it.
  if (Error loop = checkTiffChain(path); !loop.ok()) return loop;
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  Result<TiffPtr> opened = openAt(in, path, 0);
  if (!opened.ok()) return pages;  // one page, which its readers then refuse as they do
  TIFF* tif = opened.value().get();
  // Thumbnails come one a page at most: past twice the pages' bound, the
  // chain is not one of pages.
  const std::size_t maxDirs = 2 * maxPages + 1;
  const Error tooMany = Error::fail(ErrorCode::kImage, path + ": more than " + std::to_string(maxPages) + " pages");
  int index = 0;
  bool last = true;
  do {
    last = TIFFLastDirectory(tif) != 0;
    uint32_t type = 0;
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &type);
    if (pages.empty() || (type & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) == 0) {
      if (pages.size() == maxPages) return tooMany;
      pages.push_back({index, TIFFCurrentDirOffset(tif)});
    }
    if (static_cast<std::size_t>(++index) >= maxDirs) return tooMany;
  } while (TIFFReadDirectory(tif));
  if (cut) *cut = !last;
  return pages;
}

std::optional<PageImage> g4Page(const std::string& path, const TiffPage& page, const std::string& out, int jobDpi) {
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  Result<TiffPtr> opened = openAt(in, path, page.offset);
  if (!opened.ok()) return std::nullopt;
  TIFF* tif = opened.value().get();
  uint16_t compression = 0, bits = 1, spp = 1, photo = 0, fill = FILLORDER_MSB2LSB, orientation = ORIENTATION_TOPLEFT;
  uint32_t w = 0, h = 0, t6 = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &t6);
  if (compression != COMPRESSION_CCITTFAX4 || bits != 1 || spp != 1 || fill != FILLORDER_MSB2LSB ||
      orientation != ORIENTATION_TOPLEFT || t6 != 0 || TIFFIsTiled(tif) || TIFFNumberOfStrips(tif) != 1 ||
      !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo) || photo != PHOTOMETRIC_MINISWHITE ||
      !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) || w < 1 || h < 1 ||
      w > 0x7fffffff || h > 0x7fffffff) {
    return std::nullopt;
  }
  const uint64_t size = TIFFGetStrileByteCount(tif, 0);
  if (size == 0 || size > kMaxChunk) return std::nullopt;
  std::string data(static_cast<std::size_t>(size), '\0');
  if (TIFFReadRawStrip(tif, 0, data.data(), static_cast<tmsize_t>(size)) != static_cast<tmsize_t>(size)) {
    return std::nullopt;
  }
  if (!platform::writeFileAtomic(out, data, 0600).ok()) return std::nullopt;
  PageImage img;
  img.ccitt = true;
  img.path = out;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.components = 1;
  img.bits = 1;
  img.dpiX = imageDpi(static_cast<int>(std::lround(resolution(tif, TIFFTAG_XRESOLUTION))), jobDpi);
  img.dpiY = imageDpi(static_cast<int>(std::lround(resolution(tif, TIFFTAG_YRESOLUTION))), static_cast<int>(img.dpiX));
  return img;
}

}  // namespace zimbrel::image
