// Result assembly of a finished job run.
#include "pipeline/assemble.h"

#include <algorithm>
#include <filesystem>

#include "base/text.h"
#include "docx/docx.h"
#include "pdf/pdf.h"
#include "pdf/pdfa.h"
#include "pipeline/outputs.h"
#include "pipeline/text_measure.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::pipeline {
namespace {

constexpr std::size_t kMaxListedChanges = 12;
constexpr unsigned kTextMode = 0644;
constexpr unsigned kPrivateMode = 0600;  // the copy kept in the data folder
// The PDF and Word outputs are read-write for all before the umask, as the
// user's other documents are.
constexpr unsigned kOutputMode = 0666;
constexpr const char* kPageBreak = "\n\f\n";
constexpr const char* kMark = " (OCR)";  // after the stem of every output's name
constexpr const char* kReviewNote =
    "Contrôle des nombres : relisez tous les chiffres sur l’original PDF ou image.\n"
    "تحقق من جميع الأرقام في المستند الأصلي.";

bool asked(const Job& job, Output output) {
  return std::find(job.Outputs.begin(), job.Outputs.end(), output) != job.Outputs.end();
}

std::string changeEntry(const arabic_digits::ReviewChange& c) { return "« " + c.Old + " » → « " + c.New + " »"; }

// The review's mark, the number of changes, and each page's changes (none
// for a blank page).
struct ReviewTally {
  bool mark = false;
  int64_t total = 0;
  std::vector<std::vector<arabic_digits::ReviewChange>> byPage;
};

ReviewTally tallyReview(const PageRun& run) {
  ReviewTally t;
  t.byPage.resize(run.texts.size());
  for (std::size_t i = 0; i < run.texts.size(); ++i) {
    if (!run.reviewed[i]) continue;
    t.mark = true;
    if (trimmedSize(run.texts[i]) == 0) continue;
    t.total += static_cast<int64_t>(run.changes[i].size());
    t.byPage[i] = run.changes[i];
  }
  return t;
}

std::string joinPages(const std::vector<std::string>& texts) {
  std::string full;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) full += kPageBreak;
    full += texts[i];
  }
  return full;
}

// The text file's bytes: a byte order mark and Windows line ends.
std::string plainTextFile(std::string_view text) {
  std::string out = "\xEF\xBB\xBF";
  out.reserve(text.size() + text.size() / 16 + 3);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// What each page of the searchable PDF must show: a PDF's page as Poppler
// shows it, turned as the recognition turned it (a page made of its
// rendered image may be off by the rounding of its pixels); for an image
// job, any page with an area.
std::vector<pdf::ExpectedPage> expectedPages(const PageRun& run) {
  std::vector<pdf::ExpectedPage> expected(run.pages.size());
  for (std::size_t i = 0; i < expected.size() && i < run.sizes.size(); ++i) {
    const pdf::PageSize& poppler = run.sizes[i];
    if (poppler.width <= 0) continue;
    const bool across = (poppler.rotate + run.pages[i].turn) % 180 != 0;
    const int dpi = i < run.dpis.size() ? run.dpis[i] : static_cast<int>(run.job->DPI);
    expected[i].shownWidth = across ? poppler.height : poppler.width;
    expected[i].shownHeight = across ? poppler.width : poppler.height;
    expected[i].slack = run.pages[i].kind == pdf::PageSpec::Kind::image ? 2 * 72.0 / std::max(dpi, 1)
                                                                        : std::max(0.5, 1e-5 * expected[i].shownWidth);
  }
  return expected;
}

// One write of the searchable PDF, checked before it is handed over: one
// that does not show the pages the document shows is removed, never
// reported done.
Result<pdf::Written> writeCheckedPdf(PageRun& run, const std::string& path, bool pdfa) {
  pdf::Document doc;
  if (run.job->Kind == JobKind::pdf) doc.password = run.password;
  if (run.job->Kind == JobKind::pdf && !run.rebuild) doc.source = run.job->Src;
  // Pages made of renders keep the stored PDF's protection all the same.
  if (run.job->Kind == JobKind::pdf && run.rebuild) doc.protectionFrom = run.job->Src;
  doc.pages = std::move(run.pages);
  doc.producer = std::string("Zimbrel PDF OCR ") + kVersion;
  doc.pdfa = pdfa;
  Result<pdf::Written> written = pdf::write(doc, path, run.stop);
  run.pages = std::move(doc.pages);
  if (!written.ok()) return written.error();
  if (Error bad = pdf::checkOutput(path, expectedPages(run), run.source()); !bad.ok()) {
    std::error_code ec;
    std::filesystem::remove(platform::fsPath(path), ec);
    return bad;
  }
  return written;
}

// The file written claims PDF/A-2b only when the whole check, its layout
// included, finds nothing against it: otherwise it is written again as a
// plain PDF.
Result<pdf::Written> writeArchivePdf(PageRun& run, const std::string& path) {
  Result<pdf::Written> written = writeCheckedPdf(run, path, true);
  if (!written.ok() || !written.value().pdfa) return written;
  Result<std::vector<pdf::PdfaFault>> faults = pdf::checkPdfa(path, 2);
  if (faults.ok() && faults.value().empty()) return written;
  const std::string why = faults.ok() ? pdf::describe(faults.value()) : faults.error().describe();
  written = writeCheckedPdf(run, path, false);
  if (!written.ok()) return written;
  written.value().pdfaRefused = "other";
  written.value().pdfaFaults = why;
  return written;
}

// The searchable PDF: the stored document with the text layers, or for an
// image job (or a PDF that does not open) pages made of the page images;
// PDF/A-2b when the settings ask for it and the document allows it.
Error writePdf(PageRun& run, const std::string& path, JobResults& out) {
  Result<pdf::Written> written = run.pdfa ? writeArchivePdf(run, path) : writeCheckedPdf(run, path, false);
  if (!written.ok()) return written.error();
  const pdf::Written& w = written.value();
  const std::string tag = "[" + run.job->ID + "] PDF : ";
  if (!w.xmpKept.empty()) run.app.log.line(tag + "métadonnées XMP laissées telles quelles (" + w.xmpKept + ")");
  if (!w.pdfaRefused.empty()) {
    std::string faults = w.pdfaFaults;
    std::replace(faults.begin(), faults.end(), '\n', ' ');
    run.app.log.line(tag + "pas de PDF/A (" + w.pdfaRefused + ") : " + faults);
  }
  out.pdfa = w.pdfa;
  out.pdfaRefused = w.pdfaRefused;
  out.protection = !w.encrypted ? "" : w.copyForbidden ? "copy" : "kept";
  return Error();
}

// The Word document's pages: a recognised page's own blocks, a kept page's
// text, and the review's section after the last page.
std::vector<DocxPage> docxPages(const PageRun& run, const std::string& section) {
  std::vector<DocxPage> pages;
  for (std::size_t i = 0; i < run.texts.size(); ++i) {
    pages.push_back(i < run.blocks.size() && !run.blocks[i].empty() ? run.blocks[i] : textBlocks(run.texts[i]));
  }
  if (!section.empty()) pages.push_back(textBlocks(section));
  return pages;
}

Error writeOutput(Output kind, PageRun& run, const std::string& text, const std::string& section,
                  const std::string& path, JobResults& out) {
  if (kind == Output::pdf) return writePdf(run, path, out);
  if (kind == Output::txt) return platform::writeFileAtomic(path, plainTextFile(text), kTextMode);
  Result<std::string> docx = docxPackage(docxPages(run, section));
  if (!docx.ok()) return docx.error();
  return platform::writeFileAtomic(path, docx.value(), kOutputMode);
}

// Writes each output the job asks for under a name of its own. A failed
// write, or a cancel during or between the writes, removes what the others
// wrote: the job's result fields would not name them, so nothing would.
Error writeOutputs(PageRun& run, const std::string& text, const std::string& section, const std::string& stem,
                   const std::string& outDir, JobResults& out) {
  const std::pair<Output, std::string*> outputs[] = {
      {Output::pdf, &out.outPDF}, {Output::txt, &out.outTXT}, {Output::docx, &out.outDOCX}};
  std::vector<std::string> written;
  for (auto [kind, path] : outputs) {
    if (!asked(*run.job, kind)) continue;
    *path = outputPath(outDir, stem, kMark, "." + std::string(word(kind)));
    Error e = writeOutput(kind, run, text, section, *path, out);
    if (e.ok()) written.push_back(*path);
    if (run.stop.stop_requested()) e = Error::fail(ErrorCode::kCancelled);
    if (!e.ok()) {
      std::error_code ec;
      for (const std::string& f : written) std::filesystem::remove(platform::fsPath(f), ec);
      return e;
    }
  }
  return Error();
}

void keepTextCopy(const App& app, const Job& job, const std::string& text) {
  const DataDir data(app.dataDir);
  if (!platform::makePrivateDir(data.texts())) return;
  (void)platform::writeFileAtomic(data.textFile(job.ID), text, kPrivateMode);
}

}  // namespace

std::string reviewSection(const std::vector<std::vector<arabic_digits::ReviewChange>>& byPage) {
  std::string section;
  for (std::size_t i = 0; i < byPage.size(); ++i) {
    const auto& changes = byPage[i];
    if (changes.empty()) continue;
    std::vector<const arabic_digits::ReviewChange*> listed;
    for (const auto& c : changes) {
      if (listed.size() == kMaxListedChanges) break;
      bool seen = false;
      for (const auto* l : listed) seen = seen || (l->Old == c.Old && l->New == c.New);
      if (!seen) listed.push_back(&c);
    }
    section += "\nPage " + std::to_string(i + 1) + " — Lectures proposées, non validées (" +
               std::to_string(changes.size()) + ") : ";
    for (std::size_t k = 0; k < listed.size(); ++k) {
      if (k > 0) section += " ; ";
      section += changeEntry(*listed[k]);
    }
    section += ".";
  }
  return section.empty() ? section : kReviewNote + section;
}

std::string nameStem(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find_first_of("/\\", dot) != std::string_view::npos) {
    return std::string(name);
  }
  return std::string(name.substr(0, dot));
}

namespace {

// The stem as a file name can hold it and the saved list can keep it. A NUL
// byte would end the name at the system call: the file would be written
// under a shorter name than the one reported, and every candidate of
// `uniquePath` would name that same file. A byte that is not UTF-8 (a name
// from an older system, in Latin-1) is read as the Latin-1 letter it most
// likely is, so that the output's path is valid UTF-8 and reads back the
// same from the saved list; a control character of that set becomes "_".
std::string outputStem(std::string_view name) {
  const std::string stem = nameStem(name);
  std::string out;
  out.reserve(stem.size() + 8);
  for (std::size_t at = 0; at < stem.size();) {
    CodePoint c = codePointAt(stem, at);
    const auto byte = static_cast<unsigned char>(stem[at]);
    if (c.value == 0) {
      out += '_';
    } else if (c.value > 0) {
      out.append(stem, at, c.size);
    } else if (byte >= 0xA0) {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    } else {
      out += '_';
    }
    at += c.size;
  }
  return out;
}

}  // namespace

Error writeRunOutputs(PageRun& run, const std::string& outDir, bool listProposals, JobResults& out,
                      std::string& fullText) {
  const ReviewTally review = tallyReview(run);
  const std::string section = listProposals ? reviewSection(review.byPage) : std::string();
  const std::string pagesText = joinPages(run.texts);
  // The proposals come after the last page, apart from the user's text.
  const std::string full = section.empty() ? pagesText : pagesText + kPageBreak + section + "\n";
  if (Error e = writeOutputs(run, full, section, outputStem(run.job->Name), outDir, out); !e.ok()) return e;
  out.chars = countNonSpace(pagesText);
  out.numReview = review.mark;
  out.numChanges = review.total;
  fullText = full;
  return Error();
}

Error assembleResults(App& app, const std::shared_ptr<Job>& job, PageRun& run, const std::string& outDir) {
  JobResults results;
  std::string full;
  if (Error e = writeRunOutputs(run, outDir, true, results, full); !e.ok()) return e;
  app.setResults(*job, results);
  keepTextCopy(app, *job, full);
  if (results.chars == 0) return Error::fail(ErrorCode::kEmpty);
  return Error();
}

}  // namespace zimbrel::pipeline
