// Image files read and written for the pages: the page image of an image
// job, each page of a multi-page TIFF and the first frame of an animation or
// of an oversized image scaled while it is read, and the page image the
// digit review may decode. Sizes come from
// the headers before any pixel is decoded. Knows files and pixels only:
// nothing here runs a program or knows a job.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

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
  // A PNG file of 8-bit grey or RGB rows (or 1-bit grey ones), not
  // interlaced, at `path`: its compressed data is copied into the PDF as it
  // is, never decoded.
  bool png = false;
  // Bits of a sample: 8, or 1 for a bilevel grey page (0 black), whose rows
  // are packed from the high bit, each on whole bytes.
  int bits = 8;
  // The file at `path` holds CCITT G4 data of a bilevel page as a TIFF
  // stores it (a 1 bit black), copied into the PDF as it is.
  bool ccitt = false;
};

// The resolution an image is taken at: its own `res` (dots per inch) when it
// is usable (50 to 2,400), else the job's `jobDpi`. The page size and
// Tesseract's --dpi both follow it.
int imageDpi(int res, int jobDpi);

// The stored image of an image job as the page it becomes: a JPEG by
// reference to its file (embedded unchanged), any other format decoded to
// 8-bit grey or RGB samples (transparency seen over white), a bilevel one
// to its bits, with its
// resolution by `imageDpi`.
Result<PageImage> pageImage(const std::string& path, int jobDpi);

// The PNG `path` as a page at `dpi`: by reference to its file when it holds
// 8-bit grey or RGB rows, or 1-bit grey ones, not interlaced (its data copied into the PDF as it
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
  bool bilevel = false;     // a PNG of 1-bit grey rows: the frame is black and white
};

// A lossless PNG written a row at a time, of 8-bit grey or RGB rows or of
// 1-bit grey ones (0 black, packed from the high bit): only the row handed
// in is held.
class PngRows {
 public:
  PngRows();
  ~PngRows();
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  // Starts the file at `path`; false when it cannot be written or the shape
  // is none of those.
  bool open(const std::string& path, int width, int height, int channels, int bits, double dpiX, double dpiY);
  // Adds the next row; false once writing failed or every row is in.
  bool add(const unsigned char* row);
  // Ends the file; false when anything failed or a row is missing.
  bool finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// One page of a TIFF: the directory at `offset` in the file, the `index`th
// of its chain.
struct TiffPage {
  int index = 0;
  uint64_t offset = 0;
};

// The pages of the TIFF at `path`, in the order of its directory chain,
// reading each directory's tags only: its reduced images (thumbnails) and
// masks are not pages. Empty for a file that is not a TIFF or does not open
// as one (the readers of its one page then say what is wrong). More than
// `maxPages` pages give ErrorCode::kImage before any more is read; the chain
// ends at the first directory that does not read (libtiff also stops where
// it would come back to a directory already read). `cut`, when given, is
// set when the chain promised a directory after the last one read that does
// not read (a file cut short): its pages are lost.
Result<std::vector<TiffPage>> tiffPages(const std::string& path, std::size_t maxPages, bool* cut = nullptr);

// Page `page` of the TIFF at `path` as the image its recognition reads, read
// row by row into the work folder as imageFrame reads a first frame: a PNG
// at its size (of 1-bit rows when the page is bilevel), or a JPEG scaled
// down to `cap` pixels. Never the stored file itself.
Result<ImageFrame> tiffPageFrame(const std::string& path, const TiffPage& page, const std::string& work, int jobDpi,
                                 double cap, std::stop_token stop = {});

// Page `page` of the TIFF at `path` as its page of the PDF when it is a
// bilevel page stored as one strip of CCITT G4 (white 0, its bits in the
// usual order): that strip written to `out` as it is, with the page's size
// and resolution (`jobDpi` for a resolution it does not give). Nothing for
// any other page, or when the strip does not read.
std::optional<PageImage> g4Page(const std::string& path, const TiffPage& page, const std::string& out, int jobDpi);

// What the recognition of the stored image at `path` reads: nothing when the
// image is used as it is (one frame of at most `cap` pixels, or a format
// not looked into here), else the first frame of a multi-frame TIFF, GIF or
// WebP, or a first frame over `cap` (PNG, JPEG, TIFF, GIF, BMP, WebP)
// scaled down to fit it, written to `work` with ".png" (a first frame kept
// at its size, lossless) or ".jpg" (scaled down) added. Sizes are read from
// the headers first and only the first frame is ever decoded, row by row as
// it is read, never held whole (a WebP by libwebp as it decodes). A frame
// that cannot be read so (an uncommon layout, depth or compression) gives
// ErrorCode::kPageTooBig, unless it is a tiled TIFF's (read a band of
// libtiff's RGBA tiles at a time) or a TIFF's first frame small enough to
// be decoded whole within a bounded memory. `jobDpi` stands for a
// resolution the image does not give. "Over `cap`" also counts a side
// longer than Tesseract takes (32,767 pixels). Read the same way, though it
// fits: a CMYK JPEG without Adobe's marker (converted to RGB, its samples
// taken as inverted, as viewers take every CMYK JPEG's) and a PNG
// whose page would otherwise be decoded whole (16-bit, transparency, a
// palette; not interlaced) or a tiled TIFF (which Tesseract does not read),
// kept at its size as a lossless PNG. A JPEG
// whose decoding would take more than a bounded memory or work (several
// scans over a large image) gives ErrorCode::kPageTooBig. A stop on `stop`
// ends the reading soon with ErrorCode::kCancelled.
Result<std::optional<ImageFrame>> imageFrame(const std::string& path, const std::string& work, int jobDpi, double cap,
                                             std::stop_token stop = {});

// Whether the directory chain of the TIFF at `path` ends: ErrorCode::kImage
// when a directory's "next" offset leads back to one already seen (every
// reader that follows the chain would go round for ever), or when it holds
// more than 100,000 directories. Reads only the counts and offsets of the
// directories; a file that is no TIFF, or a chain that breaks off, passes
// (the decoders report such damage themselves). Called on any TIFF before
// a tool or a decoder reads it.
Error checkTiffChain(const std::string& path);

// The size and colour components of the JPEG `bytes` from its header, when
// it reads and its samples have 8 bits.
struct JpegShape {
  int width = 0;
  int height = 0;
  int components = 0;
};
std::optional<JpegShape> jpegShape(std::string_view bytes);

// The pixels of the image at `path` (its first frame) from its header, or 0
// when the header does not tell.
int64_t imagePixels(const std::string& path);

// The clockwise turn (90, 180 or 270) that shows the JPEG at `path` as its
// EXIF Orientation says (6, 3 and 8); 0 for any other file, a JPEG without
// one, or a mirrored orientation.
int exifTurn(const std::string& path);

// Writes the image at `path` (its first frame) turned clockwise by `angle`
// (90, 180 or 270) to `out` as a lossless PNG. ErrorCode::kPageTooBig for
// an image of more than `maxPixels` (or whose size its header does not
// tell), which is never decoded; other failures say what failed.
Error turnedCopy(const std::string& path, const std::string& out, int angle, int64_t maxPixels);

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
