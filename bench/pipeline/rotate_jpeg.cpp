// rotateJPEG on a 300 DPI A4 page (2480 x 3508), each quarter-turn angle,
// and the skew measure every rendered page pays (and the straightened copy
// a skewed one pays): prints the median and the range of several runs.
#include <leptonica/allheaders.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/scratch.h"
#include "pipeline/orientation.h"

namespace {

// Times three image operations on one synthetic JPEG page and prints median, minimum and maximum
// in milliseconds. makePage draws the page once in memory, and main writes those bytes to a
// scratch file before timing calls that work on its path. Rotation is timed first, angle by angle,
// then the skew measure and the straightening share one loop. A call that reports an error ends
// the program with status 1.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
// Odd on purpose of the median: 9 / 2 is index 4, the fifth of nine sorted times, with four on
// either side.
constexpr int kRuns = 9;

// A page that compresses like a rendered text page: white, with lines of dark
// word-sized blocks between margins.
std::string makePage() {
  PIX* pix = pixCreate(kWidth, kHeight, 32);
  pixSetAll(pix);
  // The fixed seed makes successive runs draw the same page, so their times can be compared.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> wordLen(40, 220);
  std::uniform_int_distribution<int> grey(0, 90);
  for (int y = 250; y + 40 < kHeight - 250; y += 58) {
    // A block starts at x 2029 at the latest and is at most 220 wide, so it ends by 2249, inside
    // the 2480 pixel page.
    for (int x = 230; x < kWidth - 450;) {
      int w = wordLen(rng);
      BOX* box = boxCreate(x, y, w, 34);
      int g = grey(rng);
      // Leptonica keeps red, green and blue in the top three bytes of a 32-bit pixel: grey 90
      // (0x5A) becomes 0x5A5A5A00.
      pixSetInRectArbitrary(pix, box, static_cast<l_uint32>((g << 24) | (g << 16) | (g << 8)));
      boxDestroy(&box);
      x += w + 22;
    }
  }
  l_uint8* data = nullptr;
  size_t size = 0;
  pixWriteMemJpeg(&data, &size, pix, 85, 0);
  std::string bytes(reinterpret_cast<char*>(data), size);
  lept_free(data);
  pixDestroy(&pix);
  return bytes;
}

}  // namespace

int main() {
  zimbrel::testing::ScratchDir dir("rotate");
  const std::string path = dir.file("page.jpg");
  const std::string page = makePage();
  std::printf("rotateJPEG, %d x %d page, %zu KiB JPEG, %d runs per angle\n", kWidth, kHeight, page.size() / 1024,
              kRuns);
  for (int angle : {90, 180, 270}) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
      // The temporary stream is closed at the end of this statement, so the page is complete on
      // disk before the clock starts.
      std::ofstream(path, std::ios::binary | std::ios::trunc) << page;
      auto t0 = std::chrono::steady_clock::now();
      zimbrel::Error err = zimbrel::pipeline::rotateJPEG(path, angle);
      auto t1 = std::chrono::steady_clock::now();
      if (!err.ok()) {
        std::fprintf(stderr, "rotateJPEG failed: %s\n", err.describe().c_str());
        return 1;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("angle %3d: median %.1f ms (min %.1f, max %.1f); target under 150 ms\n", angle, ms[ms.size() / 2],
                ms.front(), ms.back());
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << page;
  std::vector<double> measure, level;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    const double skew = zimbrel::pipeline::measureSkew(path);
    auto t1 = std::chrono::steady_clock::now();
    zimbrel::Error err = zimbrel::pipeline::deskewJPEG(path, dir.file("level.jpg"), 2.6);
    auto t2 = std::chrono::steady_clock::now();
    if (!err.ok() || skew != 0) {
      std::fprintf(stderr, "straightening failed: %s (skew %.2f)\n", err.describe().c_str(), skew);
      return 1;
    }
    measure.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    level.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  for (auto* v : {&measure, &level}) std::sort(v->begin(), v->end());
  std::printf("measureSkew (straight page): median %.1f ms (min %.1f, max %.1f)\n", measure[kRuns / 2], measure.front(),
              measure.back());
  std::printf("deskewJPEG by 2.6 degrees: median %.1f ms (min %.1f, max %.1f)\n", level[kRuns / 2], level.front(),
              level.back());
  return 0;
}
