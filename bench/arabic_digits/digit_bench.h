// What the digit review's page benchmarks share: Tesseract run as a page task
// runs it, its outputs kept in a work folder, the word table read as the
// review counts it, drawn words matched to table words, the causes of a miss
// named, and the sets of candidate rules each benchmark reviews under.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/review_rules.h"
#include "base/error.h"
#include "word_render.h"

namespace zimbrel::digitbench {

namespace fs = std::filesystem;

// FNV-1a of the bytes, 16 hex digits.
std::string fnv(const std::string& data);
void writeAll(const fs::path& p, const std::string& data);

// Runs `work` on items 0..n-1 with `threads` workers.
template <typename F>
void parallel(std::size_t n, unsigned threads, F work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < n; i = next++) work(i);
    });
  }
  for (std::thread& t : pool) t.join();
}

// The first line of `tesseract --version`, or empty when it does not run.
std::string tesseractVersion();

struct Recognition {
  std::string text;
  std::string table;
  double seconds = 0;
  bool cached = false;
  std::string error;
};

// Tesseract as a page task runs it: language set, tessdata, page segmentation
// 3, the page's dpi, the word table, the text output (the PDF output does not
// change what is recognised and is left out). Outputs go to `base` + ".txt"
// and ".tsv"; they are reused when `base` + ".key" says the same image bytes,
// language set and Tesseract version made them.
Recognition recognise(const fs::path& image, const fs::path& base, const std::string& langs, int dpi,
                      const std::string& version);

Result<arabic_digits::GreyImage> decodeImage(const fs::path& p);

// ---- Scoring ---------------------------------------------------------------

struct TsvWord {
  glyphs::Box box;
  std::string text;
  std::string line;         // block:paragraph:line
  bool arabicLine = false;  // its line holds Arabic letters
};

// The table's words as the review counts them (level 5, non-empty after
// format characters and white space are removed), in table order.
std::vector<TsvWord> tableWords(const std::string& table);

// The number a word stands for: surrounding marks dropped, digits ASCII.
std::string numberValue(std::string_view word);
bool hasArabicIndicDigit(std::string_view word);
// A number the matcher can read at all: two to ten digits from one to nine.
bool readableNumber(std::string_view word);

// Table words standing on a drawn word: more than half of the table word's
// box lies inside the drawn word's box (grown by a few pixels).
std::vector<std::size_t> wordsOn(const glyphs::Box& truth, const std::vector<TsvWord>& words);
// True when the boxes share a pixel.
bool overlap(const glyphs::Box& a, const glyphs::Box& b);

// The words after the review: each replaced part put in place.
std::vector<std::string> wordsAfter(const std::vector<TsvWord>& words,
                                    const std::vector<arabic_digits::WordNote>& notes);

const char* refusalName(arabic_digits::Refusal r);
const char* outcomeName(arabic_digits::WordOutcome o);
// Why a drawn number the table words `on` stand on was missed.
std::string missCause(const std::vector<std::size_t>& on, const std::vector<arabic_digits::WordNote>& notes);

// The language sets of the settings that hold Arabic: each page is read
// with both, as users pick one or the other.
inline constexpr const char* kLangSets[] = {"ara+fra", "fra+ara+eng"};

struct Config {
  std::string name;
  arabic_digits::ReviewRules rules;
};
inline constexpr const char* kSpecifiedName = "specified rules";
inline constexpr const char* kProgramName = "program's rules";

// The specified rules, each wider rule alone on top of them, all of them,
// all but one, and the rules the program runs (last).
std::vector<Config> eachRuleConfigs();
// The specified rules and the program's.
std::vector<Config> programConfigs();

}  // namespace zimbrel::digitbench
