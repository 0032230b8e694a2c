// The merge of 450 one-page PDFs with the real pdfunite: time and number of
// runs (passes of at most 200 inputs).
#include <atomic>
#include <cstdio>

#include "../../tests/e2e/documents.h"
#include "engine/commands.h"
#include "pipeline/assemble.h"
#include "pipeline_bench.h"

// Writes one 450-page PDF, cuts it into single pages and times only the merge of those pages; the
// merge gets its programs through a runner that counts the calls, and pdfinfo reads the page total
// back from the result.
int main() {
  using namespace zimbrel;
  constexpr int kPages = 450;
  bench::Scratch dir;
  auto app = bench::benchApp(dir.path());
  std::vector<std::vector<std::string>> pages;
  for (int p = 1; p <= kPages; ++p) pages.push_back({"Page " + std::to_string(p)});
  std::string all = dir.path() + "/all.pdf";
  docs::textPdf(all, pages);
  std::string split = dir.path() + "/split";
  std::filesystem::create_directories(split);
  // pdfseparate puts the page number, from 1 and without padding, in place of %d, so the files are
  // p1.pdf to p450.pdf, the names listed below in page order.
  docs::sh("pdfseparate " + docs::quote(all) + " " + docs::quote(split + "/p%d.pdf"));
  std::vector<std::string> pdfs;
  for (int p = 1; p <= kPages; ++p) pdfs.push_back(split + "/p" + std::to_string(p) + ".pdf");

  auto job = bench::benchJob(all, "fra", 300);
  std::atomic<int> runs{0};
  pipeline::CmdRunner real = pipeline::systemRunner();
  pipeline::pageRun run(
      *app, job, {},
      [&](std::stop_token s, const std::string& p, const std::vector<std::string>& a, const pipeline::CmdOptions& o) {
        // Counted before the call, so a run that fails counts too.
        ++runs;
        return real(s, p, a, o);
      },
      0);
  std::string work = dir.path() + "/work";
  std::filesystem::create_directories(work);
  // The clock starts once the pages and the work folder exist, which keeps their cost out of the
  // figure.
  auto t0 = bench::Clock::now();
  Result<std::string> merged = pipeline::mergePdfs(run, pdfs, work);
  double s = bench::secondsSince(t0);
  if (!merged.ok()) {
    std::printf("merge failed: %s\n", merged.error().text().c_str());
    return 1;
  }
  std::string info = docs::sh("pdfinfo " + docs::quote(merged.value()) + " | grep Pages:");
  std::printf("%d one-page PDFs merged in %.2f s with %d pdfunite runs; %s", kPages, s, runs.load(), info.c_str());
}
