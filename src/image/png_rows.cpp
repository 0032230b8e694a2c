// A lossless PNG written a row at a time: only the row handed in is held.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include "image/image.h"
#include "platform/platform.h"

namespace zimbrel::image {

// Writes a grey or RGB PNG through libpng, one row a call. open checks the shape and writes the
// header, add passes on one row, and finish ends the image once exactly `height` rows have come.
// State carries the file and libpng's structures between these calls, which must come in that
// order, and releases them when it is destroyed, also after an open that failed halfway.
struct PngRows::State {
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  int height = 0;
  int written = 0;
  ~State() {
    if (png) png_destroy_write_struct(&png, &info);
    if (file) std::fclose(file);
  }
};

PngRows::PngRows() = default;
PngRows::~PngRows() = default;

bool PngRows::open(const std::string& path, int width, int height, int channels, int bits, double dpiX, double dpiY) {
  if (width < 1 || height < 1 || (channels != 1 && channels != 3) || (bits != 1 && bits != 8) ||
      (bits == 1 && channels != 1)) {
    return false;
  }
  // Opening again destroys the earlier State, which closes its file.
  s_ = std::make_unique<State>();
  State* const s = s_.get();
  s->height = height;
  s->file = platform::openFile(path, "wb");
  if (!s->file) return false;
  // Its complaints go nowhere: a failure is this writer's.
  auto silent = [](png_structp, png_const_charp) {};
  s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, silent, silent);
  if (!s->png) return false;
  s->info = png_create_info_struct(s->png);
  if (!s->info) return false;
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_init_io(s->png, s->file);
  png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits,
               channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  auto perMetre = [](double dpi) {
    // PNG stores whole pixels per metre: 300 dpi is 300 / 0.0254, rounded to 11811.
    return static_cast<png_uint_32>(std::clamp(std::lround(dpi / 0.0254), 1L, 1L << 30));
  };
  png_set_pHYs(s->png, s->info, perMetre(dpiX), perMetre(dpiY), PNG_RESOLUTION_METER);
  png_write_info(s->png, s->info);
  return true;
}

bool PngRows::add(const unsigned char* row) {
  State* const s = s_.get();
  if (!s || !s->png || s->written >= s->height) return false;
  // Set anew in each method, because a jump point is dead once the function that set it has
  // returned.
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_write_row(s->png, row);
  ++s->written;
  return true;
}

bool PngRows::finish() {
  State* const s = s_.get();
  if (!s || !s->png || s->written != s->height) return false;
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_write_end(s->png, nullptr);
  // Flushed here so that a failed write of buffered data is reported; the destructor ignores the
  // result of fclose.
  return std::fflush(s->file) == 0;
}

}  // namespace zimbrel::image
