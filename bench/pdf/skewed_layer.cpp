// How the text layer of a letter scanned askew reads, by skew: the letter
// is drawn level, turned by each angle (clockwise when positive), stored in
// a PDF, measured, straightened and recognised as the page task does, and
// its layer written over the page; each reader's character error rate is
// printed, with pdftotext's own reading order (-raw) beside its default.
// Needs ImageMagick, Tesseract (fra), Poppler, MuPDF and the readers of
// tests/pdf_readers.
//   bench_skewed_layer [angle...]      (default: 0 1 2.6 3.5 4.5 -2.6)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "documents.h"
#include "e2e_util.h"
#include "page_measures.h"
#include "pdf/pdf.h"
#include "pipeline/orientation.h"
#include "pipeline/text_layer.h"
#include "platform/platform.h"

using namespace zimbrel;
using namespace zimbrel::e2e;

namespace {

using docs::kLetter;

// The searchable PDF of the letter turned by `degrees`, in `dir`; its path,
// or "" when a step failed (said on standard error).
std::string skewedLayer(const std::string& dir, double degrees, double& measured) {
  const std::string level = dir + "/level.jpg", skewed = dir + "/skewed.jpg", pdf = dir + "/skewed.pdf",
                    copy = dir + "/copy.jpg", work = dir + "/copy", out = dir + "/out.pdf";
  docs::textImage(level, kLetter, 1240, 900, 30, 0, 44);
  docs::sh("convert " + docs::quote(level) + " -virtual-pixel white -distort SRT " + std::to_string(degrees) +
           " -quality 90 " + docs::quote(skewed));
  docs::scanPdf(pdf, {skewed});
  measured = pipeline::measureSkew(skewed);
  std::string read = skewed;
  if (measured != 0) {
    Error e = pipeline::deskewJPEG(skewed, copy, measured);
    if (!e.ok()) {
      std::fprintf(stderr, "straightening failed: %s\n", e.describe().c_str());
      return "";
    }
    read = copy;
  }
  docs::sh("OMP_THREAD_LIMIT=1 tesseract " + docs::quote(read) + " " + docs::quote(work) +
           " -l fra --psm 3 --dpi 150 -c tessedit_create_tsv=1 txt 2>/dev/null");
  pdf::TextLayer layer = pipeline::layerFromTable(readBytes(work + ".tsv"), {});
  layer.skew = measured;
  pdf::PageSpec page;
  page.kind = pdf::PageSpec::Kind::overlay;
  page.layer = std::move(layer);
  pdf::Document doc;
  doc.source = pdf;
  doc.pages.push_back(std::move(page));
  Result<pdf::Written> written = pdf::write(doc, out);
  if (!written.ok()) {
    std::fprintf(stderr, "writing failed: %s\n", written.error().describe().c_str());
    return "";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> angles;
  for (int i = 1; i < argc; ++i) angles.push_back(std::atof(argv[i]));
  if (angles.empty()) angles = {0, 1, 2.6, 3.5, 4.5, -2.6};
  const std::string dir = platform::tempDir() + "/bench_skewed_layer";
  docs::sh("rm -rf " + docs::quote(dir) + " && mkdir -p " + docs::quote(dir));
  const std::string want = joined(kLetter);
  std::printf("character error rates; skews in degrees, box heights in points\n");
  std::printf("%7s %8s | %9s %7s %7s %7s %7s | %s\n", "skew", "measured", "pdftotext", "-raw", "mutool", "pdfjs",
              "pdfium", "pdftotext box height");
  for (double degrees : angles) {
    double measured = 0;
    const std::string out = skewedLayer(dir, degrees, measured);
    if (out.empty()) return 1;
    const double raw = cer(want, tool("pdftotext -q -raw " + docs::quote(out) + " -"));
    std::vector<double> rates;
    for (const char* reader : {"pdftotext", "mutool", "pdfjs", "pdfium"})
      rates.push_back(cer(want, readWith(reader, out).text));
    std::vector<WordBox> words = pdftotextWords(out);
    std::vector<double> heights;
    for (const WordBox& w : words) heights.push_back(w.y1 - w.y0);
    std::sort(heights.begin(), heights.end());
    const double median = heights.empty() ? 0 : heights[heights.size() / 2];
    std::printf("%7.2f %8.2f | %9.4f %7.4f %7.4f %7.4f %7.4f | %.1f\n", degrees, measured, rates[0], raw, rates[1],
                rates[2], rates[3], median);
  }
  docs::sh("rm -rf " + docs::quote(dir));
  return 0;
}
