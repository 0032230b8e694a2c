// The first image of a large GIF, decoded a row at a time with giflib and
// scaled down as it is read. Its size is the image's own, never the logical
// screen's, which may claim anything.
#include <gif_lib.h>

#include <fstream>

#include "app/records.h"
#include "pipeline/row_shrink.h"
#include "platform/paths.h"

namespace zimbrel::pipeline {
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

Result<ImageFrame> shrinkGif(const std::string& path, const std::string& out, double cap, int jobDpi) {
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  if (!in) return Error::fail(path + ": the image does not open");
  const Error broken = Error::fail(path + ": the image does not decode");
  int transparent = kNoTransparency;
  GifPtr gif = openAtFirstImage(in, transparent);
  if (!gif) return broken;
  const GifImageDesc& image = gif->Image;
  const ColorMapObject* map = image.ColorMap ? image.ColorMap : gif->SColorMap;
  if (!map || !map->Colors || image.Width < 1 || image.Height < 1) return broken;
  Palette palette;
  for (int i = 0; i < map->ColorCount && i < 256; ++i) {
    const GifColorType& c = map->Colors[i];
    if (i == transparent) {
      palette.set(static_cast<unsigned>(i), 255, 255, 255);  // seen over white
    } else {
      palette.set(static_cast<unsigned>(i), c.Red, c.Green, c.Blue);
    }
  }
  RowSource s;
  s.width = s.fullWidth = image.Width;
  s.fullHeight = image.Height;
  // An interlaced image sends every eighth row first: that pass alone is
  // whole before the others begin, and is what is read.
  s.height = image.Interlace ? (s.fullHeight + 7) / 8 : s.fullHeight;
  s.channels = palette.channels();
  // GIF has no resolution of its own.
  s.dpiX = s.dpiY = jobDpi;
  std::vector<GifPixelType> line(static_cast<std::size_t>(image.Width));
  return shrinkRows(s, cap, out, [&](int64_t, unsigned char* row) {
    if (DGifGetLine(gif.get(), line.data(), image.Width) == GIF_ERROR) return broken;
    const int ch = palette.channels();
    for (std::size_t x = 0; x < line.size(); ++x) palette.put(line[x], row + x * ch);
    return Error();
  });
}

}  // namespace zimbrel::pipeline
