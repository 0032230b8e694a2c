// Page orientation: the angle from Tesseract's orientation output, the
// quarter turns of a JPEG page image with Leptonica, and the skew of a page
// measured and taken out with Leptonica.
#include "pipeline/orientation.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <system_error>

#include "arabic_digits/arabic_digits.h"
#include "base/text.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::pipeline {
namespace {

constexpr std::string_view kRotatePrefix = "Rotate:";
constexpr std::string_view kConfidencePrefix = "Orientation confidence:";
constexpr unsigned kImageMode = 0666;
constexpr int kJpegQuality = 85;
// The grey level under which a pixel counts as ink when the skew is measured.
constexpr l_int32 kInkThreshold = 160;
// The skews searched for, either way, in degrees; a scan further askew is
// taken for a page laid crooked on purpose.
constexpr l_float32 kSweepDegrees = 7.0f;
// Leptonica's own measure of how sure a skew is: the ratio of the best
// line alignment to the worst. Under 3 the page holds too few lines to tell.
constexpr l_float32 kMinSkewConfidence = 3.0f;

// A whole decimal integer with an optional sign, or 0 for anything else or
// a value outside the range of int.
int parseInt(std::string_view s) {
  std::optional<int64_t> value = parseWholeNumber(s);
  if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(*value);
}

using image::PixPtr;

struct LeptFree {
  void operator()(l_uint8* p) const { lept_free(p); }
};

Result<std::string> readImageFile(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(platform::fsPath(path), ec);
  if (ec) return Error::fail(ErrorCode::kFile, "cannot read " + path + ": " + ec.message());
  if (size > static_cast<std::uintmax_t>(kMaxRotateFileBytes)) {
    return Error::fail(ErrorCode::kPageTooBig, path + " is too large to turn (" + std::to_string(size) + " bytes)");
  }
  return platform::readFile(path, kMaxRotateFileBytes);
}

// The rest of the first line of `osdOutput` that begins with `prefix`,
// trimmed; "" when there is none.
std::string_view lineValue(std::string_view osdOutput, std::string_view prefix) {
  std::size_t start = 0;
  while (start <= osdOutput.size()) {
    std::size_t end = std::min(osdOutput.find('\n', start), osdOutput.size());
    std::string_view line = osdOutput.substr(start, end - start);
    if (line.substr(0, prefix.size()) == prefix) return trimWhiteSpace(line.substr(prefix.size()));
    start = end + 1;
  }
  return {};
}

// The JPEG in `bytes` decoded as it is (grey or colour; grey with the
// `hint` L_JPEG_READ_LUMINANCE), reduced by `reduction` (1, 2, 4 or 8)
// while decoding.
Result<PixPtr> decodeJpegAsIs(const std::string& path, const std::string& bytes, int reduction, l_int32 hint = 0) {
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  if (bytes.compare(0, 3, "\xFF\xD8\xFF") != 0) return Error::fail(ErrorCode::kImage, path + " is not a JPEG image");
  l_int32 w = 0, h = 0, spp = 0;
  if (readHeaderMemJpeg(data, bytes.size(), &w, &h, &spp, nullptr, nullptr) != 0) {
    return Error::fail(ErrorCode::kImage, path + ": the JPEG data cannot be decoded");
  }
  if (static_cast<long long>(w) * h > kMaxRotatePixels) {
    return Error::fail(ErrorCode::kPageTooBig, path + " is too large to turn (" + std::to_string(w) + " x " + std::to_string(h) +
                       " pixels, at most " + std::to_string(kMaxRotatePixels) + ")");
  }
  // Without L_JPEG_CONTINUE_WITH_BAD_DATA: damaged data is an error, not a
  // half-grey page written back.
  PixPtr pix(pixReadMemJpeg(data, bytes.size(), 0, reduction, nullptr, hint));
  if (!pix) return Error::fail(ErrorCode::kImage, path + ": the JPEG data cannot be decoded");
  return pix;
}

Result<PixPtr> decodeJpeg(const std::string& path, const std::string& bytes) {
  Result<PixPtr> decoded = decodeJpegAsIs(path, bytes, 1);
  if (!decoded.ok()) return decoded;
  PixPtr pix = std::move(decoded).value();
  if (pixGetDepth(pix.get()) != 32) {
    pix.reset(pixConvertTo32(pix.get()));
    if (!pix) return Error::fail(ErrorCode::kImage, path + ": the image cannot be converted to colour");
  }
  return pix;
}

std::size_t offset(l_int32 col, l_int32 row, l_int32 width) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col);
}

// Pixel (x, y) of a w x h source goes to (h-1-y, x) for a quarter turn
// clockwise and to (y, w-1-x) anticlockwise. Walking whole rows would touch
// the other image one column at a time, a cache miss on nearly every pixel;
// small square tiles keep both sides in cache.
void copyQuarterTurned(const l_uint32* src, l_int32 w, l_int32 h, l_uint32* dst, bool clockwise) {
  constexpr l_int32 kTile = 32;
  for (l_int32 y0 = 0; y0 < h; y0 += kTile) {
    const l_int32 y1 = std::min(y0 + kTile, h);
    for (l_int32 x0 = 0; x0 < w; x0 += kTile) {
      const l_int32 x1 = std::min(x0 + kTile, w);
      for (l_int32 x = x0; x < x1; ++x) {
        for (l_int32 y = y0; y < y1; ++y) {
          std::size_t to = clockwise ? offset(h - 1 - y, x, h) : offset(y, w - 1 - x, h);
          dst[to] = src[offset(x, y, w)];
        }
      }
    }
  }
}

// The 32-bit image `pix` turned clockwise by `angle` (90, 180 or 270). Rows of
// 32-bit images hold exactly their width in words, with no padding.
Result<PixPtr> turn(PixPtr pix, int angle) {
  const l_int32 w = pixGetWidth(pix.get());
  const l_int32 h = pixGetHeight(pix.get());
  if (angle == 180) {
    // (x, y) goes to (w-1-x, h-1-y): the pixel sequence read backwards, done
    // in place, which spares a second image.
    l_uint32* data = pixGetData(pix.get());
    std::reverse(data, data + offset(0, h, w));
    return pix;
  }
  PixPtr dst(pixCreateNoInit(h, w, 32));
  if (!dst) return Error::fail(ErrorCode::kPageTooBig, "no memory to turn the image");
  pixSetSpp(dst.get(), 3);
  pixSetResolution(dst.get(), pixGetYRes(pix.get()), pixGetXRes(pix.get()));
  copyQuarterTurned(pixGetData(pix.get()), w, h, pixGetData(dst.get()), angle == 90);
  return dst;
}

Result<std::string> encodeJpeg(PIX* pix) {
  l_uint8* raw = nullptr;
  size_t size = 0;
  int failed = pixWriteMemJpeg(&raw, &size, pix, kJpegQuality, 0);
  std::unique_ptr<l_uint8, LeptFree> owned(raw);
  if (failed != 0 || !raw) return Error::fail(ErrorCode::kImage, "the turned image cannot be encoded as JPEG");
  return std::string(reinterpret_cast<const char*>(raw), size);
}

}  // namespace

int parseRotate(std::string_view osdOutput) { return parseInt(lineValue(osdOutput, kRotatePrefix)); }

Orientation parseOrientation(std::string_view osdOutput) {
  Orientation o;
  o.angle = parseRotate(osdOutput);
  std::string_view value = lineValue(osdOutput, kConfidencePrefix);
  if (value.empty()) return o;
  std::string text(value);
  char* end = nullptr;
  double confidence = std::strtod(text.c_str(), &end);
  if (end == text.c_str() + text.size() && std::isfinite(confidence)) o.confidence = confidence;
  return o;
}

double measureSkew(const std::string& path) {
  image::quietLeptonica();
  Result<std::string> bytes = readImageFile(path);
  if (!bytes.ok()) return 0;
  // Text lines show their skew as well on a copy some 600 to 1,200 pixels
  // wide, which libjpeg decodes at a fraction of the cost.
  l_int32 w = 0, h = 0, spp = 0;
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.value().data());
  if (readHeaderMemJpeg(data, bytes.value().size(), &w, &h, &spp, nullptr, nullptr) != 0) return 0;
  Result<PixPtr> small = decodeJpegAsIs(path, bytes.value(), w >= 2400 ? 4 : 2);
  if (!small.ok()) return 0;
  PixPtr bits(pixConvertTo1(small.value().get(), kInkThreshold));
  if (!bits) return 0;
  l_float32 angle = 0, confidence = 0;
  const l_int32 sweep = pixGetWidth(bits.get()) >= 1200 ? 2 : 1;
  if (pixFindSkewSweepAndSearch(bits.get(), &angle, &confidence, sweep, 1, kSweepDegrees, 1.0f, 0.01f) != 0) return 0;
  if (confidence < kMinSkewConfidence || std::fabs(angle) < kMinSkewDegrees) return 0;
  return angle;
}

Error deskewJPEG(const std::string& from, const std::string& to, double degrees) {
  image::quietLeptonica();
  Result<std::string> bytes = readImageFile(from);
  if (!bytes.ok()) return bytes.error();
  // Its luminance alone: Tesseract reads grey, and a colour page held twice
  // (as read and as turned) at 32 bits a pixel would take some 70 MB at
  // 300 DPI, a grey one 17.
  Result<PixPtr> pix = decodeJpegAsIs(from, bytes.value(), 1, L_JPEG_READ_LUMINANCE);
  if (!pix.ok()) return pix.error();
  bytes.value() = std::string();
  PixPtr level(pixRotate(pix.value().get(), static_cast<l_float32>(degrees * std::numbers::pi / 180), L_ROTATE_AREA_MAP,
                         L_BRING_IN_WHITE, 0, 0));
  if (!level) return Error::fail(ErrorCode::kPageTooBig, from + ": no memory to straighten the image");
  pix.value().reset();
  Result<std::string> jpeg = encodeJpeg(level.get());
  if (!jpeg.ok()) return jpeg.error();
  return platform::writeFileAtomic(to, jpeg.value(), kImageMode);
}

Error rotateJPEG(const std::string& path, int angle) {
  if (angle != 90 && angle != 180 && angle != 270) return {};
  image::quietLeptonica();
  Result<std::string> bytes = readImageFile(path);
  if (!bytes.ok()) return bytes.error();
  Result<PixPtr> pix = decodeJpeg(path, bytes.value());
  if (!pix.ok()) return pix.error();
  Result<PixPtr> turned = turn(std::move(pix).value(), angle);
  if (!turned.ok()) return Error::fail(turned.error().code(), path + ": " + turned.error().detail());
  Result<std::string> jpeg = encodeJpeg(turned.value().get());
  if (!jpeg.ok()) return jpeg.error();
  return platform::writeFileAtomic(path, jpeg.value(), kImageMode);
}

}  // namespace zimbrel::pipeline
