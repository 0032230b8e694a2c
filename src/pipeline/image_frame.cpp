// The page an image job's recognition reads: the stored image itself when it
// is one frame under the pixel cap, else its first frame, scaled down to the
// cap, written into the job's work folder. Sizes come from the headers
// before any pixel is decoded; a PNG or JPEG over the cap is scaled while it
// is read, row by row, so that it is never held whole.
// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <leptonica/allheaders.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <memory>

#include "pipeline/page.h"
#include "pipeline/pipeline.h"
#include "pipeline/text_layer.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::pipeline {
namespace {

struct PixDeleter {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr openFile(const std::string& path, const char* mode) { return FilePtr(platform::openFile(path, mode)); }

// The scale that brings `w` x `h` pixels under `cap`, 1 when they fit.
double fitScale(int64_t w, int64_t h, double cap) {
  const double pixels = static_cast<double>(w) * static_cast<double>(h);
  return pixels <= cap ? 1.0 : std::sqrt(cap / pixels);
}

int scaledSide(int64_t side, double scale) {
  return std::max(1, static_cast<int>(std::floor(static_cast<double>(side) * scale)));
}

// Averages the rows it is given over boxes of the source, and hands each
// finished row of the smaller image to a JPEG encoder: only one row of each
// is ever held.
class RowShrinker {
 public:
  RowShrinker(int srcW, int srcH, int dstW, int dstH, int channels)
      : srcW_(srcW),
        srcH_(srcH),
        dstW_(dstW),
        dstH_(dstH),
        channels_(channels),
        column_(static_cast<std::size_t>(srcW)),
        sums_(static_cast<std::size_t>(dstW) * channels),
        counts_(static_cast<std::size_t>(dstW)),
        out_(static_cast<std::size_t>(dstW) * channels) {
    for (int x = 0; x < srcW; ++x) {
      column_[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<int64_t>(x) * dstW / srcW);
    }
  }

  // Starts the JPEG file; false when it cannot be written.
  bool open(const std::string& path, double dpiX, double dpiY) {
    file_ = openFile(path, "wb");
    if (!file_) return false;
    cinfo_.err = jpeg_std_error(&jerr_);
    jerr_.error_exit = [](j_common_ptr c) { std::longjmp(*static_cast<std::jmp_buf*>(c->client_data), 1); };
    cinfo_.client_data = &jump_;
    if (setjmp(jump_)) return false;
    jpeg_create_compress(&cinfo_);
    created_ = true;
    jpeg_stdio_dest(&cinfo_, file_.get());
    cinfo_.image_width = static_cast<JDIMENSION>(dstW_);
    cinfo_.image_height = static_cast<JDIMENSION>(dstH_);
    cinfo_.input_components = channels_;
    cinfo_.in_color_space = channels_ == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, 85, TRUE);
    cinfo_.density_unit = 1;
    cinfo_.X_density = static_cast<UINT16>(std::clamp(std::lround(dpiX), 1L, 65535L));
    cinfo_.Y_density = static_cast<UINT16>(std::clamp(std::lround(dpiY), 1L, 65535L));
    jpeg_start_compress(&cinfo_, TRUE);
    return true;
  }

  ~RowShrinker() {
    if (created_) jpeg_destroy_compress(&cinfo_);
  }

  // Adds source row `y` (channels_ bytes a pixel); false once writing failed.
  bool add(int y, const unsigned char* row) {
    const int target = static_cast<int>(static_cast<int64_t>(y) * dstH_ / srcH_);
    if (target != row_ && !flush()) return false;
    row_ = target;
    for (int x = 0; x < srcW_; ++x) {
      const std::size_t o = static_cast<std::size_t>(column_[static_cast<std::size_t>(x)]);
      for (int c = 0; c < channels_; ++c) {
        sums_[o * channels_ + c] += row[static_cast<std::size_t>(x) * channels_ + c];
      }
      counts_[o] += 1;
    }
    return true;
  }

  // Writes the last row and ends the file; false when anything failed.
  bool finish() {
    if (!flush()) return false;
    if (setjmp(jump_)) return false;
    while (written_ < dstH_) {  // a source with fewer rows than it claimed
      JSAMPROW r = out_.data();
      jpeg_write_scanlines(&cinfo_, &r, 1);
      ++written_;
    }
    jpeg_finish_compress(&cinfo_);
    return std::fflush(file_.get()) == 0;
  }

 private:
  bool flush() {
    if (row_ < 0 || written_ > row_) return true;
    for (std::size_t o = 0; o < counts_.size(); ++o) {
      const uint32_t n = std::max<uint32_t>(counts_[o], 1);
      for (int c = 0; c < channels_; ++c) {
        out_[o * channels_ + c] = static_cast<unsigned char>((sums_[o * channels_ + c] + n / 2) / n);
      }
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    std::fill(counts_.begin(), counts_.end(), 0);
    if (setjmp(jump_)) return false;
    // Rows of the smaller image that no source row fell into repeat the last.
    while (written_ <= row_) {
      JSAMPROW r = out_.data();
      jpeg_write_scanlines(&cinfo_, &r, 1);
      ++written_;
    }
    return true;
  }

  int srcW_, srcH_, dstW_, dstH_, channels_;
  std::vector<int> column_;
  std::vector<uint32_t> sums_;
  std::vector<uint32_t> counts_;
  std::vector<unsigned char> out_;
  int row_ = -1;
  int written_ = 0;
  FilePtr file_;
  jpeg_compress_struct cinfo_{};
  jpeg_error_mgr jerr_{};
  std::jmp_buf jump_{};
  bool created_ = false;
};

// Transparency seen over white, as on the page.
void overWhite(unsigned char* row, int width, int channels) {
  const int colour = channels - 1;
  for (int x = 0; x < width; ++x) {
    unsigned char* p = row + static_cast<std::size_t>(x) * channels;
    const unsigned a = p[colour];
    for (int c = 0; c < colour; ++c) p[c] = static_cast<unsigned char>((p[c] * a + 255 * (255 - a) + 127) / 255);
  }
}

// Reads the PNG at `path` row by row into a JPEG of at most `cap` pixels.
// An interlaced PNG is read from its first pass only (every eighth pixel of
// every eighth row), which is whole before the other passes begin.
Result<ImageFrame> shrinkPng(const std::string& path, const std::string& out, double cap, int jobDpi) {
  FilePtr file = openFile(path, "rb");
  if (!file) return Error::fail(path + ": the image does not open");
  struct State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Everything with a destructor lives here, made before the jump point:
    // a jump back from libpng or libjpeg skips no destructor.
    ImageFrame frame;
    std::vector<unsigned char> row;
    std::unique_ptr<RowShrinker> shrink;
    ~State() { png_destroy_read_struct(&png, &info, nullptr); }
  };
  auto s = std::make_unique<State>();
  State* const st = s.get();
  // Its complaints go nowhere: a failure is this function's error.
  auto silent = [](png_structp, png_const_charp) {};
  st->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, silent, silent);
  if (!st->png) return Error::fail(path + ": the image does not decode");
  st->info = png_create_info_struct(st->png);
  if (!st->info) return Error::fail(path + ": the image does not decode");
  if (setjmp(png_jmpbuf(st->png))) return Error::fail(path + ": the image does not decode");
  png_set_user_limits(st->png, 0x7fffffff, 0x7fffffff);
  png_init_io(st->png, file.get());
  png_read_info(st->png, st->info);
  const int64_t fullW = png_get_image_width(st->png, st->info), fullH = png_get_image_height(st->png, st->info);
  const bool interlaced = png_get_interlace_type(st->png, st->info) != PNG_INTERLACE_NONE;
  const int64_t w = interlaced ? PNG_PASS_COLS(fullW, 0) : fullW, h = interlaced ? PNG_PASS_ROWS(fullH, 0) : fullH;
  png_set_expand(st->png);
  png_set_strip_16(st->png);
  png_read_update_info(st->png, st->info);
  const int channels = png_get_channels(st->png, st->info);
  const bool alpha = channels == 2 || channels == 4;
  const int colour = alpha ? channels - 1 : channels;
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  double dpiX = jobDpi, dpiY = jobDpi;
  if (png_get_pHYs(st->png, st->info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    dpiX = imageDpi(static_cast<int>(std::lround(resX * 0.0254)), jobDpi);
    dpiY = imageDpi(static_cast<int>(std::lround(resY * 0.0254)), static_cast<int>(dpiX));
  }
  const double scale = fitScale(w, h, cap);
  ImageFrame& f = st->frame;
  f.path = out;
  f.jpeg = true;
  f.reduced = true;
  f.width = scaledSide(w, scale);
  f.height = scaledSide(h, scale);
  f.dpiX = dpiX * f.width / static_cast<double>(fullW);
  f.dpiY = dpiY * f.height / static_cast<double>(fullH);
  st->shrink = std::make_unique<RowShrinker>(static_cast<int>(w), static_cast<int>(h), f.width, f.height, colour);
  if (!st->shrink->open(out, f.dpiX, f.dpiY)) return Error::fail(out + ": cannot be written");
  // Room for a whole row of the full width: libpng may write one.
  st->row.resize(std::max<std::size_t>(png_get_rowbytes(st->png, st->info), static_cast<std::size_t>(w) * channels));
  for (int64_t y = 0; y < h; ++y) {
    png_read_row(st->png, st->row.data(), nullptr);
    if (alpha) {
      overWhite(st->row.data(), static_cast<int>(w), channels);
      for (int64_t x = 0; x < w; ++x) {  // drop the alpha samples
        std::copy_n(&st->row[static_cast<std::size_t>(x) * channels], colour,
                    &st->row[static_cast<std::size_t>(x) * colour]);
      }
    }
    if (!st->shrink->add(static_cast<int>(y), st->row.data())) return Error::fail(out + ": cannot be written");
  }
  if (!st->shrink->finish()) return Error::fail(out + ": cannot be written");
  return f;
}

// Reads the JPEG at `path` into a JPEG of at most `cap` pixels, decoded at
// the coarsest of libjpeg's scales that is still finer than the result.
Result<ImageFrame> shrinkJpeg(const std::string& path, const std::string& out, double cap, int jobDpi) {
  FilePtr file = openFile(path, "rb");
  if (!file) return Error::fail(path + ": the image does not open");
  struct State {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    std::jmp_buf jump{};
    bool created = false;
    // Everything with a destructor lives here, made before the jump point:
    // a jump back from libpng or libjpeg skips no destructor.
    ImageFrame frame;
    std::vector<unsigned char> row;
    std::unique_ptr<RowShrinker> shrink;
    ~State() {
      if (created) jpeg_destroy_decompress(&cinfo);
    }
  };
  auto s = std::make_unique<State>();
  State* const st = s.get();
  st->cinfo.err = jpeg_std_error(&st->jerr);
  st->jerr.error_exit = [](j_common_ptr c) { std::longjmp(*static_cast<std::jmp_buf*>(c->client_data), 1); };
  st->jerr.output_message = [](j_common_ptr) {};
  st->cinfo.client_data = &st->jump;
  if (setjmp(st->jump)) return Error::fail(path + ": the image does not decode");
  jpeg_create_decompress(&st->cinfo);
  st->created = true;
  jpeg_stdio_src(&st->cinfo, file.get());
  jpeg_read_header(&st->cinfo, TRUE);
  const int64_t fullW = st->cinfo.image_width, fullH = st->cinfo.image_height;
  const bool grey = st->cinfo.jpeg_color_space == JCS_GRAYSCALE;
  if (st->cinfo.num_components == 4) return Error::fail(failtext::kPageTooBig);  // CMYK: no conversion here
  st->cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  const double scale = fitScale(fullW, fullH, cap);
  st->cinfo.scale_denom = 8;
  st->cinfo.scale_num = static_cast<unsigned>(std::clamp(static_cast<int>(std::ceil(scale * 8)), 1, 8));
  jpeg_start_decompress(&st->cinfo);
  const int w = static_cast<int>(st->cinfo.output_width), h = static_cast<int>(st->cinfo.output_height);
  double dpiX = jobDpi, dpiY = jobDpi;
  if (st->cinfo.density_unit == 1 || st->cinfo.density_unit == 2) {
    const double perInch = st->cinfo.density_unit == 1 ? 1.0 : 2.54;
    dpiX = imageDpi(static_cast<int>(std::lround(st->cinfo.X_density * perInch)), jobDpi);
    dpiY = imageDpi(static_cast<int>(std::lround(st->cinfo.Y_density * perInch)), static_cast<int>(dpiX));
  }
  ImageFrame& f = st->frame;
  f.path = out;
  f.jpeg = true;
  f.reduced = true;
  f.width = std::min(w, scaledSide(fullW, scale));
  f.height = std::min(h, scaledSide(fullH, scale));
  f.dpiX = dpiX * f.width / static_cast<double>(fullW);
  f.dpiY = dpiY * f.height / static_cast<double>(fullH);
  const int channels = grey ? 1 : 3;
  st->shrink = std::make_unique<RowShrinker>(w, h, f.width, f.height, channels);
  if (!st->shrink->open(out, f.dpiX, f.dpiY)) return Error::fail(out + ": cannot be written");
  st->row.resize(static_cast<std::size_t>(w) * channels);
  while (st->cinfo.output_scanline < st->cinfo.output_height) {
    const int y = static_cast<int>(st->cinfo.output_scanline);
    JSAMPROW r = st->row.data();
    jpeg_read_scanlines(&st->cinfo, &r, 1);
    if (!st->shrink->add(y, st->row.data())) return Error::fail(out + ": cannot be written");
  }
  jpeg_finish_decompress(&st->cinfo);
  if (!st->shrink->finish()) return Error::fail(out + ": cannot be written");
  return f;
}

// The first frame of a WebP (animated or not), decoded at a size under
// `cap` (libwebp scales while it decodes) and written as a JPEG. Nothing
// when it is one frame under the cap: then it is used as it is.
Result<std::optional<ImageFrame>> webpFrame(const std::string& path, const std::string& out, double cap, int jobDpi) {
  Result<std::string> bytes = platform::readFile(path);
  if (!bytes.ok()) return bytes.error();
  const WebPData data{reinterpret_cast<const uint8_t*>(bytes.value().data()), bytes.value().size()};
  std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux) return std::optional<ImageFrame>();  // left to Tesseract, as it is
  WebPIterator it{};
  if (!WebPDemuxGetFrame(demux.get(), 1, &it)) return std::optional<ImageFrame>();
  std::unique_ptr<WebPIterator, void (*)(WebPIterator*)> release(&it, WebPDemuxReleaseIterator);
  const bool more = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT) > 1;
  const double scale = fitScale(it.width, it.height, cap);
  if (!more && scale == 1.0) return std::optional<ImageFrame>();
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Error::fail(path + ": the image does not decode");
  ImageFrame f;
  f.path = out;
  f.jpeg = true;
  f.reduced = scale < 1.0;
  f.firstFrame = more;
  f.width = scaledSide(it.width, scale);
  f.height = scaledSide(it.height, scale);
  f.dpiX = static_cast<double>(jobDpi) * f.width / it.width;
  f.dpiY = static_cast<double>(jobDpi) * f.height / it.height;
  config.options.use_scaling = f.reduced ? 1 : 0;
  config.options.scaled_width = f.width;
  config.options.scaled_height = f.height;
  config.output.colorspace = MODE_RGBA;
  if (WebPDecode(it.fragment.bytes, it.fragment.size, &config) != VP8_STATUS_OK) {
    return Error::fail(path + ": the image does not decode");
  }
  std::unique_ptr<WebPDecBuffer, void (*)(WebPDecBuffer*)> pixels(&config.output, WebPFreeDecBuffer);
  RowShrinker copy(f.width, f.height, f.width, f.height, 3);
  if (!copy.open(out, f.dpiX, f.dpiY)) return Error::fail(out + ": cannot be written");
  std::vector<unsigned char> row(static_cast<std::size_t>(f.width) * 4);
  for (int y = 0; y < f.height; ++y) {
    std::copy_n(config.output.u.RGBA.rgba + static_cast<std::ptrdiff_t>(y) * config.output.u.RGBA.stride, row.size(),
                row.data());
    overWhite(row.data(), f.width, 4);
    for (int x = 0; x < f.width; ++x) {  // drop the alpha samples
      std::copy_n(&row[static_cast<std::size_t>(x) * 4], 3, &row[static_cast<std::size_t>(x) * 3]);
    }
    if (!copy.add(y, row.data())) return Error::fail(out + ": cannot be written");
  }
  if (!copy.finish()) return Error::fail(out + ": cannot be written");
  return std::optional<ImageFrame>(std::move(f));
}

PIX* readTiffPage(const std::string& path) {
  FilePtr file = openFile(path, "rb");
  return file ? pixReadStreamTiff(file.get(), 0) : nullptr;
}

// The first frame of a TIFF or GIF (GIF: its bytes cut after that frame),
// decoded alone, written losslessly as a PNG: it is under the cap.
Result<ImageFrame> firstFrameOf(const std::string& path, l_int32 format, const std::string& gifBytes,
                                const std::string& out, int jobDpi) {
  PixPtr pix(format == IFF_GIF ? pixReadMemGif(reinterpret_cast<const l_uint8*>(gifBytes.data()), gifBytes.size())
                               : readTiffPage(path));
  if (!pix) return Error::fail(path + ": the image does not decode");
  ImageFrame f;
  f.path = out;
  f.firstFrame = true;
  f.width = pixGetWidth(pix.get());
  f.height = pixGetHeight(pix.get());
  f.dpiX = imageDpi(pixGetXRes(pix.get()), jobDpi);
  f.dpiY = imageDpi(pixGetYRes(pix.get()), static_cast<int>(f.dpiX));
  pixSetResolution(pix.get(), static_cast<l_int32>(f.dpiX), static_cast<l_int32>(f.dpiY));
  FilePtr file = openFile(out, "wb");
  if (!file || pixWriteStreamPng(file.get(), pix.get(), 0.0f) != 0 || std::fflush(file.get()) != 0) {
    return Error::fail(out + ": cannot be written");
  }
  return f;
}

// Leptonica would print its complaints on standard error.
void quiet() {
  static const int previous = setMsgSeverity(L_SEVERITY_NONE);
  (void)previous;
}

// True when the header of a BMP image at the start of `head` gives more
// than `cap` pixels.
bool otherOverCap(const std::string& head, l_int32 format, double cap) {
  const auto* d = reinterpret_cast<const unsigned char*>(head.data());
  int64_t w = 0, h = 0;
  if (format == IFF_BMP && head.size() >= 26) {
    auto le32 = [d](std::size_t i) {
      return static_cast<int32_t>(d[i] | (d[i + 1] << 8) | (d[i + 2] << 16) | (static_cast<uint32_t>(d[i + 3]) << 24));
    };
    w = std::abs(static_cast<int64_t>(le32(18)));
    h = std::abs(static_cast<int64_t>(le32(22)));
  }
  return static_cast<double>(w) * static_cast<double>(h) > cap;
}

std::string readHead(const std::string& path) {
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  std::string head(64 * 1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

}  // namespace

Result<std::optional<ImageFrame>> imageFrame(const std::string& path, const std::string& work, int jobDpi, double cap) {
  using Unchanged = std::optional<ImageFrame>;
  quiet();
  const std::string head = readHead(path);
  l_int32 format = IFF_UNKNOWN;
  if (head.size() < 12 || findFileFormatBuffer(reinterpret_cast<const l_uint8*>(head.data()), &format) != 0) {
    return Unchanged();  // left to Tesseract, as it is
  }
  const bool tiff = format >= IFF_TIFF && format <= IFF_TIFF_JPEG;
  if (format == IFF_WEBP) return webpFrame(path, work + ".jpg", cap, jobDpi);
  if (format != IFF_PNG && format != IFF_JFIF_JPEG && format != IFF_GIF && !tiff) {
    // Used as it is, but decoded whole by the page: refused over the cap.
    return otherOverCap(head, format, cap) ? Result<Unchanged>(Error::fail(failtext::kPageTooBig)) : Unchanged();
  }
  int64_t w = 0, h = 0;
  bool more = false;
  std::string gif;
  if (format == IFF_GIF) {
    Result<std::string> bytes = platform::readFile(path);
    if (!bytes.ok()) return bytes.error();
    std::optional<GifFrame> frame = firstGifFrame(bytes.value());
    if (!frame) return Unchanged();
    w = frame->width;
    h = frame->height;
    more = frame->more;
    gif = std::move(frame->bytes);
  } else {
    FilePtr file = openFile(path, "rb");
    if (!file) return Error::fail(path + ": the image does not open");
    l_int32 pw = 0, ph = 0, bps = 0, spp = 0, a = 0, b = 0, c = 0, pages = 1;
    // Each reads the header alone (a JPEG's markers however far its frame
    // header lies; a TIFF's first directory), never the pixels.
    l_ok read = format == IFF_PNG         ? freadHeaderPng(file.get(), &pw, &ph, &bps, &spp, &a)
                : format == IFF_JFIF_JPEG ? freadHeaderJpeg(file.get(), &pw, &ph, &spp, &a, &b)
                                          : freadHeaderTiff(file.get(), 0, &pw, &ph, &bps, &spp, &a, &b, &c);
    if (read != 0) return Unchanged();
    if (tiff) {
      std::rewind(file.get());
      if (tiffGetCount(file.get(), &pages) != 0) return Unchanged();
    }
    w = pw;
    h = ph;
    more = pages > 1;
  }
  const bool over = static_cast<double>(w) * static_cast<double>(h) > cap;
  if (!over && !more) return Unchanged();
  Result<ImageFrame> f = Error();
  if (over && format == IFF_PNG) {
    f = shrinkPng(path, work + ".jpg", cap, jobDpi);
  } else if (over && format == IFF_JFIF_JPEG) {
    f = shrinkJpeg(path, work + ".jpg", cap, jobDpi);
  } else if (over) {
    // Only a PNG or a JPEG is scaled while it is read; other frames over the
    // cap are refused before they are decoded.
    return Error::fail(failtext::kPageTooBig);
  } else {
    f = firstFrameOf(path, format, gif, work + ".png", jobDpi);
  }
  if (!f.ok()) return f.error();
  ImageFrame frame = std::move(f).value();
  frame.firstFrame = more;
  return Unchanged(std::move(frame));
}

}  // namespace zimbrel::pipeline
