// Straightening of rendered pages: reading the angle from Tesseract's
// orientation output and turning a JPEG page image by it.
//
// Both functions share no state; page tasks may call them at the same time,
// each on its own file.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zimbrel::pipeline {

// The largest image rotateJPEG will turn, in pixels (width × height), and the
// largest file it will read, in bytes. Decoding and turning hold two 32-bit
// copies of the image, so the pixel bound keeps one call below about 320 MB;
// a 400 DPI A3 page (about 31 million pixels) is still turned.
inline constexpr long long kMaxRotatePixels = 40'000'000;
inline constexpr long long kMaxRotateFileBytes = 128LL * 1024 * 1024;

// The angle in degrees given by the first line of `osdOutput` that begins
// with "Rotate:" (exactly, at the very start of the line): the rest of that
// line with white space trimmed, read as a decimal integer. 0 when there is no
// such line or its rest is not a number (or does not fit an int).
int parseRotate(std::string_view osdOutput);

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
