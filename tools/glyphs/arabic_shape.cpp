// A small Arabic shaper for drawing test pages: enough for plain words of the
// basic letters, without marks or rarer ligatures.
#include <algorithm>

#include "word_render.h"

namespace zimbrel::glyphs {
namespace {

struct Forms {
  uint32_t isolated = 0;  // then final, initial, medial
  int count = 0;          // 2: joins only to the letter before it; 4: both sides
};

// Presentation forms of U+0621 to U+064A, in the order the Unicode block
// lists them.
Forms formsOf(uint32_t c) {
  static const int kCounts[] = {
      1, 2, 2, 2, 2, 4, 2, 4, 2, 4, 4, 4, 4, 4, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4,  // U+0621..U+063A
      0, 0, 0, 0, 0, 0,                                                              // U+063B..U+0640
      4, 4, 4, 4, 4, 4, 4, 2, 2, 4,                                                  // U+0641..U+064A
  };
  if (c < 0x0621 || c > 0x064A) return {};
  uint32_t base = 0xFE80;
  for (uint32_t k = 0x0621; k < c; ++k) base += kCounts[k - 0x0621];
  return {base, kCounts[c - 0x0621]};
}

bool isLetter(uint32_t c) { return formsOf(c).count > 0; }

uint32_t lamAlef(uint32_t alef) {
  switch (alef) {
    case 0x0622:
      return 0xFEF5;
    case 0x0623:
      return 0xFEF7;
    case 0x0625:
      return 0xFEF9;
    case 0x0627:
      return 0xFEFB;
    default:
      return 0;
  }
}

}  // namespace

std::vector<uint32_t> shapeArabic(const std::vector<uint32_t>& logical) {
  std::vector<uint32_t> shaped;  // logical order
  bool previousJoins = false;    // the letter before can join to this one
  for (std::size_t k = 0; k < logical.size(); ++k) {
    const uint32_t c = logical[k];
    if (!isLetter(c)) {
      shaped.push_back(c);
      previousJoins = false;
      continue;
    }
    const bool joinsBefore = previousJoins && formsOf(c).count >= 2;
    if (c == 0x0644 && k + 1 < logical.size() && lamAlef(logical[k + 1]) != 0) {
      shaped.push_back(lamAlef(logical[k + 1]) + (joinsBefore ? 1 : 0));
      ++k;
      previousJoins = false;  // alef never joins to what follows
      continue;
    }
    const Forms f = formsOf(c);
    const bool joinsAfter = f.count == 4 && k + 1 < logical.size() && formsOf(logical[k + 1]).count >= 2;
    int form = 0;  // isolated
    if (joinsBefore && joinsAfter)
      form = 3;
    else if (joinsAfter)
      form = 2;
    else if (joinsBefore)
      form = 1;
    shaped.push_back(f.isolated + static_cast<uint32_t>(f.count == 1 ? 0 : form));
    previousJoins = f.count == 4;
  }
  // Letters run right to left; keep runs of other characters (digits) in order.
  std::vector<uint32_t> visual;
  std::size_t k = shaped.size();
  while (k > 0) {
    std::size_t end = k;
    const bool arabic = shaped[k - 1] >= 0xFE70;
    while (k > 0 && (shaped[k - 1] >= 0xFE70) == arabic) --k;
    if (arabic) {
      for (std::size_t i = end; i > k; --i) visual.push_back(shaped[i - 1]);
    } else {
      visual.insert(visual.end(), shaped.begin() + static_cast<std::ptrdiff_t>(k),
                    shaped.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  return visual;
}

}  // namespace zimbrel::glyphs
