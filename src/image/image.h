// Image files read and written for the pages: the page image of an image
// job, the first frame of a multi-frame or oversized image scaled while it
// is read, and the page image the digit review may decode. Sizes come from
// the headers before any pixel is decoded. Knows files and pixels only:
// nothing here runs a program or knows a job.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/error.h"

struct Pix;  // Leptonica's image

namespace zimbrel::image {

// A page image to make a page of. A JPEG (`jpeg` set: `bytes` are the file)
// is embedded unchanged; otherwise `bytes` are the samples, rows top to
// bottom without padding, `components` (1 grey, 3 RGB) of 8 bits each,
// embedded without loss. The page measures width / dpiX by height / dpiY
// inches.
struct PageImage {
  bool jpeg = false;
  std::string path;   // a JPEG (or PNG) file read when the PDF is written, when `bytes` is empty
  std::string bytes;  // the JPEG file or the samples
  int width = 0;
  int height = 0;
  int components = 1;  // 1, 3, or 4 (CMYK, JPEG only)
  double dpiX = 0;
  double dpiY = 0;
  // A PNG file of 8-bit grey or RGB rows, not interlaced, at `path`: its
  // compressed data is copied into the PDF as it is, never decoded.
  bool png = false;
};

// The resolution an image is taken at: its own `res` (dots per inch) when it
// is usable (50 to 2,400), else the job's `jobDpi`. The page size and
// Tesseract's --dpi both follow it.
int imageDpi(int res, int jobDpi);

// The stored image of an image job as the page it becomes: a JPEG by
// reference to its file (embedded unchanged), any other format decoded to
// 8-bit grey or RGB samples (transparency seen over white), with its
// resolution by `imageDpi`.
Result<PageImage> pageImage(const std::string& path, int jobDpi);

// The PNG `path` as a page at `dpi`: by reference to its file when it holds
// 8-bit grey or RGB rows, not interlaced (its data copied into the PDF as it
// is, never decoded here), else as pageImage makes it.
Result<PageImage> pngPage(const std::string& path, int dpi);

// Width, height and resolution of the rendered JPEG `path`, as a page made
// of it at `dpi`; the file is read when the PDF is written.
Result<PageImage> renderedPage(const std::string& path, int dpi);

// The page image of an image job, when it is not the stored image itself.
struct ImageFrame {
  std::string path;   // in the work folder
  bool jpeg = false;  // a JPEG (scaled down), else a PNG (a first frame kept at its size)
  int width = 0;
  int height = 0;
  double dpiX = 0;  // the stored image's physical size kept
  double dpiY = 0;
  bool reduced = false;     // scaled down to `cap` pixels
  bool firstFrame = false;  // the stored image has more frames than this one
};

// What the recognition of the stored image at `path` reads: nothing when the
// image is used as it is (one frame of at most `cap` pixels, or a format
// not looked into here), else the first frame of a multi-frame TIFF, GIF or
// WebP, or a first frame over `cap` (PNG, JPEG, TIFF, GIF, BMP, WebP)
// scaled down to fit it, written to `work` with ".png" (a first frame kept
// at its size, lossless) or ".jpg" (scaled down) added. Sizes are read from
// the headers first and only the first frame is ever decoded, row by row as
// it is read, never held whole (a WebP by libwebp as it decodes). A frame
// that cannot be read so (an uncommon layout, depth or compression) gives
// ErrorCode::kPageTooBig, unless it is a TIFF's first frame small enough to
// be decoded whole within a bounded memory. `jobDpi` stands for a
// resolution the image does not give. "Over `cap`" also counts a side
// longer than Tesseract takes (32,767 pixels). Read the same way, though it
// fits: a CMYK JPEG without Adobe's marker (converted to RGB, its samples
// taken as inverted, as viewers take every CMYK JPEG's) and a PNG
// whose page would otherwise be decoded whole (16-bit, transparency, a
// palette; not interlaced), kept at its size as a lossless PNG. A JPEG
// whose decoding would take more than a bounded memory or work (several
// scans over a large image) gives ErrorCode::kPageTooBig. A stop on `stop`
// ends the reading soon with ErrorCode::kCancelled.
Result<std::optional<ImageFrame>> imageFrame(const std::string& path, const std::string& work, int jobDpi, double cap,
                                             std::stop_token stop = {});

// The pixels of the image at `path` (its first frame) from its header, or 0
// when the header does not tell.
int64_t imagePixels(const std::string& path);

// The bytes of a GIF cut after its first frame, that frame's own size (a
// frame may be larger than the logical screen the header claims), and
// whether another frame follows. Leptonica decodes every frame of a GIF;
// cut, it decodes one. Nothing for a GIF whose blocks do not parse.
struct GifFrame {
  std::string bytes;
  int64_t width = 0;
  int64_t height = 0;
  bool more = false;
};
std::optional<GifFrame> firstGifFrame(const std::string& gif);

// The limits of the digit review's page image.
inline constexpr std::uintmax_t kMaxReviewImageBytes = 48ull << 20;
inline constexpr int kMaxReviewSide = 12'000;
inline constexpr int64_t kMaxReviewPixels = 25'000'000;

// Frees a Leptonica image: the one owner type of every room that reads
// images with Leptonica (this one, the digit review and the pipeline).
struct PixDeleter {
  void operator()(Pix* p) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Stops Leptonica printing its complaints on standard error, for the whole
// process; every failure it prints is also returned to the caller. Cheap to
// call again, from any thread.
void quietLeptonica();

// The page image for the digit review decoded from the file at `path`: only
// a JPEG, PNG or GIF of at most kMaxReviewImageBytes whose sides are 1 to
// kMaxReviewSide pixels and whose area is at most kMaxReviewPixels; nothing
// for anything else or a file that does not decode. Of a GIF only the first
// frame is decoded, and its own size must keep to the limits as well as the
// logical screen's.
PixPtr reviewPix(const std::string& path);

}  // namespace zimbrel::image
