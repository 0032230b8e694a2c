// Leptonica image of any depth to the grey image the matcher reads.
#include <cstdint>
#include <memory>

#include <leptonica/allheaders.h>

#include "arabic_digits/arabic_digits.h"

namespace zimbrel::arabic_digits {

namespace {

// Each step hands back a new image; the original stays the caller's.
PixPtr toGrey8(Pix* source) {
  PixPtr owned;
  Pix* p = source;
  // The argument is evaluated before the call, so the new image is finished by the time reset lets
  // go of the one it was made from. After a failed step p is null, so the caller must return at
  // once.
  auto step = [&](Pix* next) {
    owned.reset(next);
    p = next;
    return next != nullptr;
  };
  // The colormap goes first because its pixels are indices, not brightness; removal can change the
  // depth, so each later test reads it again from p.
  if (pixGetColormap(p) && !step(pixRemoveColormap(p, REMOVE_CMAP_WITH_ALPHA))) return nullptr;
  if (pixGetDepth(p) == 24 && !step(pixConvert24To32(p))) return nullptr;
  if (pixGetDepth(p) == 32) {
    if (pixGetSpp(p) == 4 && !step(pixRemoveAlpha(p))) return nullptr;
    if (!step(pixConvertRGBToGray(p, 0.299f, 0.587f, 0.114f))) return nullptr;
  } else if (pixGetDepth(p) != 8) {
    if (!step(pixConvertTo8(p, 0))) return nullptr;
  }
  if (pixGetDepth(p) != 8 || pixGetColormap(p)) return nullptr;
  // An 8-bit image without a colormap takes no step; the clone adds a reference to the same
  // pixels, leaving the caller's own reference intact.
  if (!owned) owned.reset(pixClone(p));
  return owned;
}

}  // namespace

Result<GreyImage> greyFromPix(Pix* pix) {
  if (pix == nullptr) return Error::fail(ErrorCode::kImage, "no image");
  l_int32 w = 0;
  l_int32 h = 0;
  l_int32 d = 0;
  if (pixGetDimensions(pix, &w, &h, &d) != 0 || w <= 0 || h <= 0) return Error::fail(ErrorCode::kImage, "empty image");
  if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16 && d != 24 && d != 32) {
    return Error::fail(ErrorCode::kImage, "unsupported image depth");
  }
  PixPtr grey = toGrey8(pix);
  // The copy below runs to w and h of the source, so the converted image must match them.
  if (!grey || pixGetWidth(grey.get()) != w || pixGetHeight(grey.get()) != h) {
    return Error::fail(ErrorCode::kImage, "image conversion to grey failed");
  }
  GreyImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  const l_int32 wpl = pixGetWpl(grey.get());
  const l_uint32* data = pixGetData(grey.get());
  for (l_int32 y = 0; y < h; ++y) {
    // Rows are padded to whole 32-bit words: at width 5, wpl is 2 and three bytes are skipped.
    const l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
    uint8_t* out = &image.pixels[static_cast<std::size_t>(y) * w];
    for (l_int32 x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
  }
  return image;
}

}  // namespace zimbrel::arabic_digits
