// The page time of the Linux build beside the installed Windows build under
// Wine, on the same scanned documents at 300 DPI, fra+ara+eng: full A4
// letter pages (31 lines, where recognition sets the pace, as on the pages
// users scan) and short 7-line pages (where the tools' starts weigh most).
// Both programs stay up while each document goes through them in turn,
// `runs` times, so that a change of the machine's load meets both alike;
// prints each run's seconds per page, the best of each build and their
// ratio, and the median of the runs' own ratios.
//   bench_wine_page_time SETUP.exe [pages=6] [runs=3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "documents.h"
#include "e2e_util.h"
#include "harness.h"
#include "wine_e2e/wine_program.h"

using namespace zimbrel;
using namespace zimbrel::e2e;

namespace {

const std::vector<std::string> kLines = {
    "Objet : demande de renouvellement du contrat de location du local commercial.",
    "Madame, Monsieur, nous vous prions de bien vouloir trouver ci-joint les pièces demandées.",
    "Le montant du loyer reste inchangé pour la période du premier janvier au trente et un décembre.",
    "Please find enclosed the signed copy of the agreement and the receipt of payment.",
    "Nous restons à votre disposition pour tout renseignement complémentaire.",
    "Veuillez agréer, Madame, Monsieur, l'expression de nos salutations distinguées.",
};

struct Document {
  std::string title;
  std::string pdf;
  std::vector<double> linux, wine;  // seconds per page, each run
};

// A scanned PDF of `pages` A4 pages, each "Page N" and `copies` times the
// six letter lines.
std::string scannedDocument(const ScratchDir& dir, const std::string& name, int pages, int copies) {
  std::vector<std::string> jpegs;
  for (int i = 0; i < pages; ++i) {
    jpegs.push_back(dir.file(name + std::to_string(i) + ".jpg"));
    std::vector<std::string> lines = {"Page " + std::to_string(i + 1)};
    for (int copy = 0; copy < copies; ++copy) lines.insert(lines.end(), kLines.begin(), kLines.end());
    docs::textImage(jpegs.back(), lines, 2480, 3508, 40);
  }
  const std::string pdf = dir.file(name + ".pdf");
  docs::scanPdf(pdf, jpegs, 300);
  return pdf;
}

// Seconds per page of one job on the document, or a negative number when the
// job did not end "termine".
double pageTime(Program& p, const std::string& pdf, int pages) {
  auto t0 = std::chrono::steady_clock::now();
  auto ids = uploadJobs(p, {{"dpi", 300}, {"langs", "fra+ara+eng"}, {"outputs", {"pdf", "txt", "docx"}}},
                        {{"bench.pdf", pdf}});
  if (ids.size() != 1) return -1;
  json job = waitEnd(p, ids[0], std::chrono::minutes(10));
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (job["status"] != "termine") {
    std::fprintf(stderr, "the job ended %s: %s\n", job["status"].dump().c_str(), job.dump().c_str());
    return -1;
  }
  return s / pages;
}

double best(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// The median of the runs' own ratios, each Wine run over the Linux run just
// before it: less moved by a load that changes between runs than the bests.
double pairedRatio(const std::vector<double>& linux, const std::vector<double>& wine) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < linux.size() && i < wine.size(); ++i) ratios.push_back(wine[i] / linux[i]);
  std::sort(ratios.begin(), ratios.end());
  const std::size_t n = ratios.size();
  return n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

void print(const char* name, const std::vector<double>& times) {
  std::printf("  %-24s", name);
  for (double t : times) std::printf(" %6.3f", t);
  std::printf("   best %.3f s/page\n", best(times));
}

void stop(Program& p) {
  p.call("quit");
  p.wait(std::chrono::seconds(60));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SETUP.exe [pages=6] [runs=3]\n", argv[0]);
    return 2;
  }
  const std::string setup = std::filesystem::absolute(argv[1]).string();
  const int pages = argc > 2 ? std::atoi(argv[2]) : 6;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;

  ScratchDir dir("bench-wine");
  std::vector<Document> documents = {
      {"full A4 letter pages (31 lines)", scannedDocument(dir, "full", pages, 5), {}, {}},
      {"short pages (7 lines)", scannedDocument(dir, "short", pages, 1), {}, {}},
  };

  std::string prefix = dir.file("prefix");
  auto t0 = std::chrono::steady_clock::now();
  wine::installInNewPrefix(prefix, setup);
  std::printf("new prefix and silent install: %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

  std::string linuxBase = dir.file("linux");
  std::filesystem::create_directories(linuxBase + "/home");
  Program native(linuxBase, {{"HOME", linuxBase + "/home"}});
  std::string wineBase = prefix + "/drive_c/donnees";
  std::filesystem::create_directories(wineBase);
  Program windows(wineBase, wine::installedEnv(prefix, wineBase));
  wine::runInstalled(windows, prefix);
  if (!native.start(std::chrono::seconds(60)) || !windows.start(std::chrono::seconds(60))) {
    std::fprintf(stderr, "a program did not start\n");
    return 1;
  }
  bool failed = false;
  for (int r = 0; r < runs && !failed; ++r) {
    for (Document& d : documents) {
      double l = pageTime(native, d.pdf, pages);
      double w = pageTime(windows, d.pdf, pages);
      failed = l < 0 || w < 0;
      if (failed) break;
      d.linux.push_back(l);
      d.wine.push_back(w);
    }
  }
  stop(native);
  stop(windows);
  // A failure only means that the prefix's server had already ended. The
  // status is tested: fortified, glibc marks system() warn_unused_result,
  // which GCC does not let a cast to void silence.
  if (std::system(("WINEPREFIX=" + docs::quote(prefix) + " " ZIMBREL_WINESERVER " -k").c_str()) != 0) {
  }

  std::printf("%d scanned A4 pages at 300 DPI, fra+ara+eng; seconds per page, each run:\n", pages);
  for (const Document& d : documents) {
    std::printf("%s\n", d.title.c_str());
    print("Linux build", d.linux);
    print("Windows build under Wine", d.wine);
    if (d.linux.empty() || d.wine.empty()) continue;
    std::printf("  ratio Wine / Linux: %.2f (best over best); runs' own ratios, median %.2f\n",
                best(d.wine) / best(d.linux), pairedRatio(d.linux, d.wine));
  }
  return failed ? 1 : 0;
}
