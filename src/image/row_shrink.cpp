/*
 * Shrinks a frame to fit a pixel cap while holding one source row and one result row. shrinkRows
 * checks the source's size, has scaledFrame choose the result's size and file kind, then passes
 * each row from the reader to a RowShrinker. That class adds samples into column sums, and when a
 * source row belongs to the next result row, flush averages the sums and emit writes them out. The
 * order is open, add from the top row down, then finish. The functions at the end turn
 * transparent, packed or palette samples into plain bytes for the readers.
 */
#include "image/row_shrink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/platform.h"

namespace zimbrel::image {
namespace {

int scaledSide(int64_t side, double scale) {
  return std::max(1, static_cast<int>(std::floor(static_cast<double>(side) * scale)));
}

}  // namespace

FilePtr openFile(const std::string& path, const char* mode) { return FilePtr(platform::openFile(path, mode)); }

// The cap counts pixels, and scaling acts on both sides, hence the square root: 4,000 x 4,000
// under a cap of 4,000,000 gives sqrt(0.25) = 0.5, so 2,000 x 2,000. The 1 in the max keeps an
// empty size from dividing by zero.
double fitScale(int64_t w, int64_t h, double cap) {
  const double pixels = static_cast<double>(w) * static_cast<double>(h);
  const double side = static_cast<double>(kMaxPageSide) / static_cast<double>(std::max<int64_t>({w, h, 1}));
  return std::min({1.0, side, pixels <= cap ? 1.0 : std::sqrt(cap / pixels)});
}

bool overPage(int64_t w, int64_t h, double cap) { return fitScale(w, h, cap) < 1.0; }

void scaledFrame(const RowSource& s, double cap, const std::string& work, ImageFrame& f) {
  const double fullW = static_cast<double>(s.fullWidth), fullH = static_cast<double>(s.fullHeight);
  // The rows read bound the scale too: a first pass 1,000 wide of an image 8,000 wide allows at
  // most 0.125, so nothing is ever enlarged.
  const double scale = std::min({fitScale(s.fullWidth, s.fullHeight, cap), static_cast<double>(s.width) / fullW,
                                 static_cast<double>(s.height) / fullH});
  f = ImageFrame();
  f.width = std::min(static_cast<int>(s.width), scaledSide(s.fullWidth, scale));
  f.height = std::min(static_cast<int>(s.height), scaledSide(s.fullHeight, scale));
  // A side kept at one pixel is larger than its scale: the other side then
  // gives up what it takes over the cap (a strip of 1 x 4,864 under 4,096).
  if (static_cast<double>(f.width) * f.height > cap) {
    // In that example the scale is about 0.918, which gives 1 x 4,463; the longer side is then cut
    // to 4,096 / 1. A reference, so that the assignment below changes the frame itself.
    int& longer = f.width >= f.height ? f.width : f.height;
    const int shorter = &longer == &f.width ? f.height : f.width;
    longer = std::max(1, static_cast<int>(std::floor(cap / shorter)));
  }
  // Measured against the stored image, not the rows read: an interlaced first pass kept at its own
  // size still counts as reduced and becomes a JPEG.
  f.reduced = f.width < s.fullWidth || f.height < s.fullHeight;
  f.jpeg = f.reduced;
  f.bilevel = s.bilevel && !f.reduced && s.channels == 1;
  f.path = work + (f.jpeg ? ".jpg" : ".png");
  f.dpiX = s.dpiX * f.width / fullW;
  f.dpiY = s.dpiY * f.height / fullH;
}

RowShrinker::RowShrinker(int srcW, int srcH, int dstW, int dstH, int channels)
    : srcW_(srcW),
      srcH_(srcH),
      dstW_(dstW),
      dstH_(dstH),
      channels_(channels),
      column_(static_cast<std::size_t>(srcW)),
      sums_(static_cast<std::size_t>(dstW) * channels),
      counts_(static_cast<std::size_t>(dstW)),
      out_(static_cast<std::size_t>(dstW) * channels) {
  // Maps source columns to result columns once for all rows: 5 columns into 2 give 0, 0, 0, 1, 1.
  // The product is taken in 64 bits because two large sides overflow an int.
  for (int x = 0; x < srcW; ++x) {
    column_[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<int64_t>(x) * dstW / srcW);
  }
}

RowShrinker::~RowShrinker() {
  if (created_) jpeg_destroy_compress(&cinfo_);
}

bool RowShrinker::open(const ImageFrame& f) {
  if (!f.jpeg) {
    png_ = std::make_unique<PngRows>();
    // A filled packed_ is also what tells emit to write 1-bit rows.
    if (f.bilevel) packed_.resize((static_cast<std::size_t>(dstW_) + 7) / 8);
    return png_->open(f.path, dstW_, dstH_, channels_, f.bilevel ? 1 : 8, f.dpiX, f.dpiY);
  }
  file_ = openFile(f.path, "wb");
  if (!file_) return false;
  return openJpeg(f.dpiX, f.dpiY);
}

bool RowShrinker::openJpeg(double dpiX, double dpiY) {
  cinfo_.err = jpeg_std_error(&jerr_);
  // libjpeg's own error_exit ends the process; this one jumps back to the latest setjmp. Each
  // method that calls into the compressor sets jump_ anew, as jumping into a method that has
  // returned is undefined.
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
  // The JPEG header holds densities in 16 bits, so a resolution that rounds to 0 is written as 1.
  cinfo_.X_density = static_cast<UINT16>(std::clamp(std::lround(dpiX), 1L, 65535L));
  cinfo_.Y_density = static_cast<UINT16>(std::clamp(std::lround(dpiY), 1L, 65535L));
  jpeg_start_compress(&cinfo_, TRUE);
  return true;
}

bool RowShrinker::emit(int rows) {
  if (png_) {
    const unsigned char* row = out_.data();
    if (!packed_.empty()) {
      std::fill(packed_.begin(), packed_.end(), 0);
      for (std::size_t x = 0; x < out_.size(); ++x) {
        // The leftmost pixel takes the high bit: pixel 10 sets 0x20 in byte 1.
        if (out_[x] >= 128) packed_[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
      }
      row = packed_.data();
    }
    for (; written_ < rows; ++written_) {
      if (!png_->add(row)) return false;
    }
    return true;
  }
  if (setjmp(jump_)) return false;
  for (; written_ < rows; ++written_) {
    JSAMPROW r = out_.data();
    jpeg_write_scanlines(&cinfo_, &r, 1);
  }
  return true;
}

bool RowShrinker::add(int y, const unsigned char* row) {
  // With 5 source rows and 2 result rows, rows 0 to 2 go to row 0 and rows 3 and 4 to row 1. The
  // change of target at row 3 flushes row 0, so rows must come in order.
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

bool RowShrinker::finish() {
  // A source with fewer rows than it claimed: its last row repeats.
  if (!flush() || !emit(dstH_)) return false;
  if (png_) return png_->finish();
  if (setjmp(jump_)) return false;
  jpeg_finish_compress(&cinfo_);
  // Flushed here because FileCloser drops the result of fclose, and a full disk would otherwise go
  // unnoticed.
  return std::fflush(file_.get()) == 0;
}

bool RowShrinker::flush() {
  // Nothing to write before the first row, or when this row is already in the file.
  if (row_ < 0 || written_ > row_) return true;
  for (std::size_t o = 0; o < counts_.size(); ++o) {
    const uint32_t n = std::max<uint32_t>(counts_[o], 1);
    for (int c = 0; c < channels_; ++c) {
      // Adding n / 2 rounds to the nearest value: a sum of 5 over 2 samples gives 3.
      out_[o * channels_ + c] = static_cast<unsigned char>((sums_[o * channels_ + c] + n / 2) / n);
    }
  }
  std::fill(sums_.begin(), sums_.end(), 0);
  std::fill(counts_.begin(), counts_.end(), 0);
  // Rows of the smaller image that no source row fell into repeat the last.
  return emit(row_ + 1);
}

Result<ImageFrame> shrinkRows(const RowSource& s, double cap, const std::string& work, const RowReader& next,
                              std::stop_token stop) {
  const double pixels = static_cast<double>(s.width) * static_cast<double>(s.height);
  if (s.width < 1 || s.height < 1 || s.fullWidth < s.width || s.fullHeight < s.height) {
    return Error::fail(ErrorCode::kImage, work + ": the image has no pixels");
  }
  // These bounds also make the casts to int below fit, as the rows read are no larger than the
  // stored image.
  if (s.fullWidth > kMaxFrameSide || s.fullHeight > kMaxFrameSide || pixels > maxFramePixels(cap)) {
    return Error::fail(ErrorCode::kPageTooBig);
  }
  ImageFrame f;
  scaledFrame(s, cap, work, f);
  const Error unwritten = Error::fail(ErrorCode::kFile, f.path + ": cannot be written");
  RowShrinker shrink(static_cast<int>(s.width), static_cast<int>(s.height), f.width, f.height, s.channels);
  if (!shrink.open(f)) return unwritten;
  std::vector<unsigned char> row(static_cast<std::size_t>(s.width) * s.channels);
  for (int64_t y = 0; y < s.height; ++y) {
    if (stop.stop_requested()) return Error::fail(ErrorCode::kCancelled);
    if (Error e = next(y, row.data()); !e.ok()) return e;
    if (!shrink.add(static_cast<int>(y), row.data())) return unwritten;
  }
  if (!shrink.finish()) return unwritten;
  return f;
}

void overWhite(unsigned char* row, int width, int channels) {
  const int colour = channels - 1;
  for (int x = 0; x < width; ++x) {
    unsigned char* p = row + static_cast<std::size_t>(x) * channels;
    const unsigned a = p[colour];
    // Black at alpha 128 becomes (0 + 255 * 127 + 127) / 255 = 127. The alpha byte stays in place,
    // so pixels keep their spacing of `channels` bytes.
    for (int c = 0; c < colour; ++c) p[c] = static_cast<unsigned char>((p[c] * a + 255 * (255 - a) + 127) / 255);
  }
}

unsigned packedSample(const unsigned char* row, int64_t i, int bits) {
  if (bits == 8) return row[i];
  if (bits == 16) {
    uint16_t v = 0;
    // Copied, since `row` need not be aligned for a 16-bit read.
    std::memcpy(&v, row + i * 2, 2);
    return v >> 8;
  }
  const int64_t bit = i * bits;
  const unsigned mask = (1u << bits) - 1;
  // Sample 5 at 2 bits starts at bit 10: byte 1, shifted right by 4. This holds for depths that
  // divide 8, where no sample crosses a byte.
  return (row[bit / 8] >> (8 - bits - static_cast<int>(bit % 8))) & mask;
}

void Palette::set(unsigned index, unsigned char r, unsigned char g, unsigned char b) {
  if (index >= 256) return;
  rgb_[index * 3] = r;
  rgb_[index * 3 + 1] = g;
  rgb_[index * 3 + 2] = b;
  size_ = std::max(size_, index + 1);
  // One coloured entry turns the table to RGB for good, even if it is overwritten. Set all entries
  // before sizing rows by channels(), which may go from 1 to 3.
  grey_ = grey_ && r == g && g == b;
}

void Palette::put(unsigned index, unsigned char* out) const {
  static constexpr unsigned char kBlack[3] = {0, 0, 0};
  const unsigned char* p = index < size_ ? &rgb_[index * 3] : kBlack;
  if (grey_) {
    out[0] = p[0];
  } else {
    std::copy_n(p, 3, out);
  }
}

}  // namespace zimbrel::image
