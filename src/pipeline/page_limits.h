// What one page may take: the memory ceilings and time of its tool runs,
// and the most text kept of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zimbrel::pipeline {

// The memory ceilings of the tool runs of one page. The rendered page stays
// under kMaxPagePixels, which these hold with room to spare.
inline constexpr uint64_t kRenderMemory = uint64_t{1} << 30;
inline constexpr uint64_t kTextMemory = uint64_t{1} << 30;
// pdftotext on one page or a chunk of pages: a page's text needs a few
// megabytes, and a chunk's pages are printed one after the other; a text
// bomb reaches the ceiling the sooner.
inline constexpr uint64_t kPageTextMemory = uint64_t{256} << 20;
inline constexpr uint64_t kTesseractMemory = uint64_t{2} << 30;
// The time one page may take: 10 minutes at 200 DPI, more at a finer one.
std::chrono::milliseconds pageTimeLimit(int64_t dpi);

// The most text kept of one page, from pdftotext or from Tesseract: a page
// whose own text is longer is rendered and recognised instead, and a
// recognised text that is longer counts as empty.
inline constexpr std::size_t kMaxPageTextBytes = std::size_t{4} << 20;

// The memory ceiling of a Tesseract run on an image of `pixels` pixels
// (0: unknown): a base for the language data, and the page's own share, up
// to kTesseractMemory.
uint64_t tesseractMemory(int64_t pixels);

}  // namespace zimbrel::pipeline
