#include "pipeline/page_limits.h"

#include <algorithm>

namespace zimbrel::pipeline {

std::chrono::milliseconds pageTimeLimit(int64_t dpi) {
  return std::chrono::minutes(10) * std::max<int64_t>(dpi, 200) / 200;
}

uint64_t tesseractMemory(int64_t pixels) {
  // Measured with three languages: about 80 MB of resident memory for the
  // language data, and 5 bytes a pixel; the address space is larger still.
  constexpr uint64_t kBase = uint64_t{512} << 20;
  constexpr uint64_t kPerPixel = 24;
  if (pixels <= 0) return kTesseractMemory;
  return std::min(kBase + kPerPixel * static_cast<uint64_t>(pixels), kTesseractMemory);
}

}  // namespace zimbrel::pipeline
