// A job of scanned pages at 300 DPI against its ideal: the same per-page
// pdftoppm and Tesseract runs on the same number of page tasks, with nothing
// else around them, for several page-task settings. Target: the job takes at
// most 1.10 times the ideal; "auto" on a machine with many processors takes
// at most 0.6 times the four-task run.
//
// Usage: bench_pipeline_overhead [pages [settings [rounds [kind]]]]
//   pages     scanned A4 pages of the job (default 20)
//   settings  comma-separated page-task settings, "auto" or a count
//             (default 1,2,4,8,auto)
//   rounds    runs of each, the best one counts (default 2)
//   kind      "scan" (default): each page one image, which the job reads as
//             it is stored; "drawn": a white square drawn over each page's
//             image as well, so that the job renders every page as the
//             ideal does
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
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

constexpr int kDpi = 300;

std::string makeScan(const std::string& dir, int pages, bool drawn) {
  std::vector<std::string> jpegs;
  for (int p = 1; p <= pages; ++p) {
    std::vector<std::string> lines;
    for (int l = 1; l <= 24; ++l) {
      lines.push_back("Page " + std::to_string(p) + ", ligne " + std::to_string(l) +
                      " : le texte numérisé que le moteur doit reconnaître.");
    }
    jpegs.push_back(dir + "/s" + std::to_string(p) + ".jpg");
    docs::textImage(jpegs.back(), lines, 2480, 3508, 48);  // A4 at 300 DPI
  }
  std::string pdf = dir + "/scan" + std::to_string(pages) + ".pdf";
  docs::scanPdf(pdf, jpegs, kDpi, drawn ? " q 1 g 0 0 1 1 re f Q" : "");
  return pdf;
}

using zimbrel::testing::readBytes;

std::string loadAverage() {
  std::string s = readBytes("/proc/loadavg");
  return s.substr(0, s.find(' ', s.find(' ', s.find(' ') + 1) + 1));
}

double ideal(App& app, const std::string& pdf, int pages, const std::string& work, int tasks) {
  std::filesystem::create_directories(work);
  std::string tesseract, tessdata;
  {
    MutexLock lock(app.mu);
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
        for (int n; (n = next++) <= pages;) {
          std::string w = engine::workName(work, n);
          (void)pipeline::runCmd({}, pdftoppm, engine::pdftoppmArgs(n, kDpi, pdf, w));
          (void)pipeline::runCmd({}, tesseract, engine::ocrArgs(w + ".jpg", w, "fra", tessdata, false, kDpi));
        }
      });
    }
  }
  double s = bench::secondsSince(t0);
  std::filesystem::remove_all(work);
  return s;
}

struct JobRun {
  double secs = 0;
  double extraSecs = 0;              // in the runs of other programs than pdftoppm and Tesseract
  std::set<std::string> extraNames;  // those programs
  std::string text;                  // the job's text output
};

// "pdfinfo, pdftotext 0.82 s": the other programs that ran and their time.
std::string others(const JobRun& j) {
  if (j.extraNames.empty()) return "no other program";
  std::string names;
  for (const std::string& n : j.extraNames) names += (names.empty() ? "" : ", ") + n;
  char secs[32];
  std::snprintf(secs, sizeof secs, " %.2f s", j.extraSecs);
  return names + secs;
}

// The job as the worker runs it with the page-task setting `setting`,
// through a runner that also notes how long the programs outside the ideal
// took.
JobRun job(App& app, const std::string& pdf, int64_t setting) {
  {
    MutexLock lock(app.mu);
    app.settings.PageTasks = setting;
  }
  auto j = bench::benchJob(pdf, "fra", kDpi);
  pipeline::CmdRunner real = pipeline::systemRunner();
  std::mutex mu;
  JobRun out;
  pipeline::CmdRunner timed = [&](std::stop_token st, const std::string& prog, const std::vector<std::string>& args,
                                  const pipeline::CmdOptions& opt) {
    auto t0 = Clock::now();
    pipeline::CmdResult r = real(st, prog, args, opt);
    std::string name = std::filesystem::path(prog).filename().string();
    if (name != "pdftoppm" && name != "tesseract") {
      std::lock_guard<std::mutex> lock(mu);
      out.extraSecs += bench::secondsSince(t0);
      out.extraNames.insert(name);
    }
    return r;
  };
  auto t0 = Clock::now();
  Error e = pipeline::process(app, {}, j, timed, pipeline::thisMachine());
  out.secs = bench::secondsSince(t0);
  if (!e.ok()) std::printf("job failed: %s\n", e.describe().c_str());
  // The run is over: its results are read without the lock.
  const JobState& results = app.state(*j);
  out.text = readBytes(results.OutTXT);
  std::filesystem::remove(results.OutTXT);
  std::filesystem::remove(results.OutPDF);
  std::filesystem::remove(results.OutDOCX);
  return out;
}

std::vector<int64_t> settingsOf(const std::string& list) {
  std::vector<int64_t> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item == "auto" ? 0 : std::stoll(item));
  return out;
}

std::string nameOf(int64_t setting) { return setting == 0 ? "auto" : std::to_string(setting); }

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 20;
  const std::vector<int64_t> settings = settingsOf(argc > 2 ? argv[2] : "1,2,4,8,auto");
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 2;
  const bool drawn = argc > 4 && std::string(argv[4]) == "drawn";
  bench::Scratch dir;
  auto app = bench::benchApp(dir.path());
  std::string pdf = makeScan(dir.path(), pages, drawn);
  const pipeline::Machine machine = pipeline::thisMachine();
  std::printf("%d scanned pages at %d DPI%s, %d logical processors, %.1f GiB available, load %s\n", pages, kDpi,
              drawn ? " (drawn over)" : "", machine.processors,
              static_cast<double>(machine.availableMemory) / (1u << 30), loadAverage().c_str());
  std::printf("%-8s %6s %9s %9s %9s %s\n", "setting", "tasks", "ideal s", "job s", "job/ideal", "outputs");
  std::string firstText;
  double fourTasks = 0, autoTasks = 0;
  for (int64_t setting : settings) {
    const int tasks = pipeline::pageTaskCount(machine, pages, setting);
    double bestIdeal = 1e9, bestJob = 1e9;
    std::string extra;
    bool same = true;
    for (int r = 0; r < rounds; ++r) {
      bestIdeal = std::min(bestIdeal, ideal(*app, pdf, pages, dir.path() + "/ideal", tasks));
      JobRun j = job(*app, pdf, setting);
      if (j.secs < bestJob) extra = others(j);
      bestJob = std::min(bestJob, j.secs);
      if (firstText.empty()) firstText = j.text;
      same = same && j.text == firstText && !j.text.empty();
    }
    if (setting == 4) fourTasks = bestJob;
    if (setting == 0) autoTasks = bestJob;
    std::printf("%-8s %6d %9.2f %9.2f %9.3f %s (%s)\n", nameOf(setting).c_str(), tasks, bestIdeal, bestJob,
                bestJob / bestIdeal, same ? "same text" : "TEXT DIFFERS", extra.c_str());
  }
  if (fourTasks > 0 && autoTasks > 0) {
    std::printf("auto / four tasks: %.3f (target <= 0.6 on many processors)\n", autoTasks / fourTasks);
  }
  std::printf("load at the end %s\n", loadAverage().c_str());
}
