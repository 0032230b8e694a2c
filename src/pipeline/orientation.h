// Straightening of rendered pages: reading the angle from Tesseract's
// orientation output and turning a JPEG page image by it, and measuring and
// taking out the slight skew of a scanned page.
//
// Both functions share no state; page tasks may call them at the same time,
// each on its own file.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zimbrel::pipeline {

// The largest image rotateJPEG (and the turned copy of an image job's page)
// will turn, in pixels (width × height), and the largest file it will read,
// in bytes. Decoding and turning hold two 32-bit
// copies of the image, so the pixel bound keeps one call below about 320 MB;
// a 400 DPI A3 page (about 31 million pixels) is still turned.
inline constexpr long long kMaxRotatePixels = 40'000'000;
inline constexpr long long kMaxRotateFileBytes = 128LL * 1024 * 1024;

// The angle in degrees given by the first line of `osdOutput` that begins
// with "Rotate:" (exactly, at the very start of the line): the rest of that
// line with white space trimmed, read as a decimal integer. 0 when there is no
// such line or its rest is not a number (or does not fit an int).
int parseRotate(std::string_view osdOutput);

// The turn Tesseract's orientation output asks for and how sure it is: the
// angle of parseRotate and the number of its "Orientation confidence:" line
// (0 when missing or not a number).
struct Orientation {
  int angle = 0;
  double confidence = 0;
};
Orientation parseOrientation(std::string_view osdOutput);

// Tesseract's orientation answers on short pages are often wrong, and then
// given with a low confidence (up to 2.2 on upright pages of a few capital
// letters, which it calls upside down). Such pages read well as they stand
// and are never turned (see kReadsWell); on a page that reads badly, a turn
// is tried only from this confidence on, and kept only when the turned page
// reads better. bench_orientation_threshold measures the answers on upright
// and turned pages of several kinds and prints where they stand: wrong
// answers there reach 0.74, right ones on two-line pages start at 2.4.
inline constexpr double kTurnConfidence = 1.0;
// The mean confidence of a recognition's words (0 to 100) from which a page
// reads well as it is and is never turned, and under which it reads so badly
// that it gets the orientation check even when straightening was not asked
// for. Measured by the same benchmark (upright pages read from 86.7, turned
// ones up to 46.4).
inline constexpr double kReadsWell = 80;
inline constexpr double kReadsBadly = 55;

// Skews under this many degrees are left alone: the text layer's boxes are
// still as tight as on a straight page.
inline constexpr double kMinSkewDegrees = 0.1;

// The skew of the text lines of the JPEG page image at `path`, in degrees:
// the clockwise turn that makes them level. 0 when it is under
// kMinSkewDegrees, when the measure is unsure (a page with too few lines to
// tell), or when the image cannot be read or is larger than rotateJPEG takes.
// Measured on a copy decoded at a half or a quarter of the resolution, so
// that a straight page costs little.
double measureSkew(const std::string& path);

// The JPEG page image at `from`, turned clockwise by `degrees` about its
// centre (a small angle, as measureSkew gives), stored at `to` as a grey
// JPEG of the same size (the copy recognition reads; a colour page gives
// its luminance); the corners it turns in are white. Errors as
// rotateJPEG's; `to` is written in one step.
Error deskewJPEG(const std::string& from, const std::string& to, double degrees);

// Turns the JPEG at `path` clockwise by `angle` degrees (90, 180 or 270) and
// stores it back under the same name as a baseline JPEG of quality 85, always
// in colour (a grey page comes back with three equal channels).
//
// Any other angle returns success at once and leaves the file untouched.
// A file that cannot be read, is not a JPEG, is damaged, is larger than
// kMaxRotateFileBytes or holds more than kMaxRotatePixels gives an error and is
// left unchanged. The turned image replaces `path` in one step
// (platform::writeFileAtomic, permission bits 0666 before the umask), so
// `path` never holds a half-written image.
Error rotateJPEG(const std::string& path, int angle);

}  // namespace zimbrel::pipeline
