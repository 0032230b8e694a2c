// The digit review on pages that look like our users' documents: the sample
// invoices, forms and letters of tools/glyphs (Arabic in the three Noto
// families, both weights, three sizes; French pages beside them), damaged as
// a scan, stored as JPEG at 85, recognised by the real Tesseract exactly as a
// page task asks (word table included), then reviewed under each set of
// candidate rules. Prints per language set: the numbers on the pages, how
// many the engine's text holds right before the review and after it, wrong
// readings, and why the rest were missed; and the changes made on the French
// pages (which must stay 0), and on bilingual pages (French and Arabic on
// one row) the wrong readings, Latin words turned into digits among them.
//
// Usage: bench_digit_review_pages [work-folder] [-v]
// The work folder keeps the page images and Tesseract's outputs; a later run
// reuses an output whose image and language set are unchanged, so trying a
// rule costs seconds. Without it a temporary folder is used and removed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/review_rules.h"
#include "digit_bench.h"
#include "glyph_table_gen.h"
#include "sample_pages.h"

using namespace zimbrel;
using arabic_digits::GreyImage;
using arabic_digits::WordNote;
using arabic_digits::WordOutcome;
using digitbench::Config;
using digitbench::hasArabicIndicDigit;
using digitbench::kLangSets;
using digitbench::missCause;
using digitbench::numberValue;
using digitbench::parallel;
using digitbench::readableNumber;
using digitbench::tableWords;
using digitbench::TsvWord;
using digitbench::wordsAfter;
using digitbench::wordsOn;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultLangs = "fra+ara+eng";  // the settings' default
constexpr int kJpegQuality = 85;
constexpr int kDpi = 300;

// ---- Pages and recognition -------------------------------------------------

struct Page {
  glyphs::PageSpec spec;
  std::vector<glyphs::SampleWord> words;
  fs::path jpeg;
};

struct PageRecognition : digitbench::Recognition {
  std::size_t page = 0;
  std::string langs;
};

PageRecognition recognise(const Page& page, std::size_t index, const std::string& langs, const std::string& version,
                          const fs::path& dir) {
  PageRecognition r;
  static_cast<digitbench::Recognition&>(r) =
      digitbench::recognise(page.jpeg, dir / (page.spec.name + "." + langs), langs, kDpi, version);
  r.page = index;
  r.langs = langs;
  return r;
}

// ---- Scoring ---------------------------------------------------------------

struct Tally {
  int numbers = 0;   // Arabic-Indic numbers drawn
  int readable = 0;  // of them, two to ten digits one to nine
  int before = 0;    // right in the engine's text
  int after = 0;     // right after the review
  int fixed = 0;     // wrong before, right after
  int wrong = 0;     // replacements that do not give the drawn number
  int changes = 0;   // all replacements
  int latinChanges = 0;
  std::map<std::string, int> missed;  // readable numbers still wrong after, by cause
};

// Review times of one page under the program's rules, in milliseconds.
std::vector<double> reviewMs;

void score(const Page& page, const PageRecognition& rec, const GreyImage& image, const Config& config, Tally& t,
           bool verbose) {
  std::vector<WordNote> notes;
  const auto start = std::chrono::steady_clock::now();
  arabic_digits::ReviewResult result = arabic_digits::reviewPage(rec.text, rec.table, &image, config.rules, &notes);
  if (config.name == digitbench::kProgramName) {
    reviewMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const std::vector<TsvWord> words = tableWords(rec.table);
  if (notes.size() != words.size()) {
    // The table did not line up with the text: the review left the page.
    notes.assign(words.size(), WordNote{});
  }
  const std::vector<std::string> after = wordsAfter(words, notes);
  t.changes += static_cast<int>(result.changes.size());
  if (page.spec.latin()) {
    t.latinChanges += static_cast<int>(result.changes.size());
    return;
  }
  std::vector<bool> rightChange(words.size(), false);
  for (const glyphs::SampleWord& w : page.words) {
    if (!hasArabicIndicDigit(w.text)) continue;
    ++t.numbers;
    const bool readable = readableNumber(w.text);
    t.readable += readable ? 1 : 0;
    const std::string value = numberValue(w.text);
    const std::vector<std::size_t> on = wordsOn(w.box, words);
    bool rightBefore = false, rightAfter = false;
    for (std::size_t k : on) {
      rightBefore = rightBefore || numberValue(words[k].text) == value;
      if (numberValue(after[k]) == value) {
        rightAfter = true;
        rightChange[k] = true;
      }
    }
    t.before += rightBefore ? 1 : 0;
    t.after += rightAfter ? 1 : 0;
    t.fixed += (!rightBefore && rightAfter) ? 1 : 0;
    if (readable && !rightAfter) {
      const std::string cause = missCause(on, notes);
      ++t.missed[cause];
      if (verbose) {
        std::string seen;
        for (std::size_t k : on) seen += "[" + words[k].text + (words[k].arabicLine ? "]" : "]*");
        std::printf("    miss %-11s %-34s %-14s engine %-22s %s\n", rec.langs.c_str(), page.spec.name.c_str(),
                    w.text.c_str(), seen.c_str(), cause.c_str());
      }
    }
  }
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (notes[k].outcome == WordOutcome::replaced && !rightChange[k]) {
      ++t.wrong;
      std::string truth;
      for (const glyphs::SampleWord& w : page.words) {
        if (!wordsOn(w.box, {words[k]}).empty()) truth += "[" + w.text + "]";
      }
      std::printf("    WRONG (%s, %s) %s: %s -> %s, drawn %s\n", config.name.c_str(), rec.langs.c_str(),
                  page.spec.name.c_str(), words[k].text.c_str(), after[k].c_str(), truth.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!glyphs::facesInstalled(glyphs::kNotoDir)) {
    std::printf("fonts-noto-core is not installed\n");
    return 0;
  }
  bool verbose = false;
  fs::path dir;
  bool temporary = false;
  for (int k = 1; k < argc; ++k) {
    if (std::string(argv[k]) == "-v") {
      verbose = true;
    } else {
      dir = argv[k];
    }
  }
  if (dir.empty()) {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("zimbrel-digit-pages-" + std::to_string(rd()));
    temporary = true;
  }
  fs::create_directories(dir);
  const std::string tessVersion = digitbench::tesseractVersion();
  if (tessVersion.empty()) {
    std::printf("tesseract is not installed\n");
    return 0;
  }
  const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
  const auto start = std::chrono::steady_clock::now();

  // Draw and store the pages.
  std::vector<Page> pages;
  for (const glyphs::PageSpec& spec : glyphs::samplePageSpecs())
    pages.push_back({spec, {}, dir / (spec.name + ".jpg")});
  std::mutex failMu;
  std::string failure;
  parallel(pages.size(), threads, [&](std::size_t i) {
    Result<glyphs::SamplePage> drawn = glyphs::drawSamplePage(pages[i].spec, glyphs::kNotoDir);
    Error e = drawn.ok() ? glyphs::writeJpeg(drawn.value().image, pages[i].jpeg.string(), kJpegQuality) : drawn.error();
    std::lock_guard lock(failMu);
    if (!e.ok()) failure = e.describe();
    if (drawn.ok()) pages[i].words = std::move(drawn.value().words);
  });
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }

  // Recognise them: Arabic pages with both language sets, French pages with
  // the default one.
  std::vector<std::pair<std::size_t, std::string>> jobs;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!pages[i].spec.latin()) {
      for (const char* langs : kLangSets) jobs.emplace_back(i, langs);
    } else {
      jobs.emplace_back(i, kDefaultLangs);
    }
  }
  std::vector<PageRecognition> recs(jobs.size());
  parallel(jobs.size(), threads, [&](std::size_t j) {
    recs[j] = recognise(pages[jobs[j].first], jobs[j].first, jobs[j].second, tessVersion, dir);
  });
  int cached = 0;
  double tessSeconds = 0;
  for (const PageRecognition& r : recs) {
    if (!r.error.empty()) {
      std::fprintf(stderr, "%s\n", r.error.c_str());
      return 1;
    }
    cached += r.cached ? 1 : 0;
    tessSeconds += r.seconds;
  }
  const double recogniseWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Review every recognition under every rule set.
  arabic_digits::glyphRefs();
  const std::vector<Config> cfgs = digitbench::eachRuleConfigs();
  std::map<std::string, std::vector<Tally>> tallies;  // by language set, one per config
  std::vector<std::string> langOrder = {kLangSets[0], kLangSets[1]};
  for (const std::string& l : langOrder) tallies[l].assign(cfgs.size(), Tally{});
  std::map<std::string, std::vector<Tally>> bilingual;  // as tallies, for the bilingual pages
  for (const std::string& l : langOrder) bilingual[l].assign(cfgs.size(), Tally{});
  std::vector<Tally> latinByConfig(cfgs.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    Result<GreyImage> image = digitbench::decodeImage(pages[i].jpeg);
    if (!image.ok()) {
      std::fprintf(stderr, "%s\n", image.error().describe().c_str());
      return 1;
    }
    for (const PageRecognition& r : recs) {
      if (r.page != i) continue;
      for (std::size_t c = 0; c < cfgs.size(); ++c) {
        const bool detail = verbose && c + 1 == cfgs.size();
        Tally& t = pages[i].spec.arabic()      ? tallies[r.langs][c]
                   : pages[i].spec.bilingual() ? bilingual[r.langs][c]
                                               : latinByConfig[c];
        score(pages[i], r, image.value(), cfgs[c], t, detail);
      }
    }
  }

  int arabicPages = 0, latinPages = 0;
  for (const Page& p : pages) {
    arabicPages += p.spec.arabic() ? 1 : 0;
    latinPages += p.spec.latin() ? 1 : 0;
  }
  std::printf(
      "digit review on sample pages: %d Arabic pages (3 families x 2 weights x 3 sizes, %d times), %d French pages, "
      "%zu bilingual pages\n",
      arabicPages, arabicPages / 18, latinPages, pages.size() - static_cast<std::size_t>(arabicPages + latinPages));
  std::printf("  Tesseract: %zu runs (%d reused from %s), %.0f s of runs on %u workers, %.0f s wall\n", recs.size(),
              cached, dir.string().c_str(), tessSeconds, threads, recogniseWall);
  for (const std::string& l : langOrder) {
    const std::vector<Tally>& ts = tallies[l];
    std::printf("\nlanguages %s: %d numbers on the pages, %d of them readable (2-10 digits 1-9)\n", l.c_str(),
                ts[0].numbers, ts[0].readable);
    std::printf("  %-40s %7s %7s %7s %7s %7s\n", "rules", "before", "after", "fixed", "wrong", "fr chg");
    for (std::size_t c = 0; c < cfgs.size(); ++c) {
      std::printf("  %-40s %7d %7d %7d %7d %7d\n", cfgs[c].name.c_str(), ts[c].before, ts[c].after, ts[c].fixed,
                  ts[c].wrong, latinByConfig[c].latinChanges);
    }
    for (std::size_t c : {std::size_t{0}, cfgs.size() - 1}) {
      std::printf("  readable numbers still wrong after the review, by cause (%s):\n", cfgs[c].name.c_str());
      std::vector<std::pair<int, std::string>> causes;
      for (const auto& [cause, n] : ts[c].missed) causes.emplace_back(n, cause);
      std::sort(causes.rbegin(), causes.rend());
      for (const auto& [n, cause] : causes) std::printf("    %5d  %s\n", n, cause.c_str());
    }
  }
  std::printf("\nFrench pages with %s: changes made %d (program's rules; must be 0)\n", kDefaultLangs,
              latinByConfig.back().latinChanges);
  for (const std::string& l : langOrder) {
    const std::vector<Tally>& ts = bilingual[l];
    std::printf("\nbilingual pages (French and Arabic on one row), languages %s: %d Arabic-Indic numbers\n", l.c_str(),
                ts[0].numbers);
    std::printf("  %-40s %7s %7s %7s %7s\n", "rules", "before", "after", "fixed", "wrong");
    for (std::size_t c = 0; c < cfgs.size(); ++c) {
      std::printf("  %-40s %7d %7d %7d %7d\n", cfgs[c].name.c_str(), ts[c].before, ts[c].after, ts[c].fixed,
                  ts[c].wrong);
    }
  }
  std::sort(reviewMs.begin(), reviewMs.end());
  std::printf("review of one page (program's rules, with notes): median %.1f ms, slowest %.1f ms over %zu pages\n",
              reviewMs[reviewMs.size() / 2], reviewMs.back(), reviewMs.size());
  std::printf("total %.0f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (temporary) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return 0;
}
