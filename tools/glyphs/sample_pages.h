// Sample document pages for the digit review's benchmark: invoice-, form- and
// letter-like pages in Arabic (labels before and after numbers, colons, table
// cells, amounts with separators, dates, phone numbers, Latin words among the
// Arabic) and in French, drawn from Debian's Noto fonts at 300 dpi and damaged
// as a scanner would (blur, noise, a slight skew). Every drawn word keeps its
// text and where it landed, so a reading can be checked against the truth.
// Deterministic: the same page comes out byte for byte on every run.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "word_render.h"

namespace zimbrel::glyphs {

enum class PageKind { invoice, form, letter, latinInvoice, latinLetter, bilingual };

struct PageSpec {
  std::string name;  // such as "invoice-NotoNaskhArabic-Bold-50"
  PageKind kind = PageKind::invoice;
  std::string family;      // Arabic family, such as "NotoKufiArabic"; Latin pages: "NotoSans" or "NotoSerif"
  std::string weight;      // "Regular" or "Bold"
  int emPixels = 50;       // 50 pixels per em at 300 dpi is 12 pt
  int blurRadius = 0;      // box blur, 0 or 1
  int noise = 0;           // uniform noise amplitude in grey levels
  double skewDegrees = 0;  // turn of the whole page
  unsigned seed = 0;       // numbers on the page

  bool arabic() const { return kind == PageKind::invoice || kind == PageKind::form || kind == PageKind::letter; }
  bool latin() const { return kind == PageKind::latinInvoice || kind == PageKind::latinLetter; }
  // French on the left half of each row, Arabic on the right half, as the
  // bilingual forms of Maghreb administrations are laid out.
  bool bilingual() const { return kind == PageKind::bilingual; }
};

// One word as drawn: its text (logical order) and its ink box on the damaged
// page. `line` counts the page's lines from 0.
struct SampleWord {
  std::string text;
  Box box;
  int line = 0;
};

struct SamplePage {
  PageSpec spec;
  GreyImage image;  // A4 at 300 dpi, damaged; the caller stores it as JPEG
  std::vector<SampleWord> words;
};

// The benchmark's pages: Arabic pages in the three families, both weights and
// three sizes (eight times, with other numbers), then French pages, then
// bilingual pages in the three families, both weights and three sizes.
std::vector<PageSpec> samplePageSpecs();

// Draws one page with the faces under `fontDir` (Debian's Noto folder).
Result<SamplePage> drawSamplePage(const PageSpec& spec, const std::string& fontDir);

}  // namespace zimbrel::glyphs
