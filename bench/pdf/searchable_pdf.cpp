// The searchable PDF of whole jobs run by the real program with the real
// Tesseract and Poppler: a scanned document (every page recognised) and a
// long text document (every page kept). Prints the job time, the output's
// size and the program's peak memory; given the path of another build of
// the program (the previous design: Tesseract's PDF merged by pdfunite), the
// same documents through it beside.
//   bench_searchable_pdf [scanPages=200] [textPages=40001] [previous-program]
// With "writer" first, only the writing of the PDF of a text document whose
// every page is kept, in this process (no outside program runs):
//   bench_searchable_pdf writer [textPages=40001]
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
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

Figures runJob(const std::string& exe, const std::string& base, const std::string& doc, int dpi) {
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
  json job = waitEnd(p, ids[0], std::chrono::hours(3));
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.peakKiB = zimbrel::testing::procStatusKiB(p.pid(), "VmHWM");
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
  Error e = pdf::write(doc, out);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf(
      "writer: %d kept pages, %.2f s, input %ld KiB, output %ld KiB, resident before %ld KiB, peak %ld KiB, %s\n",
      pages, s, static_cast<long>(std::filesystem::file_size(text) / 1024),
      e.ok() ? static_cast<long>(std::filesystem::file_size(out) / 1024) : 0L, before,
      zimbrel::testing::procStatusKiB(::getpid(), "VmHWM"), e.ok() ? "ok" : e.text().c_str());
  return e.ok() ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "writer") return writerOnly(argc > 2 ? std::atoi(argv[2]) : 40001);
  const int scanPages = argc > 1 ? std::atoi(argv[1]) : 200;
  const int textPages = argc > 2 ? std::atoi(argv[2]) : 40001;
  const std::string previous = argc > 3 ? argv[3] : "";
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
    report("new", d.what.c_str(), inKiB, runJob("", dir.path() + "/new", d.path, 200));
    if (!previous.empty())
      report("previous", d.what.c_str(), inKiB, runJob(previous, dir.path() + "/old", d.path, 200));
  }
}
