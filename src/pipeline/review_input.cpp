/*
 * Loads a page image and converts it to grey, stopping at the first step that fails.
 */
#include "pipeline/review_input.h"

#include "image/image.h"

namespace zimbrel::pipeline {

std::optional<arabic_digits::GreyImage> reviewImage(const std::string& path) {
  image::PixPtr pix = image::reviewPix(path);
  if (!pix) return std::nullopt;
  Result<arabic_digits::GreyImage> grey = arabic_digits::greyFromPix(pix.get());
  // The conversion's error is dropped: callers cannot tell it from an unreadable file.
  if (!grey.ok()) return std::nullopt;
  return std::move(grey).value();
}

}  // namespace zimbrel::pipeline
