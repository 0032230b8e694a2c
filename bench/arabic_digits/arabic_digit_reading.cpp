// How well suggestRegion reads number words as a scan gives them: words drawn
// from the three Noto Arabic families at several sizes, blurred, noised and
// JPEG-compressed, each with its truth. Prints how many readings were
// proposed, how many were right and how many wrong (the figure that must stay
// at zero). Words that hold a zero, Latin digits or a separator must give no
// reading at all; a reading of one of them counts as wrong.
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "arabic_digits/arabic_digits.h"
#include "glyph_table_gen.h"
#include "word_render.h"

using namespace zimbrel;
using arabic_digits::GreyImage;

namespace {

struct Damage {
  const char* name;
  int blur;
  int noise;
  int jpegQuality;  // 0: none
};

constexpr Damage kDamages[] = {
    {"clean", 0, 0, 0},
    {"jpeg85", 0, 0, 85},
    {"noise12+jpeg85", 0, 12, 85},
    {"blur1+jpeg85", 1, 0, 85},
    {"blur1+noise12+jpeg85", 1, 12, 85},
    {"noise25+jpeg60", 0, 25, 60},
};
constexpr int kSizes[] = {30, 38, 46, 54, 64, 76};

struct Tally {
  int words = 0;
  int proposed = 0;
  int right = 0;
  int wrong = 0;
};

void print(const char* label, const Tally& t) {
  std::printf("  %-28s words %4d  proposed %4d  right %4d  wrong %d\n", label, t.words, t.proposed, t.right, t.wrong);
}

// A number word and, when it is one the review may read, its truth.
struct Word {
  std::string text;
  bool readable;
};

Word randomWord(std::mt19937& rng) {
  std::uniform_int_distribution<int> length(2, 8);
  std::uniform_int_distribution<int> digit(1, 9);
  std::uniform_int_distribution<int> kind(0, 9);
  std::string text;
  const int n = length(rng);
  const int k = kind(rng);
  for (int i = 0; i < n; ++i) {
    if (k == 7) {
      text += static_cast<char>('0' + digit(rng));  // Latin digits
    } else if (k == 8 && i == n / 2) {
      text += glyphs::utf8(0x0660);  // an Arabic-Indic zero
    } else if (k == 9 && i == n / 2) {
      text += glyphs::utf8(i % 2 ? 0x066B : 0x066C);  // a separator
      text += glyphs::utf8(0x0660 + static_cast<uint32_t>(digit(rng)));
    } else {
      text += glyphs::utf8(0x0660 + static_cast<uint32_t>(digit(rng)));
    }
  }
  return {text, k < 7};
}

}  // namespace

int main() {
  if (!glyphs::facesInstalled(glyphs::kNotoDir)) {
    std::printf("fonts-noto-core is not installed\n");
    return 0;
  }
  std::map<std::string, glyphs::FontFace> faces;
  for (const char* family : glyphs::kFamilies) {
    for (const char* weight : {"Bold", "Regular"}) {
      faces.emplace(std::string(family) + "-" + weight,
                    glyphs::FontFace::open(glyphs::facePath(glyphs::kNotoDir, family, weight)).value());
    }
  }
  std::mt19937 rng(20240611);
  Tally total;
  std::map<std::string, Tally> byDamage, byFamily, bySize;
  double readMs = 0;
  int reads = 0;
  const int kWords = 360;
  for (int w = 0; w < kWords; ++w) {
    const Word word = randomWord(rng);
    const char* family = glyphs::kFamilies[w % 3];
    const char* weight = (w / 3) % 2 ? "Regular" : "Bold";
    const int em = kSizes[(w / 6) % 6];
    auto drawn = glyphs::drawWord(faces.at(std::string(family) + "-" + weight), em, glyphs::codePoints(word.text), 12,
                                  1 + w % 4);
    if (!drawn.ok()) continue;
    const glyphs::Box& b = drawn.value().box;
    for (const Damage& d : kDamages) {
      GreyImage img = glyphs::blurred(drawn.value().image, d.blur);
      if (d.noise > 0) glyphs::addNoise(img, d.noise, static_cast<uint32_t>(w * 31 + d.noise));
      if (d.jpegQuality > 0) img = glyphs::jpegRoundTrip(img, d.jpegQuality).value();
      auto start = std::chrono::steady_clock::now();
      auto reading = arabic_digits::suggestRegion(img, b.x0, b.y0, b.x1, b.y1);
      readMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      ++reads;
      const bool right = reading && word.readable && *reading == word.text;
      const bool wrong = reading && !right;
      if (wrong) {
        std::printf("WRONG: %s %s %d %s: %s read as %s\n", family, weight, em, d.name, word.text.c_str(),
                    reading->c_str());
      }
      for (Tally* t : {&total, &byDamage[d.name], &byFamily[family], &bySize["em " + std::to_string(em)]}) {
        ++t->words;
        t->proposed += reading ? 1 : 0;
        t->right += right ? 1 : 0;
        t->wrong += wrong ? 1 : 0;
      }
    }
  }
  int readable = 0;
  std::mt19937 again(20240611);
  for (int w = 0; w < kWords; ++w) readable += randomWord(again).readable ? 1 : 0;
  std::printf("digit reading: %d words (%d readable, %d that must be refused) x %zu kinds of damage\n", kWords,
              readable, kWords - readable, std::size(kDamages));
  print("all", total);
  std::printf("by damage:\n");
  for (const Damage& d : kDamages) print(d.name, byDamage[d.name]);
  std::printf("by family:\n");
  for (const auto& [name, t] : byFamily) print(name.c_str(), t);
  std::printf("by size (pixels per em):\n");
  for (int em : kSizes) print(("em " + std::to_string(em)).c_str(), bySize["em " + std::to_string(em)]);
  std::printf("suggestRegion: %.3f ms per word on average\n", readMs / reads);
  return 0;
}
