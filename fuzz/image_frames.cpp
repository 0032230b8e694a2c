// The page image of an image job made of hostile bytes: headers that lie,
// rows that end early, any layout of TIFF, GIF, BMP, PNG or JPEG. Nothing
// crashes or allocates without bound, and a frame made is within the cap
// and is the image it says it is.
#include <leptonica/allheaders.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_util.h"
#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const zimbrel::fuzz::ScratchDir dir("image_frames");
  // 64 x 64: small images take the paths of large ones.
  constexpr double kCap = 4096;
  const std::string path = dir.path() + "/image";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  auto frame = zimbrel::image::imageFrame(path, dir.path() + "/page", 300, kCap);
  if (!frame.ok() || !frame.value()) return 0;
  const zimbrel::image::ImageFrame& f = *frame.value();
  FUZZ_CHECK(f.width >= 1 && f.height >= 1);
  FUZZ_CHECK(static_cast<double>(f.width) * f.height <= kCap);
  FUZZ_CHECK(f.dpiX > 0 && f.dpiY > 0);
  l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
  FUZZ_CHECK(pixReadHeader(f.path.c_str(), &format, &w, &h, &bps, &spp, &cmap) == 0);
  FUZZ_CHECK(w == f.width && h == f.height);
  FUZZ_CHECK(format == (f.jpeg ? IFF_JFIF_JPEG : IFF_PNG));
  return 0;
}
