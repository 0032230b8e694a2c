// A PDF of 200 pages that all carry their own text, with KeepText: every
// page is taken over (pdftotext, pdfseparate), then merged. Target: at least
// 40 pages per second for the whole job.
#include <cstdio>

#include "../../tests/e2e/documents.h"
#include "pipeline/pipeline.h"
#include "pipeline_bench.h"

int main() {
  using namespace zimbrel;
  constexpr int kPages = 200;
  bench::Scratch dir;
  auto app = bench::benchApp(dir.path());
  std::vector<std::vector<std::string>> pages;
  for (int p = 1; p <= kPages; ++p) {
    pages.push_back({"Page " + std::to_string(p) + " of a document that already carries its own text.",
                     "A second line, so that every page holds well over forty bytes."});
  }
  std::string pdf = dir.path() + "/text200.pdf";
  docs::textPdf(pdf, pages);
  std::printf("%d text pages, KeepText, %d page tasks\n", kPages,
              pipeline::pageTaskCount(pipeline::thisMachine(), kPages, 0));
  for (int round = 1; round <= 3; ++round) {
    auto job = bench::benchJob(pdf, "fra", 300);
    auto t0 = bench::Clock::now();
    Error e = pipeline::process(*app, {}, job);
    double s = bench::secondsSince(t0);
    std::printf("round %d: %s, kept %lld of %lld, %.2f s, %.1f pages/s (target >= 40)\n", round,
                e.ok() ? "ok" : e.describe().c_str(), static_cast<long long>(app->state(*job).Kept),
                static_cast<long long>(app->state(*job).Pages), s, kPages / s);
  }
}
