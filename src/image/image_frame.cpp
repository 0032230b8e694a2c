// The page an image job's recognition reads: the stored image itself when it
// is one frame under the pixel cap, else its first frame, scaled down to the
// cap, written into the job's work folder. Sizes come from the headers
// before any pixel is decoded; a frame over the cap is scaled while it is
// read, row by row, so that it is never held whole.
#include <leptonica/allheaders.h>
#include <png.h>
// jerror.h needs jpeglib.h, which row_shrink.h brings.
#include <jerror.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include "image/row_shrink.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <memory>

#include "image/image.h"
#include "image/row_shrink.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::image {
namespace {

// Reads the PNG at `path`, over `cap`, row by row into a JPEG of at most
// `cap` pixels named after `work`.
// An interlaced PNG is read from its first pass only (every eighth pixel of
// every eighth row), which is whole before the other passes begin.
Result<ImageFrame> shrinkPng(const std::string& path, const std::string& work, double cap, int jobDpi,
                             const std::stop_token& stop) {
  FilePtr file = openFile(path, "rb");
  if (!file) return Error::fail(ErrorCode::kImage, path + ": the image does not open");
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
  if (!st->png) return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
  st->info = png_create_info_struct(st->png);
  if (!st->info) return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
  if (setjmp(png_jmpbuf(st->png))) return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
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
  ImageFrame& f = st->frame;
  scaledFrame({w, h, fullW, fullH, colour, dpiX, dpiY}, cap, work, f);
  st->shrink = std::make_unique<RowShrinker>(static_cast<int>(w), static_cast<int>(h), f.width, f.height, colour);
  if (!st->shrink->open(f)) return Error::fail(ErrorCode::kFile, f.path + ": cannot be written");
  // Room for a whole row of the full width: libpng may write one.
  st->row.resize(std::max<std::size_t>(png_get_rowbytes(st->png, st->info), static_cast<std::size_t>(w) * channels));
  for (int64_t y = 0; y < h; ++y) {
    if (stop.stop_requested()) return Error::fail(ErrorCode::kCancelled);
    png_read_row(st->png, st->row.data(), nullptr);
    if (alpha) {
      overWhite(st->row.data(), static_cast<int>(w), channels);
      for (int64_t x = 0; x < w; ++x) {  // drop the alpha samples
        std::copy_n(&st->row[static_cast<std::size_t>(x) * channels], colour,
                    &st->row[static_cast<std::size_t>(x) * colour]);
      }
    }
    if (!st->shrink->add(static_cast<int>(y), st->row.data()))
      return Error::fail(ErrorCode::kFile, f.path + ": cannot be written");
  }
  if (!st->shrink->finish()) return Error::fail(ErrorCode::kFile, f.path + ": cannot be written");
  return f;
}

// What a JPEG's decoding takes, from its header. A JPEG of several scans
// (progressive, or with its components in scans of their own) is decoded
// through a buffer of all its coefficients, two bytes a sample, however
// small the result is scaled; and each scan goes over the whole image
// again. Only those within these bounds are decoded here; the memory cap
// also stops libjpeg itself past it.
constexpr int64_t kMaxJpegCoefficientBytes = int64_t{32} << 20;
constexpr long kMaxJpegMemory = 64L << 20;
// Scans times pixels: ten scans of a 50-megapixel page are 0.5 billion.
constexpr double kMaxJpegScanPixels = 4e9;

// Why a JPEG's decoding was ended from its progress report.
enum class JpegStop : uint8_t { none, cancelled, tooMuchWork };

struct JpegProgress {
  jpeg_progress_mgr mgr{};
  const std::stop_token* stop = nullptr;
  double pixels = 0;
  JpegStop why = JpegStop::none;
};

// Called by libjpeg as it works (for each scan's rows, and each output
// row): ends the decoding once the job is cancelled or the scans read go
// past kMaxJpegScanPixels.
void jpegProgress(j_common_ptr c) {
  auto* p = reinterpret_cast<JpegProgress*>(c->progress);
  const auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (p->stop->stop_requested()) {
    p->why = JpegStop::cancelled;
  } else if (static_cast<double>(d->input_scan_number) * p->pixels > kMaxJpegScanPixels) {
    p->why = JpegStop::tooMuchWork;
  } else {
    return;
  }
  c->err->msg_code = JERR_BAD_PROGRESSION;
  c->err->error_exit(c);
}

// The coefficient buffer a JPEG of several scans is decoded through, in
// bytes, from its header (0 for one scan, decoded a band at a time).
int64_t coefficientBytes(const jpeg_decompress_struct& c) {
  if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&c))) return 0;
  int maxH = 1, maxV = 1;
  for (int i = 0; i < c.num_components; ++i) {
    maxH = std::max(maxH, c.comp_info[i].h_samp_factor);
    maxV = std::max(maxV, c.comp_info[i].v_samp_factor);
  }
  int64_t bytes = 0;
  for (int i = 0; i < c.num_components; ++i) {
    const int64_t bw = (int64_t{c.image_width} * c.comp_info[i].h_samp_factor + 8 * maxH - 1) / (8 * maxH);
    const int64_t bh = (int64_t{c.image_height} * c.comp_info[i].v_samp_factor + 8 * maxV - 1) / (8 * maxV);
    bytes += (bw + maxH) * (bh + maxV) * 64 * static_cast<int64_t>(sizeof(JCOEF));
  }
  return bytes;
}

// A CMYK row of libjpeg as RGB, the ink taken away from white. Its samples
// are taken as inverted, as Adobe's writers store them, whether the file
// says so with Adobe's marker or not: viewers (browsers, PDF readers with
// the page's /Decode) show every CMYK JPEG so.
void cmykToRgb(const unsigned char* cmyk, int width, unsigned char* rgb) {
  for (int x = 0; x < width; ++x) {
    const unsigned char* p = cmyk + static_cast<std::size_t>(x) * 4;
    for (int c = 0; c < 3; ++c) {
      rgb[static_cast<std::size_t>(x) * 3 + c] = static_cast<unsigned char>((unsigned{p[c]} * p[3] + 127) / 255);
    }
  }
}

// A libjpeg decoder whose errors jump back to the caller's setjmp on
// `jump` (libjpeg's own handler would end the program) and say nothing.
struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  std::jmp_buf jump{};
  bool created = false;
  JpegDecoder() = default;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  void armErrors() {
    cinfo.err = jpeg_std_error(&jerr);
    jerr.error_exit = [](j_common_ptr c) { std::longjmp(*static_cast<std::jmp_buf*>(c->client_data), 1); };
    jerr.output_message = [](j_common_ptr) {};
    cinfo.client_data = &jump;
  }
};

// Reads the JPEG at `path` into a JPEG of at most `cap` pixels named after
// `work` (or a lossless PNG when it keeps its size: a CMYK JPEG that must be
// converted for the page), decoded at the coarsest of libjpeg's scales that
// is still finer than the result. One whose decoding would go past the
// bounds above gives ErrorCode::kPageTooBig, before any pixel when its
// header tells.
Result<ImageFrame> shrinkJpeg(const std::string& path, const std::string& work, double cap, int jobDpi,
                              const std::stop_token& stop) {
  FilePtr file = openFile(path, "rb");
  if (!file) return Error::fail(ErrorCode::kImage, path + ": the image does not open");
  struct State : JpegDecoder {
    JpegProgress progress;
    // Everything with a destructor lives here, made before the jump point:
    // a jump back from libpng or libjpeg skips no destructor.
    ImageFrame frame;
    std::vector<unsigned char> row;
    std::vector<unsigned char> cmyk;
    std::unique_ptr<RowShrinker> shrink;
  };
  auto s = std::make_unique<State>();
  State* const st = s.get();
  st->armErrors();
  if (setjmp(st->jump)) {
    if (st->progress.why == JpegStop::cancelled) return Error::fail(ErrorCode::kCancelled);
    if (st->progress.why == JpegStop::tooMuchWork || st->jerr.msg_code == JERR_NO_BACKING_STORE) {
      return Error::fail(ErrorCode::kPageTooBig);
    }
    return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
  }
  jpeg_create_decompress(&st->cinfo);
  st->created = true;
  st->cinfo.mem->max_memory_to_use = kMaxJpegMemory;
  st->progress.mgr.progress_monitor = jpegProgress;
  st->progress.stop = &stop;
  st->cinfo.progress = &st->progress.mgr;
  jpeg_stdio_src(&st->cinfo, file.get());
  jpeg_read_header(&st->cinfo, TRUE);
  const int64_t fullW = st->cinfo.image_width, fullH = st->cinfo.image_height;
  st->progress.pixels = static_cast<double>(fullW) * static_cast<double>(fullH);
  if (coefficientBytes(st->cinfo) > kMaxJpegCoefficientBytes) return Error::fail(ErrorCode::kPageTooBig);
  const bool grey = st->cinfo.jpeg_color_space == JCS_GRAYSCALE;
  const bool cmyk = st->cinfo.num_components == 4;
  st->cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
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
  const int channels = grey ? 1 : 3;
  ImageFrame& f = st->frame;
  scaledFrame({w, h, fullW, fullH, channels, dpiX, dpiY}, cap, work, f);
  st->shrink = std::make_unique<RowShrinker>(w, h, f.width, f.height, channels);
  if (!st->shrink->open(f)) return Error::fail(ErrorCode::kFile, f.path + ": cannot be written");
  st->row.resize(static_cast<std::size_t>(w) * channels);
  if (cmyk) st->cmyk.resize(static_cast<std::size_t>(w) * 4);
  while (st->cinfo.output_scanline < st->cinfo.output_height) {
    const int y = static_cast<int>(st->cinfo.output_scanline);
    JSAMPROW r = cmyk ? st->cmyk.data() : st->row.data();
    jpeg_read_scanlines(&st->cinfo, &r, 1);
    if (cmyk) cmykToRgb(st->cmyk.data(), w, st->row.data());
    if (!st->shrink->add(y, st->row.data())) return Error::fail(ErrorCode::kFile, f.path + ": cannot be written");
  }
  jpeg_finish_decompress(&st->cinfo);
  if (!st->shrink->finish()) return Error::fail(ErrorCode::kFile, f.path + ": cannot be written");
  return f;
}

// A JPEG's header as libjpeg reads it; nothing when it does not read.
struct JpegHeader {
  int64_t width = 0;
  int64_t height = 0;
  int components = 0;
  bool adobe = false;  // Adobe's marker: it says its CMYK samples are stored inverted
};

std::optional<JpegHeader> jpegHeader(const std::string& path) {
  FilePtr file = openFile(path, "rb");
  if (!file) return std::nullopt;
  auto s = std::make_unique<JpegDecoder>();
  JpegDecoder* const st = s.get();
  st->armErrors();
  if (setjmp(st->jump)) return std::nullopt;
  jpeg_create_decompress(&st->cinfo);
  st->created = true;
  jpeg_stdio_src(&st->cinfo, file.get());
  jpeg_read_header(&st->cinfo, TRUE);
  return JpegHeader{st->cinfo.image_width, st->cinfo.image_height, st->cinfo.num_components,
                    static_cast<bool>(st->cinfo.saw_Adobe_marker)};
}

// The first frame of a WebP (animated or not), decoded at a size under
// `cap` (libwebp scales while it decodes), written as a JPEG when scaled,
// else as a PNG, named after `work`. Nothing when it is one frame under the
// cap: then it is used as it is.
Result<std::optional<ImageFrame>> webpFrame(const std::string& path, const std::string& work, double cap, int jobDpi,
                                            const std::stop_token& stop) {
  Result<std::string> bytes = platform::readFile(path);
  if (!bytes.ok()) return bytes.error();
  const WebPData data{reinterpret_cast<const uint8_t*>(bytes.value().data()), bytes.value().size()};
  std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux) return std::optional<ImageFrame>();  // left to Tesseract, as it is
  WebPIterator it{};
  if (!WebPDemuxGetFrame(demux.get(), 1, &it)) return std::optional<ImageFrame>();
  std::unique_ptr<WebPIterator, void (*)(WebPIterator*)> release(&it, WebPDemuxReleaseIterator);
  const bool more = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT) > 1;
  const RowSource frame{
      it.width, it.height, it.width, it.height, 3, static_cast<double>(jobDpi), static_cast<double>(jobDpi)};
  ImageFrame size;
  scaledFrame(frame, cap, work, size);
  if (!more && !size.reduced) return std::optional<ImageFrame>();
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
  config.options.use_scaling = size.reduced ? 1 : 0;
  config.options.scaled_width = size.width;
  config.options.scaled_height = size.height;
  config.output.colorspace = MODE_RGBA;
  if (WebPDecode(it.fragment.bytes, it.fragment.size, &config) != VP8_STATUS_OK) {
    return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
  }
  std::unique_ptr<WebPDecBuffer, void (*)(WebPDecBuffer*)> pixels(&config.output, WebPFreeDecBuffer);
  // Decoded at its final size: the rows are only copied.
  RowSource decoded = frame;
  decoded.width = size.width;
  decoded.height = size.height;
  std::vector<unsigned char> rgba(static_cast<std::size_t>(size.width) * 4);
  Result<ImageFrame> f = shrinkRows(
      decoded, cap, work,
      [&](int64_t y, unsigned char* row) {
        std::copy_n(config.output.u.RGBA.rgba + y * config.output.u.RGBA.stride, rgba.size(), rgba.data());
        overWhite(rgba.data(), size.width, 4);
        for (std::size_t x = 0; x < static_cast<std::size_t>(size.width); ++x) {  // drop the alpha samples
          std::copy_n(&rgba[x * 4], 3, &row[x * 3]);
        }
        return Error();
      },
      stop);
  if (!f.ok()) return f.error();
  f.value().firstFrame = more;
  return std::optional<ImageFrame>(std::move(f).value());
}

// The largest first frame of a TIFF that Leptonica decodes whole when the
// row readers do not take its layout or compression (CMYK, old-style JPEG,
// ...): 12 megapixels are 48 MB as its 32-bit pixels, which with the
// program's own stays under a hundred megabytes. A larger one is refused.
constexpr double kMaxWholeFrame = 12e6;

// Directory `index` of a TIFF of at most kMaxWholeFrame pixels, decoded
// whole by Leptonica, written losslessly as the PNG `out`.
Result<ImageFrame> wholeTiffFrame(const std::string& path, const std::string& out, int jobDpi, int index = 0) {
  FilePtr in = openFile(path, "rb");
  PixPtr pix(in ? pixReadStreamTiff(in.get(), index) : nullptr);
  if (!pix) return Error::fail(ErrorCode::kImage, path + ": the image does not decode");
  ImageFrame f;
  f.path = out;
  f.width = pixGetWidth(pix.get());
  f.height = pixGetHeight(pix.get());
  f.dpiX = imageDpi(pixGetXRes(pix.get()), jobDpi);
  f.dpiY = imageDpi(pixGetYRes(pix.get()), static_cast<int>(f.dpiX));
  pixSetResolution(pix.get(), static_cast<l_int32>(f.dpiX), static_cast<l_int32>(f.dpiY));
  FilePtr file = openFile(out, "wb");
  if (!file || pixWriteStreamPng(file.get(), pix.get(), 0.0f) != 0 || std::fflush(file.get()) != 0) {
    return Error::fail(ErrorCode::kFile, out + ": cannot be written");
  }
  return f;
}

// The first frame read row by row: scaled down when over `cap`, else kept
// as it is. Only a TIFF or GIF of several frames comes here under the cap.
Result<ImageFrame> shrinkFrame(l_int32 format, const std::string& path, const std::string& work, double cap, int jobDpi,
                               const std::stop_token& stop) {
  switch (format) {
    case IFF_PNG:
      return shrinkPng(path, work, cap, jobDpi, stop);
    case IFF_JFIF_JPEG:
      return shrinkJpeg(path, work, cap, jobDpi, stop);
    case IFF_GIF:
      return shrinkGif(path, work, cap, jobDpi, stop);
    case IFF_BMP:
      return shrinkBmp(path, work, cap, jobDpi, stop);
    default:
      return shrinkTiff(path, work, cap, jobDpi, 0, stop);
  }
}

std::string readHead(const std::string& path) {
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  std::string head(64 * 1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

}  // namespace

Result<std::optional<ImageFrame>> imageFrame(const std::string& path, const std::string& work, int jobDpi, double cap,
                                             std::stop_token stop) {
  using Unchanged = std::optional<ImageFrame>;
  quietLeptonica();
  const std::string head = readHead(path);
  l_int32 format = IFF_UNKNOWN;
  if (head.size() < 12 || findFileFormatBuffer(reinterpret_cast<const l_uint8*>(head.data()), &format) != 0) {
    return Unchanged();  // left to Tesseract, as it is
  }
  const bool tiff = format >= IFF_TIFF && format <= IFF_TIFF_JPEG;
  if (tiff) {
    if (Error loop = checkTiffChain(path); !loop.ok()) return loop;
  }
  if (format == IFF_WEBP) return webpFrame(path, work, cap, jobDpi, stop);
  if (format != IFF_PNG && format != IFF_JFIF_JPEG && format != IFF_GIF && format != IFF_BMP && !tiff) {
    return Unchanged();
  }
  int64_t w = 0, h = 0;
  bool more = false;
  // Read here though it fits: a CMYK JPEG without Adobe's marker (viewers
  // take its samples as inverted, as Adobe's writers store them; Leptonica,
  // which Tesseract reads it with, as not, and sees a negative), and a PNG
  // that would be decoded whole to make its page (16-bit,
  // with transparency, a palette: a 16-bit RGBA of 49 megapixels would take
  // 600 MB) and is read row by row instead; and a tiled TIFF, which
  // Leptonica does not read at all.
  bool convert = false;
  if (format == IFF_BMP) {
    if (!bmpSize(head, w, h)) return Unchanged();
  } else if (format == IFF_GIF) {
    if (!gifShape(path, w, h, more)) return Unchanged();
  } else if (format == IFF_JFIF_JPEG) {
    std::optional<JpegHeader> jpeg = jpegHeader(path);
    if (!jpeg) return Unchanged();
    w = jpeg->width;
    h = jpeg->height;
    convert = jpeg->components == 4 && !jpeg->adobe;
  } else if (format == IFF_PNG) {
    std::optional<PngHeader> png = pngHeader(head);
    if (!png) return Unchanged();
    w = png->width;
    h = png->height;
    convert = !png->plain() && !png->interlaced;
  } else {
    FilePtr file = openFile(path, "rb");
    if (!file) return Error::fail(ErrorCode::kImage, path + ": the image does not open");
    l_int32 pw = 0, ph = 0, bps = 0, spp = 0, a = 0, b = 0, c = 0, pages = 1;
    // The first directory alone, never the pixels.
    if (freadHeaderTiff(file.get(), 0, &pw, &ph, &bps, &spp, &a, &b, &c) != 0) return Unchanged();
    std::rewind(file.get());
    if (tiffGetCount(file.get(), &pages) != 0) return Unchanged();
    w = pw;
    h = ph;
    more = pages > 1;
    convert = tiffTiled(path);
  }
  const bool over = overPage(w, h, cap);
  if (!over && !more && !convert) return Unchanged();
  if (over && (w > kMaxFrameSide || h > kMaxFrameSide ||
               static_cast<double>(w) * static_cast<double>(h) > maxFramePixels(cap))) {
    return Error::fail(ErrorCode::kPageTooBig);
  }
  Result<ImageFrame> f = shrinkFrame(format, path, work, cap, jobDpi, stop);
  if (!f.ok() && !over && tiff && f.error().code() == ErrorCode::kPageTooBig &&
      static_cast<double>(w) * static_cast<double>(h) <= kMaxWholeFrame) {
    f = wholeTiffFrame(path, work + ".png", jobDpi);
  }
  if (!f.ok()) return f.error();
  ImageFrame frame = std::move(f).value();
  frame.firstFrame = more;
  return Unchanged(std::move(frame));
}

Result<ImageFrame> tiffPageFrame(const std::string& path, const TiffPage& page, const std::string& work, int jobDpi,
                                 double cap, std::stop_token stop) {
  quietLeptonica();
  Result<ImageFrame> f = shrinkTiff(path, work, cap, jobDpi, page.offset, stop);
  if (f.ok() || f.error().code() != ErrorCode::kPageTooBig) return f;
  // A layout the rows are not read in: decoded whole when it is small enough.
  FilePtr file = openFile(path, "rb");
  l_int32 w = 0, h = 0, bps = 0, spp = 0, a = 0, b = 0, c = 0;
  if (!file || freadHeaderTiff(file.get(), page.index, &w, &h, &bps, &spp, &a, &b, &c) != 0) return f;
  const double pixels = static_cast<double>(w) * static_cast<double>(h);
  if (pixels > cap || pixels > kMaxWholeFrame) return f;
  return wholeTiffFrame(path, work + ".png", jobDpi, page.index);
}

}  // namespace zimbrel::image
