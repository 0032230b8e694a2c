// The first image of a GIF, decoded a row at a time with giflib and scaled
// down as it is read when it is over the cap. Its size is the image's own,
// never the logical screen's, which may claim anything.
#include <gif_lib.h>

#include <fstream>
#include <memory>
#include <vector>

#include "image/row_shrink.h"
#include "platform/paths.h"

namespace zimbrel::image {
namespace {

struct GifCloser {
  void operator()(GifFileType* g) const {
    int error = 0;
    DGifCloseFile(g, &error);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

int readProc(GifFileType* g, GifByteType* buf, int n) {
  auto& in = *static_cast<std::ifstream*>(g->UserData);
  in.read(reinterpret_cast<char*>(buf), n);
  return static_cast<int>(in.gcount());
}

constexpr int kNoTransparency = -1;

// Skips the extensions before the first image; the colour index its
// graphic control extension makes transparent, if any. False when the file
// ends or breaks before an image.
bool toFirstImage(GifFileType* g, int& transparent) {
  transparent = kNoTransparency;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) return false;
    if (type == IMAGE_DESC_RECORD_TYPE) return true;
    if (type != EXTENSION_RECORD_TYPE) return false;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(g, &code, &block) == GIF_ERROR) return false;
    // A graphic control block: its size (4), flags, delay (2), the index.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
    while (block) {
      if (DGifGetExtensionNext(g, &block) == GIF_ERROR) return false;
    }
  }
}

// Opens the GIF read by `in` and goes to its first image's descriptor.
GifPtr openAtFirstImage(std::ifstream& in, int& transparent) {
  int error = 0;
  GifPtr gif(DGifOpen(&in, readProc, &error));
  if (!gif || !toFirstImage(gif.get(), transparent) || DGifGetImageDesc(gif.get()) == GIF_ERROR) return nullptr;
  return gif;
}

// An interlaced image sends its rows in four passes: every eighth from row
// 0, every eighth from 4, every fourth from 2, every second from 1.
constexpr int kPasses = 4;
constexpr int64_t kPassStart[kPasses] = {0, 4, 2, 1};
constexpr int64_t kPassStep[kPasses] = {8, 8, 4, 2};

int passOf(int64_t y) {
  for (int p = 0; p < kPasses; ++p) {
    if (y % kPassStep[p] == kPassStart[p]) return p;
  }
  return kPasses - 1;
}

int64_t passRows(int64_t height, int p) {
  return height > kPassStart[p] ? (height - kPassStart[p] + kPassStep[p] - 1) / kPassStep[p] : 0;
}

// A decoder of the first image, at the start of its pixels.
struct Decoder {
  std::ifstream in;
  GifPtr gif;
  int transparent = kNoTransparency;
  bool open(const std::string& path) {
    in.open(platform::fsPath(path), std::ios::binary);
    gif = in ? openAtFirstImage(in, transparent) : nullptr;
    return gif != nullptr;
  }
};

// The rows of the first image, top to bottom. An interlaced image over the
// cap is read from its first pass alone, which is whole before the others
// begin. One read whole has a decoder for each pass, each moved on to its
// pass's first row: the rows of a pass come in order, so each decoder gives
// its own rows in turn as the image is read down, and only a row is held.
class GifRows {
 public:
  explicit GifRows(const std::string& path) : path_(path) {}

  Error open(double cap) {
    decoders_.push_back(std::make_unique<Decoder>());
    if (!decoders_.back()->open(path_)) return broken();
    const GifImageDesc& image = first().Image;
    if (image.Width < 1 || image.Height < 1) return broken();
    line_.resize(static_cast<std::size_t>(image.Width));
    interlaced_ = image.Interlace;
    if (!interlaced_ || fitScale(image.Width, image.Height, cap) < 1) return Error();
    allPasses_ = true;
    for (int p = 1; p < kPasses; ++p) {
      decoders_.push_back(std::make_unique<Decoder>());
      if (!decoders_.back()->open(path_)) return broken();
      int64_t skip = 0;
      for (int q = 0; q < p; ++q) skip += passRows(image.Height, q);
      for (int64_t i = 0; i < skip; ++i) {
        if (DGifGetLine(decoders_.back()->gif.get(), line_.data(), image.Width) == GIF_ERROR) return broken();
      }
    }
    return Error();
  }

  const GifFileType& first() const { return *decoders_.front()->gif; }
  int transparent() const { return decoders_.front()->transparent; }
  int64_t height() const {
    const int64_t h = first().Image.Height;
    return interlaced_ && !allPasses_ ? passRows(h, 0) : h;
  }

  // The colour indices of row `y` of those read.
  Result<const std::vector<GifPixelType>*> row(int64_t y) {
    GifFileType* g = decoders_[allPasses_ ? static_cast<std::size_t>(passOf(y)) : 0]->gif.get();
    if (DGifGetLine(g, line_.data(), static_cast<int>(line_.size())) == GIF_ERROR) return broken();
    return &line_;
  }

 private:
  Error broken() const { return Error::fail(ErrorCode::kImage, path_ + ": the image does not decode"); }

  std::string path_;
  bool interlaced_ = false;
  bool allPasses_ = false;
  std::vector<std::unique_ptr<Decoder>> decoders_;
  std::vector<GifPixelType> line_;
};

}  // namespace

bool gifShape(const std::string& path, int64_t& w, int64_t& h, bool& more) {
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  int transparent = kNoTransparency;
  GifPtr gif = openAtFirstImage(in, transparent);
  if (!gif) return false;
  w = gif->Image.Width;
  h = gif->Image.Height;
  // Past the image's coded blocks, undecoded, to what follows them.
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR) return false;
  while (block) {
    if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) return false;
  }
  more = toFirstImage(gif.get(), transparent);
  return true;
}

Result<ImageFrame> shrinkGif(const std::string& path, const std::string& work, double cap, int jobDpi,
                             std::stop_token stop) {
  const Error broken = Error::fail(ErrorCode::kImage, path + ": the image does not decode");
  GifRows rows(path);
  if (Error e = rows.open(cap); !e.ok()) return e;
  const GifFileType& gif = rows.first();
  const GifImageDesc& image = gif.Image;
  const ColorMapObject* map = image.ColorMap ? image.ColorMap : gif.SColorMap;
  if (!map || !map->Colors) return broken;
  Palette palette;
  for (int i = 0; i < map->ColorCount && i < 256; ++i) {
    const GifColorType& c = map->Colors[i];
    if (i == rows.transparent()) {
      palette.set(static_cast<unsigned>(i), 255, 255, 255);  // seen over white
    } else {
      palette.set(static_cast<unsigned>(i), c.Red, c.Green, c.Blue);
    }
  }
  RowSource s;
  s.width = s.fullWidth = image.Width;
  s.fullHeight = image.Height;
  s.height = rows.height();
  s.channels = palette.channels();
  // GIF has no resolution of its own.
  s.dpiX = s.dpiY = jobDpi;
  return shrinkRows(
      s, cap, work,
      [&](int64_t y, unsigned char* row) -> Error {
        Result<const std::vector<GifPixelType>*> line = rows.row(y);
        if (!line.ok()) return line.error();
        const int ch = palette.channels();
        const std::vector<GifPixelType>& indices = *line.value();
        for (std::size_t x = 0; x < indices.size(); ++x) palette.put(indices[x], row + x * ch);
        return Error();
      },
      stop);
}

}  // namespace zimbrel::image
