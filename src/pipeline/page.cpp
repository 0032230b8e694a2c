// Page OCR: one page of a job kept, or rendered, straightened, recognised and
// digit-reviewed.
#include "pipeline/page.h"

#include <filesystem>
#include <new>

#include "engine/commands.h"
#include "pipeline/orientation.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::pipeline {
namespace {

// A page whose own text is shorter than this (after trimming) is recognised
// again rather than kept.
constexpr std::size_t kKeptTextBytes = 40;

bool pdfJob(const Job& job) { return job.Kind == "pdf"; }

// The file's bytes, or "" when it cannot be read or holds more than `cap`.
std::string readWhole(const std::string& path, std::size_t cap) {
  Result<std::string> bytes = platform::readFile(path, cap);
  return bytes.ok() ? std::move(bytes).value() : std::string();
}

void countDone(pageRun& r, bool kept) {
  std::lock_guard<std::mutex> lock(r.app.mu);
  r.job->Done += 1;
  if (kept) r.job->Kept += 1;
}

// The page's own text taken over with its page split off, when the text is
// long enough. The text comes from standard output alone: Poppler's warnings
// about a damaged file go to standard error and belong to no page.
bool keepPage(pageRun& r, std::size_t i, int n, const std::string& work) {
  const Job& job = *r.job;
  CmdOptions textOnly;
  textOnly.separateStderr = true;
  textOnly.keepOutput = kMaxPageTextBytes;
  CmdResult text = r.runner(r.stop, tool(r.app, engine::kPdftotext), engine::pdftotextArgs(n, job.Src), textOnly);
  // More text than any real page holds is a text bomb: the page is rendered
  // and recognised instead.
  if (!text.error.ok() || text.outputCut || trimmedSize(text.output) < kKeptTextBytes) return false;
  CmdResult split = r.runner(r.stop, tool(r.app, engine::kPdfseparate), engine::pdfseparateArgs(n, job.Src, work), {});
  if (!split.error.ok()) return false;
  // pdftotext ends the page with a form feed; the assembly puts exactly one
  // between pages, so the page's own one would make an extra page.
  std::string& kept = text.output;
  while (!kept.empty() && kept.back() == '\f') kept.pop_back();
  r.texts[i] = std::move(kept);
  r.pdfs[i] = work + ".pdf";
  countDone(r, true);
  return true;
}

// Turns the rendered page upright when the orientation detection asks for
// it; any failure leaves the page as it is.
void straighten(pageRun& r, const std::string& image) {
  CmdResult osd = r.runner(r.stop, r.tesseractPath, engine::osdArgs(image, r.tessdataDir), {});
  if (!osd.error.ok()) return;
  int angle = parseRotate(osd.output);
  if (angle == 0) return;
  Error turned = rotateJPEG(image, angle);
  if (!turned.ok()) r.app.log.line("rotation : " + turned.text());
}

void reviewDigits(pageRun& r, std::size_t i, const std::string& image, const std::string& table) {
  r.reviewed[i] = 1;
  std::optional<arabic_digits::GreyImage> grey = reviewImage(image);
  if (!grey) return;
  Result<std::string> words = platform::readFile(table, kMaxReviewTableBytes);
  if (!words.ok()) return;
  arabic_digits::ReviewResult reviewed = arabic_digits::rewriteArabicDigits(r.texts[i], words.value(), &*grey);
  r.texts[i] = std::move(reviewed.text);
  r.changes[i] = std::move(reviewed.changes);
}

void runPage(pageRun& r, std::size_t i) {
  const Job& job = *r.job;
  const int n = static_cast<int>(i + 1);
  const std::string work = engine::workName(r.jobDir, n);
  const bool pdf = pdfJob(job);
  const int dpi = static_cast<int>(job.DPI);
  std::string image = job.Src;
  if (pdf) {
    if (r.keepExisting && keepPage(r, i, n, work)) return;
    CmdResult render =
        r.runner(r.stop, tool(r.app, engine::kPdftoppm), engine::pdftoppmArgs(n, dpi, job.Src, work), {});
    if (!render.error.ok()) {
      r.errs[i] = render.error;
      return;
    }
    image = work + ".jpg";
    if (job.Rotate) straighten(r, image);
  }
  CmdResult ocr = r.runner(r.stop, r.tesseractPath,
                           engine::ocrArgs(image, work, r.langSet, r.tessdataDir, job.Rotate, pdf, dpi), {});
  if (!ocr.error.ok()) {
    r.errs[i] = ocr.error;
    return;
  }
  r.texts[i] = readWhole(work + ".txt", kMaxPageTextBytes);
  r.pdfs[i] = work + ".pdf";
  // A page without Arabic script has no Arabic numbers to check, even when
  // Arabic is one of the job's languages.
  if (r.arabic && arabic_digits::holdsArabicScript(r.texts[i])) reviewDigits(r, i, image, work + ".tsv");
  if (pdf) {
    std::error_code ec;
    std::filesystem::remove(platform::fsPath(image), ec);
  }
  countDone(r, false);
}

}  // namespace

pageRun::pageRun(App& a, std::shared_ptr<Job> j, std::stop_token s, CmdRunner r, std::size_t pages)
    : app(a),
      job(std::move(j)),
      stop(std::move(s)),
      runner(std::move(r)),
      texts(pages),
      pdfs(pages),
      errs(pages),
      reviewed(pages, 0),
      changes(pages) {}

void pageTask(pageRun& run) {
  while (std::optional<std::size_t> index = run.queue.receive()) {
    if (run.stop.stop_requested()) continue;
    try {
      runPage(run, *index);
    } catch (const std::bad_alloc&) {
      // One page that cannot be held in memory fails, not the program.
      run.errs[*index] = Error::fail(failtext::kPageTooBig);
    }
  }
}

}  // namespace zimbrel::pipeline
