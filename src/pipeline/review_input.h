// The inputs of the digit review of a page: its word table and its page
// image, each read only within its limits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "arabic_digits/arabic_digits.h"

namespace zimbrel::pipeline {

// The largest word table the review reads.
inline constexpr std::uintmax_t kMaxReviewTableBytes = 16ull << 20;

// The grey page image for the digit review from the file at `path`, decoded
// within the limits image::reviewPix keeps to; nothing for a file it refuses
// or that does not decode.
std::optional<arabic_digits::GreyImage> reviewImage(const std::string& path);

}  // namespace zimbrel::pipeline
