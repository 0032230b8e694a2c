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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <leptonica/allheaders.h>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/review_rules.h"
#include "base/text.h"
#include "common/scratch.h"
#include "glyph_table_gen.h"
#include "platform/platform.h"
#include "sample_pages.h"

using namespace zimbrel;
using arabic_digits::GreyImage;
using arabic_digits::Refusal;
using arabic_digits::ReviewRules;
using arabic_digits::WordNote;
using arabic_digits::WordOutcome;
using platform::RunOptions;
using platform::runProcess;
using platform::RunResult;
namespace fs = std::filesystem;

namespace {

constexpr const char* kArabicLangSets[] = {"ara+fra", "fra+ara+eng"};
constexpr const char* kDefaultLangs = "fra+ara+eng";  // the settings' default
constexpr int kJpegQuality = 85;
constexpr int kDpi = 300;

using zimbrel::testing::readBytes;

void writeAll(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

std::string fnv(const std::string& data) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// ---- Pages and recognition -------------------------------------------------

struct Page {
  glyphs::PageSpec spec;
  std::vector<glyphs::SampleWord> words;
  fs::path jpeg;
};

struct Recognition {
  std::size_t page = 0;
  std::string langs;
  std::string text;
  std::string table;
  double seconds = 0;
  bool cached = false;
  std::string error;
};

std::string tessdataDir() {
  if (const char* env = std::getenv("ZEROVO_TESSDATA")) return env;
  for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"}) {
    if (fs::is_directory(dir)) return dir;
  }
  return "";
}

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

// Tesseract as a page task runs it: language set, tessdata, page
// segmentation 3, the page's dpi, the word table, the text output (the PDF
// output does not change what is recognised and is left out).
Recognition recognise(const Page& page, std::size_t index, const std::string& langs, const std::string& version,
                      const fs::path& dir) {
  Recognition r;
  r.page = index;
  r.langs = langs;
  const fs::path base = dir / (page.spec.name + "." + langs);
  const std::string key = fnv(readBytes(page.jpeg)) + " " + langs + " " + version;
  if (fs::exists(base.string() + ".key") && readBytes(base.string() + ".key") == key) {
    r.text = readBytes(base.string() + ".txt");
    r.table = readBytes(base.string() + ".tsv");
    r.cached = true;
    return r;
  }
  std::vector<std::string> args = {"tesseract", page.jpeg.string(), base.string(), "-l", langs};
  const std::string tessdata = tessdataDir();
  if (!tessdata.empty()) args.insert(args.end(), {"--tessdata-dir", tessdata});
  args.insert(args.end(), {"--psm", "3", "--dpi", std::to_string(kDpi), "-c", "tessedit_create_tsv=1", "txt"});
  RunOptions options;
  options.extraEnv = {"OMP_THREAD_LIMIT=1"};
  const auto start = std::chrono::steady_clock::now();
  RunResult run = runProcess(args, options, std::stop_token{});
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!run.started || run.exitCode != 0) {
    r.error = "tesseract failed on " + page.spec.name + ": " + run.startError + run.out;
    return r;
  }
  r.text = readBytes(base.string() + ".txt");
  r.table = readBytes(base.string() + ".tsv");
  writeAll(base.string() + ".key", key);
  return r;
}

Result<GreyImage> decodeJpeg(const fs::path& p) {
  std::unique_ptr<Pix, void (*)(Pix*)> pix(pixRead(p.string().c_str()), [](Pix* x) { pixDestroy(&x); });
  if (!pix) return Error::fail(ErrorCode::kOther, "cannot read " + p.string());
  return arabic_digits::greyFromPix(pix.get());
}

// ---- Scoring ---------------------------------------------------------------

struct TsvWord {
  glyphs::Box box;
  std::string text;
  std::string line;         // block:paragraph:line
  bool arabicLine = false;  // its line holds Arabic letters
};

// The table's words as the review counts them (level 5, non-empty after
// format characters and white space are removed), in table order.
std::vector<TsvWord> tableWords(const std::string& table) {
  std::vector<TsvWord> out;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f;
    std::size_t at = 0;
    while (f.size() < 11) {
      std::size_t tab = line.find('\t', at);
      if (tab == std::string::npos) break;
      f.push_back(line.substr(at, tab - at));
      at = tab + 1;
    }
    if (f.size() != 11 || f[0] != "5") continue;
    std::string plain = arabic_digits::plainNumbers(line.substr(at));
    std::string word(trimWhiteSpace(plain));
    if (word.empty()) continue;
    const int x = std::atoi(f[6].c_str()), y = std::atoi(f[7].c_str());
    out.push_back(
        {{x, y, x + std::atoi(f[8].c_str()), y + std::atoi(f[9].c_str())}, word, f[2] + ":" + f[3] + ":" + f[4]});
  }
  for (TsvWord& w : out) {
    for (const TsvWord& o : out)
      w.arabicLine = w.arabicLine || (o.line == w.line && arabic_digits::hasArabicLetter(o.text));
  }
  return out;
}

// The number a word stands for: surrounding marks dropped, digits ASCII.
std::string numberValue(std::string_view word) {
  auto mark = [](char c) { return c == '(' || c == ')' || c == ':' || c == '.' || c == ','; };
  while (!word.empty() && mark(word.front())) word.remove_prefix(1);
  while (!word.empty() && mark(word.back())) word.remove_suffix(1);
  return arabic_digits::normalNumber(word);
}

bool hasArabicIndicDigit(const std::string& word) {
  for (uint32_t c : glyphs::codePoints(word)) {
    if (c >= 0x0660 && c <= 0x0669) return true;
  }
  return false;
}

// A number the matcher can read at all: two to ten digits from one to nine.
bool readableNumber(const std::string& word) {
  std::string v = numberValue(word);
  return v.size() >= 2 && v.size() <= 10 && v.find_first_not_of("123456789") == std::string::npos;
}

int64_t area(const glyphs::Box& b) { return int64_t{std::max(0, b.x1 - b.x0)} * std::max(0, b.y1 - b.y0); }

// Table words standing on a drawn word: more than half of the table word's
// box lies inside the drawn word's box (grown by a few pixels).
std::vector<std::size_t> wordsOn(const glyphs::Box& truth, const std::vector<TsvWord>& words) {
  const glyphs::Box t{truth.x0 - 4, truth.y0 - 4, truth.x1 + 4, truth.y1 + 4};
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const glyphs::Box& b = words[k].box;
    const glyphs::Box in{std::max(t.x0, b.x0), std::max(t.y0, b.y0), std::min(t.x1, b.x1), std::min(t.y1, b.y1)};
    if (2 * area(in) > area(b)) out.push_back(k);
  }
  return out;
}

const char* refusalName(Refusal r) {
  switch (r) {
    case Refusal::none:
      return "none";
    case Refusal::box:
      return "matcher: box size";
    case Refusal::speck:
      return "matcher: speck or low mark";
    case Refusal::tooWide:
      return "matcher: touching digits";
    case Refusal::notDigit:
      return "matcher: zero, Latin digit or separator";
    case Refusal::weak:
      return "matcher: best score above 0.175";
    case Refusal::close:
      return "matcher: gap below 0.095";
    case Refusal::closeTwoThree:
      return "matcher: gap below 0.095, 2 against 3";
    case Refusal::closeFiveZero:
      return "matcher: gap below 0.095, 5 against Latin 0";
    case Refusal::tooFew:
      return "matcher: fewer than two digits";
    case Refusal::tooMany:
      return "matcher: more than ten digits";
    case Refusal::disagree:
      return "matcher: thresholds disagree";
    case Refusal::inkBeside:
      return "matcher: ink right beside the box";
    case Refusal::separator:
      return "matcher: / or - not found between the digits";
    case Refusal::parentheses:
      return "matcher: no parentheses where the text has them";
  }
  return "?";
}

const char* outcomeName(WordOutcome o) {
  switch (o) {
    case WordOutcome::notCandidate:
      return "not a candidate";
    case WordOutcome::overCap:
      return "past the 80 examined";
    case WordOutcome::separator:
      return "separator in the word";
    case WordOutcome::badBox:
      return "box out of bounds";
    case WordOutcome::refused:
      return "refused";
    case WordOutcome::sameNumber:
      return "matcher read the engine's wrong number";
    case WordOutcome::replaced:
      return "replaced by a wrong reading";
    case WordOutcome::splitNumber:
      return "a part of a number the engine cut in two";
    case WordOutcome::digitCount:
      return "reading with another count of digits";
  }
  return "?";
}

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

struct Config {
  std::string name;
  ReviewRules rules;
};

// The causes of a readable number missed after the review.
std::string missCause(const std::vector<std::size_t>& on, const std::vector<WordNote>& notes) {
  if (on.empty()) return "engine gave no word on it";
  if (on.size() > 1) return "engine split it into several words";
  const WordNote& n = notes[on.front()];
  if (n.outcome == WordOutcome::refused) return refusalName(n.refusal);
  return outcomeName(n.outcome);
}

// Review times of one page under the program's rules, in milliseconds.
std::vector<double> reviewMs;

void score(const Page& page, const Recognition& rec, const GreyImage& image, const Config& config, Tally& t,
           bool verbose) {
  std::vector<WordNote> notes;
  const auto start = std::chrono::steady_clock::now();
  arabic_digits::ReviewResult result = arabic_digits::reviewPage(rec.text, rec.table, &image, config.rules, &notes);
  if (config.name == "program's rules") {
    reviewMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const std::vector<TsvWord> words = tableWords(rec.table);
  if (notes.size() != words.size()) {
    // The table did not line up with the text: the review left the page.
    notes.assign(words.size(), WordNote{});
  }
  std::vector<std::string> after(words.size());
  for (std::size_t k = 0; k < words.size(); ++k) {
    after[k] = words[k].text;
    if (notes[k].outcome == WordOutcome::replaced) {
      after[k].replace(after[k].find(notes[k].replacedPart), notes[k].replacedPart.size(), notes[k].reading);
    }
  }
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

// The specified rules, each wider rule alone on top of them, all of them,
// all but one, and the rules the program runs.
std::vector<Config> configs() {
  struct Rule {
    const char* name;
    bool ReviewRules::*flag;
  };
  const Rule rules[] = {
      {"label on either side", &ReviewRules::labelEitherSide},
      {"punctuation set aside", &ReviewRules::punctuationAside},
      {"look-alike letters on Arabic lines", &ReviewRules::lookAlikeLetters},
      {"grown label list", &ReviewRules::moreLabels},
      {"closer look 2/3, 5/0", &ReviewRules::closerLook},
      {"no ink beside the box", &ReviewRules::wholeWord},
      {"5 beside Arabic-Indic digits", &ReviewRules::fiveBesideDigits},
      {"look-alike on Arabic rows", &ReviewRules::lookAlikeRows},
      {"Arabic letters mixed with Latin", &ReviewRules::mixedLookAlikes},
      {"more look-alike signs", &ReviewRules::moreLookAlikeSigns},
      {"teeth of 2 and 3 counted", &ReviewRules::countTeeth},
      {"no digit beside the box", &ReviewRules::digitGap},
      {"same count of digits", &ReviewRules::sameDigitCount},
      {"no fewer digits than the engine's", &ReviewRules::fewerDigits},
      {"confident Latin words on Latin lines", &ReviewRules::confidentLatin},
      {"one digit by a label or month", &ReviewRules::singleDigits},
      {"/ and - inside numbers", &ReviewRules::separatorsInside},
      {"look-alike beside Arabic-Indic digits", &ReviewRules::lookAlikeBesideDigits},
      {"Arabic-Indic zeros read", &ReviewRules::zeroDots},
      {"references of six faces", &ReviewRules::moreFaces},
      {"numbers in digits beside a part", &ReviewRules::splitDigits},
  };
  std::vector<Config> out;
  out.push_back({"specified rules", arabic_digits::kSpecifiedRules});
  for (const Rule& r : rules) {
    ReviewRules one = arabic_digits::kSpecifiedRules;
    one.*r.flag = true;
    out.push_back({std::string("+ ") + r.name, one});
  }
  ReviewRules all = arabic_digits::kSpecifiedRules;
  for (const Rule& r : rules) all.*r.flag = true;
  out.push_back({"all wider rules", all});
  for (const Rule& r : rules) {
    ReviewRules but = all;
    but.*r.flag = false;
    out.push_back({std::string("all but ") + r.name, but});
  }
  out.push_back({"program's rules", arabic_digits::kReviewRules});
  return out;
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
  RunResult version = runProcess({"tesseract", "--version"}, RunOptions{}, std::stop_token{});
  if (!version.started || version.exitCode != 0) {
    std::printf("tesseract is not installed\n");
    return 0;
  }
  const std::string tessVersion = version.out.substr(0, version.out.find('\n'));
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
      for (const char* langs : kArabicLangSets) jobs.emplace_back(i, langs);
    } else {
      jobs.emplace_back(i, kDefaultLangs);
    }
  }
  std::vector<Recognition> recs(jobs.size());
  parallel(jobs.size(), threads, [&](std::size_t j) {
    recs[j] = recognise(pages[jobs[j].first], jobs[j].first, jobs[j].second, tessVersion, dir);
  });
  int cached = 0;
  double tessSeconds = 0;
  for (const Recognition& r : recs) {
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
  const std::vector<Config> cfgs = configs();
  std::map<std::string, std::vector<Tally>> tallies;  // by language set, one per config
  std::vector<std::string> langOrder = {kArabicLangSets[0], kArabicLangSets[1]};
  for (const std::string& l : langOrder) tallies[l].assign(cfgs.size(), Tally{});
  std::map<std::string, std::vector<Tally>> bilingual;  // as tallies, for the bilingual pages
  for (const std::string& l : langOrder) bilingual[l].assign(cfgs.size(), Tally{});
  std::vector<Tally> latinByConfig(cfgs.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    Result<GreyImage> image = decodeJpeg(pages[i].jpeg);
    if (!image.ok()) {
      std::fprintf(stderr, "%s\n", image.error().describe().c_str());
      return 1;
    }
    for (const Recognition& r : recs) {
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
