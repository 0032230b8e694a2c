// A job of 20 scanned pages at 300 DPI against its ideal: the same per-page
// pdftoppm and Tesseract runs on the same number of page tasks, with nothing
// else around them. Target: the job takes at most 1.10 times the ideal.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "../../tests/e2e/documents.h"
#include "engine/commands.h"
#include "pipeline/pipeline.h"
#include "pipeline_bench.h"
#include "platform/platform.h"

namespace {

using namespace zimbrel;
using bench::Clock;

constexpr int kPages = 20;
constexpr int kDpi = 300;
constexpr int kRounds = 3;

std::string makeScan(const std::string& dir) {
  std::vector<std::string> jpegs;
  for (int p = 1; p <= kPages; ++p) {
    std::vector<std::string> lines;
    for (int l = 1; l <= 24; ++l) {
      lines.push_back("Page " + std::to_string(p) + ", ligne " + std::to_string(l) +
                      " : le texte numérisé que le moteur doit reconnaître.");
    }
    jpegs.push_back(dir + "/s" + std::to_string(p) + ".jpg");
    docs::textImage(jpegs.back(), lines, 2480, 3508, 48);  // A4 at 300 DPI
  }
  std::string pdf = dir + "/scan20.pdf";
  docs::scanPdf(pdf, jpegs, kDpi);
  return pdf;
}

double ideal(App& app, const std::string& pdf, const std::string& work, int tasks) {
  std::filesystem::create_directories(work);
  std::string tesseract, tessdata;
  {
    std::lock_guard<std::mutex> lock(app.mu);
    tesseract = app.setup.Tesseract;
    tessdata = app.setup.TessData;
  }
  const std::string pdftoppm = pipeline::tool(app, engine::kPdftoppm);
  std::atomic<int> next{1};
  auto t0 = Clock::now();
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < tasks; ++t) {
      workers.emplace_back([&] {
        for (int n; (n = next++) <= kPages;) {
          std::string w = engine::workName(work, n);
          (void)pipeline::runCmd({}, pdftoppm, engine::pdftoppmArgs(n, kDpi, pdf, w));
          (void)pipeline::runCmd({}, tesseract, engine::ocrArgs(w + ".jpg", w, "fra", tessdata, false, true, kDpi));
        }
      });
    }
  }
  double s = bench::secondsSince(t0);
  std::filesystem::remove_all(work);
  return s;
}

// The job as the worker runs it, through a runner that also notes how long
// the programs outside the ideal took (pdfinfo, pdftotext, pdfunite).
double job(App& app, const std::string& pdf, int tasks, double& extraSecs) {
  auto j = bench::benchJob(pdf, "fra", kDpi);
  pipeline::CmdRunner real = pipeline::systemRunner();
  std::mutex mu;
  extraSecs = 0;
  pipeline::CmdRunner timed = [&](std::stop_token st, const std::string& prog, const std::vector<std::string>& args,
                                  const pipeline::CmdOptions& opt) {
    auto t0 = Clock::now();
    pipeline::CmdResult r = real(st, prog, args, opt);
    std::string name = std::filesystem::path(prog).filename().string();
    if (name != "pdftoppm" && name != "tesseract") {
      std::lock_guard<std::mutex> lock(mu);
      extraSecs += bench::secondsSince(t0);
    }
    return r;
  };
  auto t0 = Clock::now();
  Error e = pipeline::process(app, {}, j, timed, tasks);
  double s = bench::secondsSince(t0);
  if (!e.ok()) std::printf("job failed: %s\n", e.text().c_str());
  return s;
}

}  // namespace

int main() {
  bench::Scratch dir;
  auto app = bench::benchApp(dir.path());
  std::string pdf = makeScan(dir.path());
  const int tasks = pipeline::pageTaskCount(platform::processorCount());
  std::printf("%d scanned pages at %d DPI, %d page tasks (%d logical processors)\n", kPages, kDpi, tasks,
              platform::processorCount());
  double bestIdeal = 1e9, bestJob = 1e9;
  for (int r = 0; r < kRounds; ++r) {
    double i = ideal(*app, pdf, dir.path() + "/ideal", tasks);
    double extra = 0;
    double j = job(*app, pdf, tasks, extra);
    std::printf("round %d: ideal %.2f s, job %.2f s (of which %.2f s in pdfinfo, pdftotext and pdfunite runs)\n", r + 1,
                i, j, extra);
    bestIdeal = std::min(bestIdeal, i);
    bestJob = std::min(bestJob, j);
  }
  std::printf("best: ideal %.2f s, job %.2f s, job/ideal %.3f (target <= 1.10)\n", bestIdeal, bestJob,
              bestJob / bestIdeal);
}
