// The searchable PDF of whole jobs run by the real program with the real
// Tesseract and Poppler: a scanned document (every page recognised) and a
// long text document (every page kept). Prints the job time, the output's
// size and the program's peak memory; given the path of another build of
// the program (the previous design: Tesseract's PDF merged by pdfunite), the
// same documents through it beside. A job still running after `minutes` is
// cancelled and reported with how far it got; every 30 s a running job
// prints its progress. "previous-only" runs the previous program alone.
//   bench_searchable_pdf [scanPages=200] [textPages=40001] [previous-program [minutes=180 [previous-only]]]
// With "writer" first, only the writing of the PDF of a text document whose
// every page is kept, in this process (no outside program runs), then the
// same write cancelled halfway, with how soon it stopped:
//   bench_searchable_pdf writer [textPages=40001]
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/pdf_file.h"
#include "common/proc_status.h"
#include "documents.h"
#include "e2e_util.h"
#include "harness.h"
#include "pdf/pdf.h"

using namespace zimbrel;
using namespace zimbrel::e2e;

namespace {

// A scan of `pages` pages at 150 dots per inch, three page images taking turns.
void scanDocument(const std::string& dir, int pages, const std::string& out) {
  std::vector<std::string> images;
  for (int k = 0; k < 3; ++k) {
    std::string jpg = dir + "/page" + std::to_string(k) + ".jpg";
    docs::textImage(jpg, {"Facture numéro " + std::to_string(1000 + k) + " du mois de mars.",
                          "Montant total à payer avant la fin du mois.", "Merci de votre confiance."});
    images.push_back(jpg);
  }
  std::vector<std::string> all;
  for (int p = 0; p < pages; ++p) all.push_back(images[static_cast<std::size_t>(p % 3)]);
  docs::scanPdf(out, all);
}

// A text document of `pages` pages, each with two lines of its own text in
// one shared Helvetica.
void textDocument(int pages, const std::string& out) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    const int page = 4 + 2 * p;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >>"
        " /Contents " +
        std::to_string(page + 1) + " 0 R >>");
    objects.push_back(zimbrel::testing::streamObject(
        "", "BT /F1 12 Tf 72 760 Td (Page " + std::to_string(p + 1) +
                " of a long report that carries its own text.) Tj 0 -16 Td (A second line of it.) Tj ET"));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  std::ofstream(out, std::ios::binary) << zimbrel::testing::buildPdf(objects, "/Root 1 0 R");
}

struct Figures {
  std::string status;
  double seconds = 0;
  long outputKiB = 0;
  long peakKiB = 0;
};

// The job once it has ended, or cancelled after `limit`; prints its progress
// every 30 s.
json followJob(const Program& p, const std::string& id, std::chrono::steady_clock::time_point t0,
               std::chrono::minutes limit, std::string& status) {
  using Clock = std::chrono::steady_clock;
  auto nextReport = t0 + std::chrono::seconds(30);
  for (;;) {
    json job = jobById(p, id);
    if (finished(job)) return job;
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    const std::string progress = job.is_object() ? std::to_string(job["done"].get<long>()) + " of " +
                                                       std::to_string(job["pages"].get<long>()) + " pages"
                                                 : "no job";
    if (Clock::now() - t0 > limit) {
      status = "stopped after " + std::to_string(static_cast<long>(secs)) + " s at " + progress;
      (void)p.call("cancel", {{"id", id}});
      return nullptr;
    }
    if (Clock::now() >= nextReport) {
      std::printf("  ... %s after %.0f s\n", progress.c_str(), secs);
      std::fflush(stdout);
      nextReport += std::chrono::seconds(30);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

Figures runJob(const std::string& exe, const std::string& base, const std::string& doc, int dpi,
               std::chrono::minutes limit) {
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  Program p(base, {{"HOME", base + "/home"}});
  if (!exe.empty()) p.setExe(exe);
  Figures f;
  if (!p.start()) {
    f.status = "did not start";
    return f;
  }
  auto t0 = std::chrono::steady_clock::now();
  auto ids = uploadJobs(p, {{"dpi", dpi}, {"langs", "fra"}, {"outputs", {"pdf"}}}, {{"document.pdf", doc}});
  if (ids.size() != 1) {
    f.status = "not uploaded";
    return f;
  }
  std::string stopped;
  json job = followJob(p, ids[0], t0, limit, stopped);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.peakKiB = zimbrel::testing::procStatusKiB(p.pid(), "VmHWM");
  if (!stopped.empty()) {
    f.status = stopped;
    return f;
  }
  f.status = job.is_object() ? std::string(job["status"]) + " " + std::string(job["error"]) : "lost";
  std::string out = job.is_object() ? std::string(job["outPdf"]) : "";
  if (!out.empty() && std::filesystem::exists(out)) {
    f.outputKiB = static_cast<long>(std::filesystem::file_size(out) / 1024);
    f.status += " qpdf --check " +
                std::to_string(std::system(("qpdf --check " + docs::quote(out) + " >/dev/null 2>&1").c_str()) >> 8);
  }
  return f;
}

void report(const char* design, const char* what, long inputKiB, const Figures& f) {
  std::printf("%-9s %-34s %9.1f s  output %8ld KiB (input %8ld KiB)  peak %7ld KiB  %s\n", design, what, f.seconds,
              f.outputKiB, inputKiB, f.peakKiB, f.status.c_str());
  std::fflush(stdout);
}

}  // namespace

// The write of `doc` again, cancelled once its temporary holds half of the
// `full` bytes: how long after the request it ended, and what it left.
void cancelHalfway(const pdf::Document& doc, const std::string& out, std::uintmax_t full) {
  using Clock = std::chrono::steady_clock;
  std::filesystem::remove(out);
  std::stop_source cancel;
  std::atomic<bool> done{false};
  std::atomic<Clock::rep> askedAt{0};
  std::thread watcher([&] {
    while (!done) {
      std::error_code ec;
      if (std::filesystem::file_size(out + ".tmp", ec) >= full / 2 && !ec) {
        askedAt = Clock::now().time_since_epoch().count();
        cancel.request_stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  Error e = pdf::write(doc, out, cancel.get_token()).error();
  const Clock::time_point end = Clock::now();
  done = true;
  watcher.join();
  const double ms =
      askedAt == 0
          ? -1
          : std::chrono::duration<double, std::milli>(end - Clock::time_point(Clock::duration(askedAt.load()))).count();
  std::printf("writer cancelled halfway: ended %.1f ms after the request, \"%s\", output %s, temporary %s\n", ms,
              e.describe().c_str(), std::filesystem::exists(out) ? "LEFT" : "none",
              std::filesystem::exists(out + ".tmp") ? "LEFT" : "none");
}

// The writer alone on a document of `pages` kept pages.
int writerOnly(int pages) {
  ScratchDir dir;
  const std::string text = dir.path() + "/text.pdf", out = dir.path() + "/out.pdf";
  textDocument(pages, text);
  pdf::Document doc;
  doc.source = text;
  doc.pages.resize(static_cast<std::size_t>(pages));
  for (int p = 0; p < pages; ++p) doc.pages[static_cast<std::size_t>(p)].sourcePage = p;
  const long before = zimbrel::testing::procStatusKiB(::getpid(), "VmRSS");
  auto t0 = std::chrono::steady_clock::now();
  Error e = pdf::write(doc, out).error();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::uintmax_t full = e.ok() ? std::filesystem::file_size(out) : 0;
  std::printf(
      "writer: %d kept pages, %.2f s, input %ld KiB, output %ld KiB, resident before %ld KiB, peak %ld KiB, %s\n",
      pages, s, static_cast<long>(std::filesystem::file_size(text) / 1024), static_cast<long>(full / 1024), before,
      zimbrel::testing::procStatusKiB(::getpid(), "VmHWM"), e.ok() ? "ok" : e.describe().c_str());
  if (!e.ok()) return 1;
  cancelHalfway(doc, out, full);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "writer") return writerOnly(argc > 2 ? std::atoi(argv[2]) : 40001);
  const int scanPages = argc > 1 ? std::atoi(argv[1]) : 200;
  const int textPages = argc > 2 ? std::atoi(argv[2]) : 40001;
  const std::string previous = argc > 3 ? argv[3] : "";
  const std::chrono::minutes limit(argc > 4 ? std::atoi(argv[4]) : 180);
  const bool previousOnly = argc > 5 && std::string(argv[5]) == "previous-only";
  ScratchDir dir;
  const std::string scan = dir.path() + "/scan.pdf", text = dir.path() + "/text.pdf";
  if (scanPages > 0) scanDocument(dir.path(), scanPages, scan);
  if (textPages > 0) textDocument(textPages, text);
  struct Doc {
    std::string path, what;
    int pages;
  };
  std::vector<Doc> docsToRun;
  if (scanPages > 0) docsToRun.push_back({scan, std::to_string(scanPages) + " scanned pages, 200 dpi", scanPages});
  if (textPages > 0) docsToRun.push_back({text, std::to_string(textPages) + " text pages, all kept", textPages});
  for (const Doc& d : docsToRun) {
    const long inKiB = static_cast<long>(std::filesystem::file_size(d.path) / 1024);
    if (!previousOnly) report("new", d.what.c_str(), inKiB, runJob("", dir.path() + "/new", d.path, 200, limit));
    if (!previous.empty())
      report("previous", d.what.c_str(), inKiB, runJob(previous, dir.path() + "/old", d.path, 200, limit));
  }
}
