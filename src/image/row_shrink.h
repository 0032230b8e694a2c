// Reading a frame row by row into a file of the page: rows go in one at a
// time, top to bottom, and each finished row goes straight into the file: a
// lossless PNG when the frame is kept at its size, else a JPEG of rows
// averaged over boxes of the source. Only a few rows are ever held, whatever
// the size of the source. Internal to the image room.
#pragma once

// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "image/image.h"

namespace zimbrel::image {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr openFile(const std::string& path, const char* mode);

// The largest frame read row by row for a pixel cap of `cap`, and the
// longest side: at twenty times the cap (a gigapixel for a page's cap,
// which no page needs: A0 at 600 DPI is 0.55) a frame reads in about ten
// seconds; past it the reading alone would take minutes however small the
// file (white coded CCITT G4 takes a few bits a row).
inline double maxFramePixels(double cap) { return 20 * cap; }
inline constexpr int64_t kMaxFrameSide = 1 << 20;

// The longest side Tesseract takes: it refuses a wider or taller image.
inline constexpr int64_t kMaxPageSide = 32'767;

// The scale that brings `w` x `h` pixels under `cap`, and each side to at
// most kMaxPageSide; 1 when they fit.
double fitScale(int64_t w, int64_t h, double cap);

// True when `w` x `h` pixels must be scaled down to make a page (see
// fitScale).
bool overPage(int64_t w, int64_t h, double cap);

// A frame as its reader gives it: the rows it reads (an interlaced image
// may give only its first pass, fewer and narrower rows than the stored
// image), the stored image's full size and resolution, which the page keeps.
struct RowSource {
  int64_t width = 0;  // of the rows read
  int64_t height = 0;
  int64_t fullWidth = 0;  // of the stored image
  int64_t fullHeight = 0;
  int channels = 1;  // 1: grey, 3: RGB
  double dpiX = 0;   // the stored image's
  double dpiY = 0;
  bool bilevel = false;  // every sample is 0 or 255: kept at its size, a 1-bit PNG
};

// Sets `f` to the frame made of `s` under `cap`: its size (the aspect of the
// stored image kept, never more rows or columns than are read), its
// resolution (the stored image's physical size kept) and its file, `work`
// with ".png" when it keeps the stored image's size (lossless), else with
// ".jpg". Set in place, so that a caller between setjmp and longjmp holds no
// temporary.
void scaledFrame(const RowSource& s, double cap, const std::string& work, ImageFrame& f);

// Averages the rows it is given over boxes of the source, and hands each
// finished row of the result to its encoder (PNG or JPEG): only one row of
// each is ever held.
class RowShrinker {
 public:
  RowShrinker(int srcW, int srcH, int dstW, int dstH, int channels);
  ~RowShrinker();
  RowShrinker(const RowShrinker&) = delete;
  RowShrinker& operator=(const RowShrinker&) = delete;

  // Starts the file of `f` (its path, kind and resolution); false when it
  // cannot be written.
  bool open(const ImageFrame& f);
  // Adds source row `y` (channels bytes a pixel); false once writing failed.
  bool add(int y, const unsigned char* row);
  // Writes the last row and ends the file; false when anything failed.
  bool finish();

 private:
  bool flush();
  bool openJpeg(double dpiX, double dpiY);
  // Writes the current row until `rows` rows are written.
  bool emit(int rows);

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
  std::unique_ptr<PngRows> png_;       // a PNG is written, not a JPEG
  std::vector<unsigned char> packed_;  // a row of a 1-bit PNG
};

// Fills `row` (width x channels bytes) with source row `y`; rows are asked
// for in order, top to bottom.
using RowReader = std::function<Error(int64_t y, unsigned char* row)>;

// Reads the rows of `s` from `next` into the file of at most `cap` pixels
// that scaledFrame names after `work`. A frame of more than maxFramePixels(cap), or a side over
// kMaxFrameSide, gives ErrorCode::kPageTooBig unread; an error of `next` is
// returned as it is, and a stop on `stop` ends it at the next row with
// ErrorCode::kCancelled. The reader must not jump out (longjmp) of it.
Result<ImageFrame> shrinkRows(const RowSource& s, double cap, const std::string& work, const RowReader& next,
                              std::stop_token stop = {});

// Transparency seen over white, as on the page: `channels` samples a pixel,
// the last one alpha.
void overWhite(unsigned char* row, int width, int channels);

// Sample `i` of a row of `bits`-bit samples packed from the high bit: its
// value for 1, 2, 4 or 8 bits, the high byte for 16 (in the machine's order).
unsigned packedSample(const unsigned char* row, int64_t i, int bits);

// A colour table as the page sees it: grey when every entry is.
class Palette {
 public:
  void set(unsigned index, unsigned char r, unsigned char g, unsigned char b);
  int channels() const { return grey_ ? 1 : 3; }
  // Writes entry `index` (black past the table) as channels() samples.
  void put(unsigned index, unsigned char* out) const;

 private:
  std::array<unsigned char, 256 * 3> rgb_{};
  unsigned size_ = 0;
  bool grey_ = true;
};

// The first frame of the TIFF, GIF or BMP at `path` (of a TIFF, the
// directory at `dir` when it is not 0), read row by row into
// the file of at most `cap` pixels that scaledFrame names after `work`. What cannot be read so within a
// bounded memory (a layout, depth or compression these readers do not
// take) gives ErrorCode::kPageTooBig; a file that does not decode, or whose
// header does not fit its data, an error naming `path`. `jobDpi` stands
// for a resolution the image does not give. A TIFF is read at its
// directory at offset `dir` (0: its first). A stop on `stop` ends the
// reading at the next row (ErrorCode::kCancelled).
Result<ImageFrame> shrinkTiff(const std::string& path, const std::string& work, double cap, int jobDpi,
                              uint64_t dir = 0, std::stop_token stop = {});
// Whether the first directory of the TIFF at `path` is stored in tiles,
// which Leptonica (and so Tesseract) does not read: such a frame is read
// here though it fits. False for a file that does not open as a TIFF.
bool tiffTiled(const std::string& path);
Result<ImageFrame> shrinkGif(const std::string& path, const std::string& work, double cap, int jobDpi,
                             std::stop_token stop = {});
Result<ImageFrame> shrinkBmp(const std::string& path, const std::string& work, double cap, int jobDpi,
                             std::stop_token stop = {});

// The size of the first image of the GIF at `path` (its own, never the
// logical screen's) and whether another image follows, read a block at a
// time without decoding; false when it does not parse.
bool gifShape(const std::string& path, int64_t& w, int64_t& h, bool& more);

// A PNG's header (its signature and IHDR) at the start of `head`; nothing
// when `head` is not one.
struct PngHeader {
  int64_t width = 0;
  int64_t height = 0;
  int depth = 0;
  int colour = 0;  // PNG's colour type: 0 grey, 2 RGB, 3 palette, 4 and 6 with alpha
  bool interlaced = false;
  // 8-bit grey or RGB rows, not interlaced: the page embeds the file's data
  // as it is.
  bool plain() const { return depth == 8 && (colour == 0 || colour == 2) && !interlaced; }
  // 1-bit grey rows, not interlaced: the bilevel pages our own readers write.
  bool bilevel() const { return depth == 1 && colour == 0 && !interlaced; }
};
std::optional<PngHeader> pngHeader(std::string_view head);

// The width and height a BMP's header at the start of `head` claims; false
// when `head` is not one.
bool bmpSize(const std::string& head, int64_t& w, int64_t& h);

}  // namespace zimbrel::image
