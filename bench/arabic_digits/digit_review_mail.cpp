// The digit review on mail as our users receive it: the letters,
// certificates, notices and forms of tools/glyphs/mail_pages (French and
// Arabic on one line and in paragraphs of their own, numbers of every kind in
// running text, six Arabic typefaces, 9 to 14 pt, 200 and 300 dpi, scanned or
// photographed), recognised by the real Tesseract exactly as a page task asks
// (word table included), then reviewed. The documents are split once into a
// tuning half and a held-out half (mail_pages.h says how; one typeface is
// held out entirely): tune rules on the first, judge them on the second.
//
// Prints for each half and language set: the Arabic-Indic numbers on the
// pages, how many the engine's text holds right before the review and right
// after it, the wrong proposals, and the changes made on the French-only
// pages (which must stay 0); then the same per typeface and per kind of
// number, the causes of the misses, and a closing table with both halves side
// by side. Lines starting with "RESULT" are one figure set each, for scripts.
//
// Usage: bench_digit_review_mail [work-folder] [--half tuning|held-out]
//                                [--each-rule] [--draw-only] [-j N] [--fresh N] [-v]
//   work-folder  keeps the page images and Tesseract's outputs; a later run
//                reuses an output whose image and language set are
//                unchanged, so trying a rule costs seconds. Without it a
//                temporary folder is used and removed.
//   --half       only the documents of one half (default: both)
//   --each-rule  also each switch of ReviewRules alone, all of them, and all
//                but one (default: the specified rules and the program's)
//   -j N         parallel Tesseract runs (default: half the cores, at most 6)
//   --fresh N    documents drawn from other seeds (set N, 1 to 1000): the
//                same kinds, faces, sizes and halves with other numbers,
//                names and damage, for a figure on pages no rule was tuned
//                on; its Tesseract runs take minutes the first time
//   --draw-only  draws the pages into the work folder, counts their numbers
//                and stops (with -v: every document, its half and numbers)
//   -v           every miss and every wrong proposal of every rule set
//
// Needs tesseract-ocr with tesseract-ocr-ara and tesseract-ocr-fra, and the
// fonts: apt-get install fonts-noto-core fonts-hosny-amiri
// fonts-sil-scheherazade fonts-dejavu-core (scripts/setup.sh installs them).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <tuple>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/review_rules.h"
#include "common/scratch.h"
#include "digit_bench.h"
#include "mail_pages.h"

using namespace zimbrel;
using arabic_digits::GreyImage;
using arabic_digits::WordNote;
using arabic_digits::WordOutcome;
using digitbench::Config;
using digitbench::kLangSets;
using digitbench::TsvWord;
using glyphs::Half;
using glyphs::MailDocSpec;
using glyphs::MailWord;
using glyphs::NumberKind;
namespace fs = std::filesystem;

namespace {

struct Page {
  std::size_t doc = 0;  // index into the document list
  std::string name;
  std::vector<MailWord> words;
  fs::path jpeg;
  int dpi = 300;
};

struct Job {
  std::size_t page = 0;
  std::string langs;
  digitbench::Recognition rec;
};

// One line of figures.
struct Cell {
  int numbers = 0;                    // Arabic-Indic numbers drawn
  int before = 0;                     // right in the engine's text
  int after = 0;                      // right after the review
  int fixed = 0;                      // wrong before, right after
  int wrong = 0;                      // replacements that do not give the drawn number
  int frenchChanges = 0;              // replacements on French-only pages
  std::map<std::string, int> missed;  // numbers still wrong after, by cause

  void add(const Cell& o) {
    numbers += o.numbers;
    before += o.before;
    after += o.after;
    fixed += o.fixed;
    wrong += o.wrong;
    frenchChanges += o.frenchChanges;
    for (const auto& [cause, n] : o.missed) missed[cause] += n;
  }
};

// Figures by half, language set, rule set and group: "all", "typeface:NAME"
// or "kind:NAME".
using Key = std::tuple<Half, std::string, std::size_t, std::string>;
using Tallies = std::map<Key, Cell>;

std::string typefaceGroup(const std::string& t) { return "typeface:" + t; }
// The French-only pages of one face.
std::string frenchGroup(const std::string& t) { return "typeface:French pages, " + t; }
std::string kindGroup(NumberKind k) { return std::string("kind:") + glyphs::numberKindName(k); }

struct Options {
  fs::path dir;
  std::optional<Half> half;
  bool eachRule = false;
  bool drawOnly = false;
  bool verbose = false;
  unsigned firstSeed = 1;
  unsigned jobs = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
};

void usage() {
  std::fprintf(stderr,
               "usage: bench_digit_review_mail [work-folder] [--half tuning|held-out] [--each-rule] [--draw-only] [-j "
               "N] [--fresh N] [-v]\n");
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "-v") {
      o.verbose = true;
    } else if (a == "--each-rule") {
      o.eachRule = true;
    } else if (a == "--draw-only") {
      o.drawOnly = true;
    } else if (a == "--half" && k + 1 < argc) {
      const std::string h = argv[++k];
      if (h == "tuning") {
        o.half = Half::tuning;
      } else if (h == "held-out") {
        o.half = Half::heldOut;
      } else {
        return std::nullopt;
      }
    } else if (a == "--fresh" && k + 1 < argc) {
      const int n = std::atoi(argv[++k]);
      if (n < 1 || n > 1000) return std::nullopt;
      o.firstSeed = 1 + 1000 * static_cast<unsigned>(n);
    } else if (a == "-j" && k + 1 < argc) {
      o.jobs = static_cast<unsigned>(std::clamp(std::atoi(argv[++k]), 1, 64));
    } else if (!a.empty() && a[0] != '-' && o.dir.empty()) {
      o.dir = a;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// A printf-style line.
template <typename... Args>
std::string line(const char* format, Args... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// Scores one recognition of one page under one rule set into `cells`; the
// wrong proposals (and with `verbose` the misses) go to `lines`.
void score(const Page& page, const MailDocSpec& doc, const Job& job, const GreyImage& image, std::size_t configIndex,
           const Config& config, Tallies& cells, std::vector<std::string>& lines, std::vector<double>* reviewMs,
           bool verbose) {
  std::vector<WordNote> notes;
  const auto start = std::chrono::steady_clock::now();
  arabic_digits::ReviewResult result =
      arabic_digits::reviewPage(job.rec.text, job.rec.table, &image, config.rules, &notes);
  if (reviewMs) {
    reviewMs->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const std::vector<TsvWord> words = digitbench::tableWords(job.rec.table);
  if (notes.size() != words.size()) notes.assign(words.size(), WordNote{});  // the review left the page
  const std::vector<std::string> after = digitbench::wordsAfter(words, notes);
  auto cell = [&](const std::string& group) -> Cell& { return cells[{doc.half, job.langs, configIndex, group}]; };
  if (doc.frenchOnly()) {
    const int n = static_cast<int>(result.changes.size());
    cell("all").frenchChanges += n;
    cell(frenchGroup(doc.typeface)).frenchChanges += n;
    if (n > 0 && (verbose || config.name == digitbench::kProgramName)) {
      for (const arabic_digits::ReviewChange& c : result.changes) {
        lines.push_back(line("    FRENCH PAGE CHANGED (%s) %s: %s -> %s", config.name.c_str(), page.name.c_str(),
                             c.Old.c_str(), c.New.c_str()));
      }
    }
    return;
  }
  std::vector<bool> rightChange(words.size(), false);
  for (const MailWord& w : page.words) {
    if (!digitbench::hasArabicIndicDigit(w.text)) continue;
    const std::string value = digitbench::numberValue(w.text);
    const std::vector<std::size_t> on = digitbench::wordsOn(w.box, words);
    bool rightBefore = false, rightAfter = false;
    for (std::size_t k : on) {
      rightBefore = rightBefore || digitbench::numberValue(words[k].text) == value;
      if (digitbench::numberValue(after[k]) == value) {
        rightAfter = true;
        rightChange[k] = true;
      }
    }
    Cell c;
    c.numbers = 1;
    c.before = rightBefore;
    c.after = rightAfter;
    c.fixed = !rightBefore && rightAfter;
    if (!rightAfter) {
      const std::string cause = digitbench::missCause(on, notes);
      c.missed[cause] = 1;
      if (verbose) {
        std::string seen;
        for (std::size_t k : on) seen += "[" + words[k].text + "]";
        lines.push_back(line("    miss (%s) %-52s %-16s %-18s engine %-24s %s", config.name.c_str(), page.name.c_str(),
                             glyphs::numberKindName(w.kind), w.text.c_str(), seen.c_str(), cause.c_str()));
      }
    }
    for (const std::string& g : {std::string("all"), typefaceGroup(doc.typeface), kindGroup(w.kind)}) cell(g).add(c);
  }
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (notes[k].outcome != WordOutcome::replaced || rightChange[k]) continue;
    std::string truth;
    NumberKind kind = NumberKind::none;
    // The drawn words under it: those it mostly stands on, else any it touches
    // (the engine may have joined two words).
    for (bool mostly : {true, false}) {
      for (const MailWord& w : page.words) {
        if (mostly ? digitbench::wordsOn(w.box, {words[k]}).empty() : !digitbench::overlap(w.box, words[k].box))
          continue;
        if (truth.empty()) kind = w.kind;
        truth += "[" + w.text + "]";
      }
      if (!truth.empty()) break;
    }
    for (const std::string& g : {std::string("all"), typefaceGroup(doc.typeface), kindGroup(kind)}) ++cell(g).wrong;
    if (verbose || config.name == digitbench::kProgramName) {
      lines.push_back(line("    WRONG (%s) %s: %s -> %s, drawn %s", config.name.c_str(), page.name.c_str(),
                           words[k].text.c_str(), after[k].c_str(), truth.c_str()));
    }
  }
}

double percent(int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

void printRuleTable(const Tallies& t, Half half, const std::string& langs, const std::vector<Config>& cfgs) {
  std::printf("  %-44s %7s %7s %7s %6s %7s %7s %7s\n", "rules", "numbers", "before", "after", "after%", "fixed",
              "wrong", "fr chg");
  for (std::size_t c = 0; c < cfgs.size(); ++c) {
    auto it = t.find({half, langs, c, "all"});
    const Cell cell = it == t.end() ? Cell{} : it->second;
    std::printf("  %-44s %7d %7d %7d %5.1f%% %7d %7d %7d\n", cfgs[c].name.c_str(), cell.numbers, cell.before,
                cell.after, percent(cell.after, cell.numbers), cell.fixed, cell.wrong, cell.frenchChanges);
  }
}

// Per typeface or per kind: the specified rules' figure beside the program's.
void printGroupTable(const Tallies& t, Half half, const std::string& langs, std::size_t specified, std::size_t program,
                     const std::vector<std::string>& groups, const char* title) {
  std::printf("  by %s (specified rules -> program's rules)\n", title);
  std::printf("    %-28s %7s %7s %7s %7s %6s %7s %7s\n", "", "numbers", "before", "spec", "after", "after%", "wrong",
              "fr chg");
  for (const std::string& g : groups) {
    auto s = t.find({half, langs, specified, g});
    auto p = t.find({half, langs, program, g});
    const Cell sc = s == t.end() ? Cell{} : s->second;
    const Cell pc = p == t.end() ? Cell{} : p->second;
    if (pc.numbers == 0 && pc.frenchChanges == 0 && pc.wrong == 0 && g.starts_with("kind:")) continue;
    std::printf("    %-28s %7d %7d %7d %7d %5.1f%% %7d %7d\n", g.substr(g.find(':') + 1).c_str(), pc.numbers, pc.before,
                sc.after, pc.after, percent(pc.after, pc.numbers), pc.wrong, pc.frenchChanges);
  }
}

void printCauses(const Cell& cell, const char* rules) {
  std::printf("  numbers still wrong after the review, by cause (%s):\n", rules);
  std::vector<std::pair<int, std::string>> causes;
  for (const auto& [cause, n] : cell.missed) causes.emplace_back(n, cause);
  std::sort(causes.rbegin(), causes.rend());
  for (const auto& [n, cause] : causes) std::printf("    %5d  %s\n", n, cause.c_str());
}

std::vector<std::string> typefaceGroups() {
  std::vector<std::string> groups;
  for (const glyphs::Typeface& t : glyphs::mailTypefaces()) groups.push_back(typefaceGroup(t.name));
  for (const glyphs::Typeface& t : glyphs::frenchTypefaces()) groups.push_back(frenchGroup(t.name));
  return groups;
}

std::vector<std::string> kindGroups() {
  std::vector<std::string> groups;
  for (NumberKind k : glyphs::kNumberKinds) groups.push_back(kindGroup(k));
  return groups;
}

// The pages of one document, stored in `dir` as JPEG. The damage is the
// costly part: a page whose clean image and damage probe are those its key
// file names keeps its stored image.
Result<std::vector<Page>> drawDocument(const MailDocSpec& doc, std::size_t index, const fs::path& dir,
                                       std::atomic<int>& redrawn) {
  Result<std::vector<glyphs::MailPage>> clean = glyphs::typesetMailDocument(doc);
  if (!clean.ok()) return clean.error();
  std::vector<Page> out;
  for (std::size_t k = 0; k < clean.value().size(); ++k) {
    glyphs::MailPage& p = clean.value()[k];
    Result<GreyImage> probe = glyphs::damageProbe(doc, k);
    if (!probe.ok()) return probe.error();
    const std::string key = digitbench::fnv(std::string(p.image.pixels.begin(), p.image.pixels.end())) + " " +
                            digitbench::fnv(std::string(probe.value().pixels.begin(), probe.value().pixels.end()));
    Page page{index, p.name, {}, dir / (p.name + ".jpg"), doc.dpi};
    const fs::path keyFile = page.jpeg.string() + ".key";
    const bool kept = fs::exists(page.jpeg) && fs::exists(keyFile) && zimbrel::testing::readBytes(keyFile) == key;
    glyphs::damageMailPage(doc, k, p, !kept);
    if (!kept) {
      if (Error e = glyphs::writeJpeg(p.image, page.jpeg.string(), doc.damage.jpegQuality); !e.ok()) return e;
      digitbench::writeAll(keyFile, key);
      ++redrawn;
    }
    page.words = std::move(p.words);
    out.push_back(std::move(page));
  }
  return out;
}

// What was drawn: documents, pages and Arabic-Indic numbers of each half, by
// kind of number.
void printDrawn(const std::vector<MailDocSpec>& docs, const std::vector<Page>& pages, double seconds,
                const fs::path& dir, bool verbose) {
  std::printf("drew %zu documents, %zu pages in %.1f s into %s\n", docs.size(), pages.size(), seconds,
              dir.string().c_str());
  for (Half h : {Half::tuning, Half::heldOut}) {
    std::map<NumberKind, int> byKind;
    int nDocs = 0, nPages = 0, numbers = 0;
    for (const MailDocSpec& d : docs) nDocs += d.half == h;
    for (const Page& p : pages) {
      if (docs[p.doc].half != h) continue;
      ++nPages;
      for (const MailWord& w : p.words) {
        if (!digitbench::hasArabicIndicDigit(w.text)) continue;
        ++numbers;
        ++byKind[w.kind];
      }
    }
    std::printf("  %s half: %d documents, %d pages, %d Arabic-Indic numbers:", glyphs::halfName(h), nDocs, nPages,
                numbers);
    for (const auto& [k, n] : byKind) std::printf(" %s %d,", glyphs::numberKindName(k), n);
    std::printf("\n");
  }
  for (std::size_t d = 0; verbose && d < docs.size(); ++d) {
    int n = 0, numbers = 0;
    for (const Page& p : pages) {
      if (p.doc != d) continue;
      ++n;
      for (const MailWord& w : p.words) numbers += digitbench::hasArabicIndicDigit(w.text);
    }
    std::printf("  %-9s %-56s %d page(s), %d numbers\n", glyphs::halfName(docs[d].half), docs[d].name.c_str(), n,
                numbers);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> parsed = parse(argc, argv);
  if (!parsed) {
    usage();
    return 2;
  }
  Options opt = *parsed;
  std::string missing;
  if (!glyphs::mailFacesInstalled(missing)) {
    std::printf("fonts missing: apt-get install %s\n", missing.c_str());
    return 0;
  }
  const std::string tessVersion = digitbench::tesseractVersion();
  if (tessVersion.empty()) {
    std::printf("tesseract is not installed\n");
    return 0;
  }
  bool temporary = false;
  if (opt.dir.empty()) {
    std::random_device rd;
    opt.dir = fs::temp_directory_path() / ("zimbrel-digit-mail-" + std::to_string(rd()));
    temporary = true;
  }
  fs::create_directories(opt.dir);
  const auto start = std::chrono::steady_clock::now();

  // Draw and store the pages of the documents of the halves asked for.
  std::vector<MailDocSpec> docs;
  for (const MailDocSpec& d : glyphs::mailDocSpecs(opt.firstSeed)) {
    if (!opt.half || d.half == *opt.half) docs.push_back(d);
  }
  std::vector<std::vector<Page>> drawn(docs.size());
  std::mutex failMu;
  std::string failure;
  std::atomic<int> redrawn{0};
  digitbench::parallel(docs.size(), opt.jobs, [&](std::size_t i) {
    Result<std::vector<Page>> d = drawDocument(docs[i], i, opt.dir, redrawn);
    std::lock_guard lock(failMu);
    if (d.ok()) {
      drawn[i] = std::move(d).value();
    } else {
      failure = d.error().describe();
    }
  });
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  std::vector<Page> pages;
  for (std::vector<Page>& d : drawn) {
    for (Page& p : d) pages.push_back(std::move(p));
  }
  const double drawSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (opt.drawOnly) {
    printDrawn(docs, pages, drawSeconds, opt.dir, opt.verbose);
    return 0;
  }

  // Every page with both language sets: a user with either set gets French
  // mail too.
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    for (const char* langs : kLangSets) jobs.push_back({i, langs, {}});
  }
  digitbench::parallel(jobs.size(), opt.jobs, [&](std::size_t j) {
    const Page& p = pages[jobs[j].page];
    jobs[j].rec =
        digitbench::recognise(p.jpeg, opt.dir / (p.name + "." + jobs[j].langs), jobs[j].langs, p.dpi, tessVersion);
  });
  int cached = 0;
  double tessSeconds = 0;
  for (const Job& j : jobs) {
    if (!j.rec.error.empty()) {
      std::fprintf(stderr, "%s\n", j.rec.error.c_str());
      return 1;
    }
    cached += j.rec.cached ? 1 : 0;
    tessSeconds += j.rec.seconds;
  }
  const double recogniseWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Review every recognition under every rule set, page by page in parallel.
  arabic_digits::glyphRefs();
  const std::vector<Config> cfgs = opt.eachRule ? digitbench::eachRuleConfigs() : digitbench::programConfigs();
  const std::size_t specified = 0, program = cfgs.size() - 1;
  Tallies tallies;
  std::map<std::pair<Half, std::string>, std::vector<std::string>> lines;  // by half and language set
  std::vector<double> reviewMs;
  std::mutex mu;
  digitbench::parallel(pages.size(), opt.jobs, [&](std::size_t i) {
    Result<GreyImage> image = digitbench::decodeImage(pages[i].jpeg);
    if (!image.ok()) {
      std::lock_guard lock(mu);
      failure = image.error().describe();
      return;
    }
    Tallies local;
    std::map<std::string, std::vector<std::string>> localLines;
    std::vector<double> ms;
    for (const Job& j : jobs) {
      if (j.page != i) continue;
      for (std::size_t c = 0; c < cfgs.size(); ++c) {
        score(pages[i], docs[pages[i].doc], j, image.value(), c, cfgs[c], local, localLines[j.langs],
              c == program ? &ms : nullptr, opt.verbose);
      }
    }
    std::lock_guard lock(mu);
    for (const auto& [key, cell] : local) tallies[key].add(cell);
    for (auto& [langs, l] : localLines) {
      std::vector<std::string>& to = lines[{docs[pages[i].doc].half, langs}];
      to.insert(to.end(), l.begin(), l.end());
    }
    reviewMs.insert(reviewMs.end(), ms.begin(), ms.end());
  });
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }

  // ---- Figures ----
  std::vector<Half> halves;
  for (Half h : {Half::tuning, Half::heldOut}) {
    if (!opt.half || *opt.half == h) halves.push_back(h);
  }
  std::printf("digit review on mail pages: %zu documents, %zu pages; held out entirely: %s\n", docs.size(),
              pages.size(), std::string(glyphs::kHeldOutTypeface).c_str());
  std::printf(
      "  %d of %zu pages damaged anew, %.0f s; Tesseract: %zu runs (%d reused from %s), %.0f s of runs on %u workers, "
      "%.0f s wall\n",
      redrawn.load(), pages.size(), drawSeconds, jobs.size(), cached, opt.dir.string().c_str(), tessSeconds, opt.jobs,
      recogniseWall);
  const std::vector<std::string> faces = typefaceGroups(), kinds = kindGroups();
  for (Half h : halves) {
    int nDocs = 0, nPages = 0, frenchPages = 0;
    for (const MailDocSpec& d : docs) nDocs += d.half == h;
    for (const Page& p : pages) {
      nPages += docs[p.doc].half == h;
      frenchPages += docs[p.doc].half == h && docs[p.doc].frenchOnly();
    }
    std::printf("\n==== %s half: %d documents, %d pages (%d of them French only)\n", glyphs::halfName(h), nDocs, nPages,
                frenchPages);
    for (const char* langs : kLangSets) {
      std::printf("\n-- %s half, languages %s\n", glyphs::halfName(h), langs);
      printRuleTable(tallies, h, langs, cfgs);
      printGroupTable(tallies, h, langs, specified, program, faces, "typeface");
      printGroupTable(tallies, h, langs, specified, program, kinds, "kind of number");
      printCauses(tallies[{h, langs, program, "all"}], digitbench::kProgramName);
      std::vector<std::string>& l = lines[{h, langs}];
      std::sort(l.begin(), l.end());
      if (!l.empty()) std::printf("  wrong proposals%s:\n", opt.verbose ? " and misses" : " (program's rules)");
      for (const std::string& text : l) std::printf("%s\n", text.c_str());
    }
  }

  // Both halves side by side, the program's rules.
  std::printf("\n==== both halves, %s: after / numbers (wrong)\n", digitbench::kProgramName);
  std::printf("  %-28s", "");
  for (const char* langs : kLangSets) {
    for (Half h : halves) std::printf(" %24s", (std::string(glyphs::halfName(h)) + " " + langs).c_str());
  }
  std::printf("\n");
  std::vector<std::string> rows = {"all"};
  rows.insert(rows.end(), faces.begin(), faces.end());
  rows.insert(rows.end(), kinds.begin(), kinds.end());
  for (const std::string& g : rows) {
    const bool french = g.find("French pages") != std::string::npos;
    if (french) continue;
    std::printf("  %-28s", g == "all" ? "all numbers" : g.substr(g.find(':') + 1).c_str());
    for (const char* langs : kLangSets) {
      for (Half h : halves) {
        auto it = tallies.find({h, langs, program, g});
        const Cell c = it == tallies.end() ? Cell{} : it->second;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d/%d %.0f%% (%d)", c.after, c.numbers, percent(c.after, c.numbers), c.wrong);
        std::printf(" %24s", c.numbers > 0 ? buf : "-");
      }
    }
    std::printf("\n");
  }
  std::printf("  %-28s", "changes on French pages");
  for (const char* langs : kLangSets) {
    for (Half h : halves) std::printf(" %24d", tallies[{h, langs, program, "all"}].frenchChanges);
  }
  std::printf("\n");
  std::printf("\n");
  for (Half h : halves) {
    for (const char* langs : kLangSets) {
      for (std::size_t c = 0; c < cfgs.size(); ++c) {
        const Cell& cell = tallies[{h, langs, c, "all"}];
        std::printf("RESULT half=%s langs=%s rules=\"%s\" numbers=%d before=%d after=%d wrong=%d french_changes=%d\n",
                    glyphs::halfName(h), langs, cfgs[c].name.c_str(), cell.numbers, cell.before, cell.after, cell.wrong,
                    cell.frenchChanges);
      }
    }
  }
  std::sort(reviewMs.begin(), reviewMs.end());
  if (!reviewMs.empty()) {
    std::printf("review of one page (program's rules, with notes): median %.1f ms, slowest %.1f ms over %zu pages\n",
                reviewMs[reviewMs.size() / 2], reviewMs.back(), reviewMs.size());
  }
  std::printf("total %.0f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (temporary) {
    std::error_code ec;
    fs::remove_all(opt.dir, ec);
  }
  return 0;
}
