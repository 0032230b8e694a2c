// Time of rewriteArabicDigits on a full A4 page at 300 dpi with 80 number
// candidates, every one of them read at all three thresholds: the most work
// the pass can do on one page. Target: under 50 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "arabic_digits/arabic_digits.h"
#include "glyph_table_gen.h"
#include "word_render.h"

using namespace zimbrel;

namespace {

// Filler words for the three places of a line that hold no number. The index (line + k) % 8 below
// must keep to this count of eight.
const char* const kArabicWords[] = {"المبلغ", "دينار", "الفاتورة", "بتاريخ", "رقم", "درهم", "السعر", "صفحة"};

// Expects ASCII digits only: the distance from '0' is added to U+0660, so "17" gives U+0661
// U+0667. A letter or sign would land on some unrelated code point.
std::string arabicIndic(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += glyphs::utf8(0x0660 + static_cast<uint32_t>(c - '0'));
  return out;
}

// The three inputs of one review call, which must agree: text and table hold the same words in the
// same order, and each table box lies on that word's ink in the image.
struct Page {
  arabic_digits::GreyImage image;
  std::string text;
  std::string table;
  int candidates = 0;
};

// A level 5 row of twelve tab-separated columns, the text last. The ink box grows by two pixels on
// each side, so ink from x 100 to 150 gives left 98 and width 54.
std::string tableLine(int line, int word, const glyphs::Box& ink, const std::string& text) {
  const int pad = 2;
  return "5\t1\t1\t1\t" + std::to_string(line) + "\t" + std::to_string(word) + "\t" + std::to_string(ink.x0 - pad) +
         "\t" + std::to_string(ink.y0 - pad) + "\t" + std::to_string(ink.x1 - ink.x0 + 2 * pad) + "\t" +
         std::to_string(ink.y1 - ink.y0 + 2 * pad) + "\t90.0\t" + text + "\n";
}

// Draws the true numbers into the image but writes misread ones into text and table, so the review
// has something to replace. Forty lines with numbers in the second and fourth place give the 80
// candidates.
Page makePage(const glyphs::FontFace& face) {
  Page page;
  glyphs::PageCanvas canvas(2480, 3508);
  // A fixed seed, so repeated runs time the same page.
  std::mt19937 rng(7);
  // Digits the reading separates in this face (no ٣, ٥ or touching pairs),
  // so every candidate costs three full readings.
  const std::string digits = "124679";
  std::uniform_int_distribution<std::size_t> pick(0, digits.size() - 1);
  std::uniform_int_distribution<int> length(3, 7);
  page.table = "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";
  for (int line = 1; line <= 40; ++line) {
    std::vector<std::string> words;
    std::vector<std::string> ocr;
    for (int k = 0; k < 5; ++k) {
      if (k == 1 || k == 3) {
        std::string n;
        for (int i = length(rng); i > 0; --i) n += digits[pick(rng)];
        words.push_back(arabicIndic(n));
        std::string misread = n;
        // The misread number always differs from the drawn one and keeps its length: 146 becomes
        // 746, and 246 becomes 146.
        misread[0] = misread[0] == '1' ? '7' : '1';  // what the engine wrote
        ocr.push_back(misread);
      } else {
        words.push_back(kArabicWords[(line + k) % 8]);
        ocr.push_back(words.back());
      }
    }
    auto drawn = glyphs::drawArabicLine(canvas, face, 50, words, 2300, 120 + line * 82, 18);
    if (!drawn.ok()) {
      std::fprintf(stderr, "%s\n", drawn.error().describe().c_str());
      std::exit(1);
    }
    // Box k belongs to word k. The last word of a line ends in a newline and the others in a
    // space, which keeps the text's lines in step with the table's line numbers.
    for (std::size_t k = 0; k < words.size(); ++k) {
      page.table += tableLine(line, static_cast<int>(k + 1), drawn.value()[k].ink, ocr[k]);
      page.text += ocr[k] + (k + 1 < words.size() ? " " : "\n");
    }
    page.candidates += 2;
  }
  page.image = canvas.image();
  return page;
}

}  // namespace

int main() {
  if (!glyphs::facesInstalled(glyphs::kNotoDir)) {
    std::printf("fonts-noto-core is not installed\n");
    return 0;
  }
  auto face = glyphs::FontFace::open(glyphs::facePath(glyphs::kNotoDir, "NotoNaskhArabic", "Regular"));
  Page page = makePage(face.value());
  // Called ahead of the timed loop, so that preparing the references does not count in the first
  // run.
  arabic_digits::glyphRefs();  // parsed at start-up in the program too

  const int kRuns = 30;
  std::vector<double> ms;
  std::size_t changes = 0;
  for (int r = 0; r < kRuns; ++r) {
    auto start = std::chrono::steady_clock::now();
    arabic_digits::ReviewResult result = arabic_digits::rewriteArabicDigits(page.text, page.table, &page.image);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    changes = result.changes.size();
  }
  // The median, minimum and maximum below are read by position and need sorted times. With 30 runs
  // the median is entry 15, the upper of the two middle ones.
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf("review pass, %dx%d page, %d candidates, %zu replaced\n", page.image.width, page.image.height,
              page.candidates, changes);
  std::printf("  %d runs: mean %.2f ms, median %.2f ms, min %.2f ms, max %.2f ms (target < 50 ms)\n", kRuns,
              sum / kRuns, ms[kRuns / 2], ms.front(), ms.back());
  return 0;
}
