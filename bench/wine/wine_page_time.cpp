// The page time of the Linux build beside the installed Windows build under
// Wine, on the same scanned document (full A4 letter pages at 300 DPI,
// fra+ara+eng):
// each build runs the document `runs` times in one program; prints each
// run's seconds per page, the best of each build and their ratio.
//   bench_wine_page_time SETUP.exe [pages=6] [runs=2]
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

// Seconds per page of each run of the document.
std::vector<double> pageTimes(Program& p, const std::string& pdf, int pages, int runs) {
  std::vector<double> out;
  if (!p.start(std::chrono::seconds(60))) {
    std::fprintf(stderr, "the program did not start\n");
    return out;
  }
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    auto ids = uploadJobs(p, {{"dpi", 300}, {"langs", "fra+ara+eng"}, {"outputs", {"pdf", "txt", "docx"}}},
                          {{"bench.pdf", pdf}});
    if (ids.size() != 1) break;
    json job = waitEnd(p, ids[0], std::chrono::minutes(10));
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (job["status"] != "termine") {
      std::fprintf(stderr, "the job ended \"%s\": %s\n", job["status"].dump().c_str(), job.dump().c_str());
      break;
    }
    out.push_back(s / pages);
  }
  p.call("quit");
  p.wait(std::chrono::seconds(60));
  return out;
}

double best(const std::vector<double>& v) {
  double b = v.empty() ? 0 : v[0];
  for (double x : v) b = std::min(b, x);
  return b;
}

void print(const char* name, const std::vector<double>& times) {
  std::printf("%-24s", name);
  for (double t : times) std::printf(" %6.3f", t);
  std::printf("   best %.3f s/page\n", best(times));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SETUP.exe [pages=6] [runs=2]\n", argv[0]);
    return 2;
  }
  const std::string setup = std::filesystem::absolute(argv[1]).string();
  const int pages = argc > 2 ? std::atoi(argv[2]) : 6;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 2;

  ScratchDir dir("bench-wine");
  std::vector<std::string> jpegs;
  for (int i = 0; i < pages; ++i) {
    jpegs.push_back(dir.file("page" + std::to_string(i) + ".jpg"));
    // A full letter page: the recognition, not the tools' starts, sets the pace,
    // as it does on the pages users scan.
    std::vector<std::string> lines = {"Page " + std::to_string(i + 1)};
    for (int copy = 0; copy < 5; ++copy) lines.insert(lines.end(), kLines.begin(), kLines.end());
    docs::textImage(jpegs.back(), lines, 2480, 3508, 40);
  }
  const std::string pdf = dir.file("bench.pdf");
  docs::scanPdf(pdf, jpegs, 300);

  std::string prefix = dir.file("prefix");
  auto t0 = std::chrono::steady_clock::now();
  wine::installInNewPrefix(prefix, setup);
  std::printf("new prefix and silent install: %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

  std::printf("%d scanned A4 pages at 300 DPI, fra+ara+eng; seconds per page, each run:\n", pages);
  std::vector<double> native, windows;
  {
    std::string base = dir.file("linux");
    std::filesystem::create_directories(base + "/home");
    Program p(base, {{"HOME", base + "/home"}});
    native = pageTimes(p, pdf, pages, runs);
  }
  print("Linux build", native);
  {
    std::string base = prefix + "/drive_c/donnees";
    std::filesystem::create_directories(base);
    Program p(base, wine::installedEnv(prefix, base));
    wine::runInstalled(p, prefix);
    windows = pageTimes(p, pdf, pages, runs);
  }
  print("Windows build under Wine", windows);
  if (!native.empty() && !windows.empty()) std::printf("ratio Wine / Linux: %.2f\n", best(windows) / best(native));
  // A failure only means that the prefix's server had already ended. The
  // status is tested: fortified, glibc marks system() warn_unused_result,
  // which GCC does not let a cast to void silence.
  if (std::system(("WINEPREFIX=" + docs::quote(prefix) + " " ZIMBREL_WINESERVER " -k").c_str()) != 0) {
  }
  return 0;
}
