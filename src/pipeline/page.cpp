// Page OCR: one page of a job kept, or rendered, straightened, recognised
// (again turned when it reads badly) and digit-reviewed.
#include "pipeline/page.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <new>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "engine/commands.h"
#include "image/image.h"
#include "pipeline/orientation.h"
#include "pipeline/own_words.h"
#include "pipeline/page_layout.h"
#include "pipeline/page_limits.h"
#include "pipeline/pipeline.h"
#include "pipeline/resume.h"
#include "pipeline/review_input.h"
#include "pipeline/text_layer.h"
#include "pipeline/text_measure.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::pipeline {
namespace {

// A page whose own text is shorter than this (after trimming) is recognised
// again rather than kept.
constexpr std::size_t kKeptTextBytes = 40;
// A page with less text than this may be a scan with a stamp or a header
// laid on as text: it is recognised when an image covers most of it and its
// own words only a small part.
constexpr std::size_t kFewTextBytes = 1000;
constexpr double kScanImageCover = 0.5;
constexpr double kStampTextCover = 0.1;

bool pdfJob(const Job& job) { return job.Kind == JobKind::pdf; }

bool asksPdf(const Job& job) {
  return std::find(job.Outputs.begin(), job.Outputs.end(), Output::pdf) != job.Outputs.end();
}

// The file's bytes, or "" when it cannot be read or holds more than `cap`.
std::string readWhole(const std::string& path, std::size_t cap) {
  Result<std::string> bytes = platform::readFile(path, cap);
  return bytes.ok() ? std::move(bytes).value() : std::string();
}

using Clock = std::chrono::steady_clock;

// A tool run of the page under its ceilings: it first waits until its
// memory ceiling fits in the run's budget, and gets what is left of the
// page's time.
CmdResult runBounded(PageRun& r, const std::string& program, const std::vector<std::string>& args, CmdOptions opt,
                     uint64_t memory, Clock::time_point deadline) {
  opt.memoryLimit = memory;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  opt.timeLimit = std::max(left, std::chrono::milliseconds(1));
  MemoryBudget::Hold hold(r.budget, memory, r.stop);
  return r.runner(r.stop, program, args, opt);
}

// Where page i's crop box lies when it is not the page's media box; null
// otherwise.
const engine::PageArea* cropArea(const PageRun& r, std::size_t i) {
  return i < r.crops.size() && r.crops[i] ? &*r.crops[i] : nullptr;
}

// Pages whose own texts one pdftotext run reads. Every run parses the whole
// document, so one run a page costs the square of the page count: 7.5 pages
// a second on a 40,001-page text document. A chunk of 200 pages makes that
// 200 runs, and holds about a megabyte of text on such a document.
constexpr std::size_t kTextChunkPages = 200;
// The most a chunk run may print before it counts as damaged and its pages
// are read one by one.
constexpr std::size_t kMaxChunkTextBytes = std::size_t{64} << 20;

// The texts of `count` pages, each ended by a form feed; nothing when the
// output holds another number of pages.
std::optional<std::vector<std::string>> splitPages(std::string_view out, std::size_t count) {
  std::vector<std::string> texts;
  while (!out.empty() && texts.size() <= count) {
    std::size_t ff = out.find('\f');
    if (ff == std::string_view::npos) return std::nullopt;
    texts.emplace_back(out.substr(0, ff));
    out.remove_prefix(ff + 1);
  }
  if (texts.size() != count) return std::nullopt;
  return texts;
}

// The own texts of the pages of chunk `k` from one run, or nothing when the
// run fails, prints too much or gives another page count. The run gets the
// time of one page: a chunk cut by it is read page by page, each page with
// its own time.
std::optional<std::vector<std::string>> readChunk(PageRun& r, std::size_t k) {
  const std::size_t first = k * kTextChunkPages;
  const std::size_t count = std::min(kTextChunkPages, r.pages.size() - first);
  CmdOptions textOnly;
  textOnly.separateStderr = true;
  textOnly.keepOutput = std::min(count * (kMaxPageTextBytes + 1), kMaxChunkTextBytes);
  CmdResult text =
      runBounded(r, tool(r.app, engine::kPdftotext),
                 engine::pdftotextRangeArgs(static_cast<int>(first + 1), static_cast<int>(first + count), r.readable),
                 textOnly, kPageTextMemory, Clock::now() + pageTimeLimit(r.job->DPI));
  if (!text.error.ok() || text.outputCut) return std::nullopt;
  return splitPages(text.output, count);
}

// Page i's own text from its chunk, read by the first page task that asks
// for the chunk while the others wait; nothing when the chunk could not be
// read (or the job was cancelled meanwhile).
std::optional<std::string> chunkText(PageRun& r, std::size_t i) {
  PageTextCache& cache = r.ownTexts;
  const std::size_t k = i / kTextChunkPages;
  std::unique_lock<std::mutex> lock(cache.mu);
  auto [it, first] = cache.chunks.try_emplace(k);
  PageTextCache::Chunk& chunk = it->second;
  if (first) {
    lock.unlock();
    std::optional<std::vector<std::string>> texts;
    try {
      texts = readChunk(r, k);
    } catch (const std::bad_alloc&) {
      // The pages are read one by one, as a damaged chunk's.
    }
    lock.lock();
    chunk.loading = false;
    chunk.failed = !texts;
    if (texts) {
      // A cropped page reads its text alone; the chunk's whole page is
      // dropped so that the chunk goes once the other pages took theirs.
      chunk.texts = std::move(*texts);
      chunk.left = 0;
      for (std::size_t j = 0; j < chunk.texts.size(); ++j) {
        if (cropArea(r, k * kTextChunkPages + j)) {
          chunk.texts[j].clear();
        } else {
          ++chunk.left;
        }
      }
    }
    cache.cv.notify_all();
  } else {
    cache.cv.wait(lock, r.stop, [&chunk] { return !chunk.loading; });
  }
  if (chunk.loading || chunk.failed) return std::nullopt;
  std::string text = std::move(chunk.texts[i - k * kTextChunkPages]);
  if (--chunk.left == 0) cache.chunks.erase(it);
  return text;
}

// A page's own text from a run of its own (`args`), or nothing when the run
// fails or prints more than any page holds.
std::optional<std::string> pageText(PageRun& r, const engine::Args& args) {
  CmdOptions textOnly;
  textOnly.separateStderr = true;
  textOnly.keepOutput = kMaxPageTextBytes + 1;  // and its form feed
  CmdResult text = runBounded(r, tool(r.app, engine::kPdftotext), args, textOnly, kPageTextMemory,
                              Clock::now() + pageTimeLimit(r.job->DPI));
  if (!text.error.ok() || text.outputCut) return std::nullopt;
  return std::move(text.output);
}

// Page n's own words where they stand, or nothing when the run fails.
std::optional<OwnWords> ownWords(PageRun& r, int n) {
  CmdOptions textOnly;
  textOnly.separateStderr = true;
  // A word takes about a hundred bytes: a page's real words fit many times.
  textOnly.keepOutput = kMaxPageTextBytes;
  CmdResult boxes = runBounded(r, tool(r.app, engine::kPdftotext), engine::pdftotextBoxesArgs(n, r.readable), textOnly,
                               kPageTextMemory, Clock::now() + pageTimeLimit(r.job->DPI));
  if (!boxes.error.ok() || boxes.outputCut) return std::nullopt;
  return parseOwnWords(boxes.output);
}

// Whether an image covers most of page i.
bool mostlyImage(PageRun& r, std::size_t i) {
  Result<double> cover = r.imageCovers.cover(static_cast<int64_t>(i));
  return cover.ok() && cover.value() >= kScanImageCover;
}

// The page's own text, from its chunk or a run of its own; a cropped page's
// from a run limited to its crop box, as a plain run reads the whole media
// box (-cropbox does not narrow -layout's text).
std::optional<std::string> ownText(PageRun& r, std::size_t i, int n) {
  if (const engine::PageArea* area = cropArea(r, i)) {
    return pageText(r, engine::pdftotextAreaArgs(n, *area, r.readable));
  }
  std::optional<std::string> text = chunkText(r, i);
  if (!text) text = pageText(r, engine::pdftotextArgs(n, r.readable));
  return text;
}

// The own words of a page recognised although it holds text, or nothing for
// a page without any.
std::optional<OwnWords> wordsUnderLayer(PageRun& r, std::size_t i, int n) {
  std::optional<std::string> text = ownText(r, i, n);
  if (!text || trimmedSize(*text) == 0) return std::nullopt;
  return ownWords(r, n);
}

// The page's own text taken over, the page left as it is, when the text is
// long enough and the page is not a scan with a little text laid on; for a
// page recognised although it holds text, its words in `own`. The text comes
// from standard output alone: Poppler's warnings about a damaged file go to
// standard error and belong to no page.
bool keepPage(PageRun& r, std::size_t i, int n, std::optional<OwnWords>& own) {
  std::optional<std::string> text = ownText(r, i, n);
  if (!text) return false;
  // pdftotext ends the page with a form feed; the assembly puts exactly one
  // between pages, so the page's own one would make an extra page.
  // pdftotext writes the line ends of the system it runs on (CRLF on
  // Windows); each output writes its own, so the page keeps line feeds only.
  std::string kept = lineFeedsOnly(*text);
  while (!kept.empty() && kept.back() == '\f') kept.pop_back();
  // More text than any real page holds is a text bomb: the page is rendered
  // and recognised instead.
  if (kept.size() > kMaxPageTextBytes) return false;
  const std::size_t size = trimmedSize(kept);
  if (size == 0) return false;
  if (size < kKeptTextBytes) {
    own = ownWords(r, n);
    return false;
  }
  // A scan that carries a little text: an image covers most of the page,
  // its own words a small part.
  if (size < kFewTextBytes && mostlyImage(r, i)) {
    own = ownWords(r, n);
    if (own && wordCover(*own) < kStampTextCover) return false;
    own.reset();
  }
  r.texts[i] = std::move(kept);
  r.pages[i].kind = pdf::PageSpec::Kind::keep;
  r.pages[i].sourcePage = static_cast<int64_t>(i);
  r.marks[i] |= kMarkKept;
  r.app.countPage(*r.job, true);
  return true;
}

// The word table of the recognition, or "" when it is missing or larger than
// the review takes.
std::string readTable(const std::string& table) {
  Result<std::string> words = platform::readFile(table, kMaxReviewTableBytes);
  return words.ok() ? std::move(words).value() : std::string();
}

// What one recognition of a page image gave.
struct Reading {
  std::string text;
  std::string words;  // the word table
  double confidence = 0;
};

// An image job's image that Tesseract could not even read, as it was
// stored (damaged, cut short, compressed in a way its reader does not take,
// or another format than its name says: Leptonica says "pix not read"), is
// the image's fault, said so, not a bare failure of the tool.
Error unreadImage(const PageRun& r, const std::string& image, const CmdResult& ocr) {
  if (pdfJob(*r.job) || image != r.job->Src || ocr.error.code() != ErrorCode::kTool ||
      ocr.output.find("pix not read") == std::string::npos) {
    return ocr.error;
  }
  return Error::fail(ErrorCode::kImage, r.job->Name + " : the image does not decode");
}

// Tesseract's reading of `image` into work + ".txt" and ".tsv". `rotate`
// lets Tesseract find the orientation itself.
Result<Reading> recognise(PageRun& r, const std::string& image, const std::string& work, int dpi, bool rotate,
                          Clock::time_point deadline) {
  CmdResult ocr = runBounded(r, r.tesseractPath, engine::ocrArgs(image, work, r.langSet, r.tessdataDir, rotate, dpi),
                             {}, tesseractMemory(image::imagePixels(image)), deadline);
  if (!ocr.error.ok()) return unreadImage(r, image, ocr);
  Reading reading{lineFeedsOnly(readWhole(work + ".txt", kMaxPageTextBytes)), readTable(work + ".tsv")};
  reading.confidence = meanConfidence(reading.words);
  return reading;
}

void removeFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(platform::fsPath(path), ec);
}

// The image Tesseract reads for a rendered page: a straightened copy when
// the page is askew (its skew in `skew`), else the page itself.
std::string levelCopy(PageRun& r, const std::string& image, const std::string& work, double& skew) {
  skew = measureSkew(image);
  if (skew == 0) return image;
  const std::string level = work + "d.jpg";
  Error e = deskewJPEG(image, level, skew);
  if (e.ok()) return level;
  r.app.log.line("redressement : " + e.describe());
  skew = 0;
  return image;
}

// A rendered page read straightened (levelCopy) into `read`. A skew
// measured on something else than lines of text (a picture of noise beside
// a few words) can straighten the words out of Tesseract's reach: when the
// straightened copy reads no word, the page is read as it is, and `read`
// and `skew` say so.
Result<Reading> readStraightened(PageRun& r, const std::string& image, std::string& read, const std::string& work,
                                 int dpi, double& skew, Clock::time_point deadline) {
  read = levelCopy(r, image, work, skew);
  Result<Reading> level = recognise(r, read, work, dpi, false, deadline);
  if (read == image || !level.ok() || countNonSpace(level.value().text) > 0 || r.stop.stop_requested()) return level;
  Result<Reading> asIs = recognise(r, image, work, dpi, false, deadline);
  if (!asIs.ok() || countNonSpace(asIs.value().text) == 0) return level;
  removeFile(read);
  read = image;
  skew = 0;
  return asIs;
}

// A reading good enough to leave the page as it is (with Redresser on, a
// higher bar): the orientation check is for the others.
bool readsWell(const PageRun& r, const Reading& reading) {
  return reading.confidence >= (r.job->Rotate ? kReadsWell : kReadsBadly);
}

// The images of a page's work are named by their kind; only a JPEG can be
// turned (rotateJPEG).
bool isJpeg(const std::string& path) { return path.size() >= 4 && path.compare(path.size() - 4, 4, ".jpg") == 0; }

// A copy of `read` turned clockwise by `angle` into `turnedWork` + ".jpg"
// when `jpeg` (a PDF page's rendered JPEG stays one, as its page may be
// made of it) or ".png" (lossless, whatever `read` holds); its path, or the
// error.
Result<std::string> turnedImage(const std::string& read, const std::string& turnedWork, int angle, bool jpeg) {
  if (!jpeg) {
    const std::string turned = turnedWork + ".png";
    Error e = image::turnedCopy(read, turned, angle, kMaxRotatePixels);
    if (!e.ok()) return e;
    return turned;
  }
  const std::string turned = turnedWork + ".jpg";
  std::error_code ec;
  std::filesystem::copy_file(platform::fsPath(read), platform::fsPath(turned),
                             std::filesystem::copy_options::overwrite_existing, ec);
  Error e = ec ? Error::fail(ErrorCode::kFile, turned + ": " + ec.message()) : rotateJPEG(turned, angle);
  if (!e.ok()) return e;
  return turned;
}

// A page whose reading is poor gets the orientation check (with Redresser
// on, any page that does not read well); a confident turn is read again on
// a turned copy of `read`, which replaces `read` and `reading` when it reads
// better (`read` is then removed unless it is `keep`, the page's own image).
// The angle the page was turned by, or 0.
int uprightPage(PageRun& r, std::size_t i, std::string& read, const std::string& keep, const std::string& work, int dpi,
                Reading& reading, Clock::time_point deadline) {
  if (readsWell(r, reading)) return 0;
  CmdResult osd = runBounded(r, r.tesseractPath, engine::osdArgs(read, r.tessdataDir), {},
                             tesseractMemory(image::imagePixels(read)), deadline);
  if (!osd.error.ok()) return 0;
  const Orientation o = parseOrientation(osd.output);
  if ((o.angle != 90 && o.angle != 180 && o.angle != 270) || o.confidence < kTurnConfidence) return 0;
  const std::string turnedWork = work + "t";
  Result<std::string> turned = turnedImage(read, turnedWork, o.angle, pdfJob(*r.job) && isJpeg(read));
  Result<Reading> again =
      turned.ok() ? recognise(r, turned.value(), turnedWork, dpi, false, deadline) : Result<Reading>(turned.error());
  if (!again.ok() || again.value().confidence <= reading.confidence) {
    if (!again.ok()) r.app.log.line("rotation : " + again.error().describe());
    if (turned.ok()) removeFile(turned.value());
    return 0;
  }
  if (read != keep) removeFile(read);
  read = turned.value();
  reading = std::move(again).value();
  r.app.noteTurned(*r.job, static_cast<int64_t>(i + 1));
  r.marks[i] |= kMarkTurned;
  return o.angle;
}

// The image an image job's page is read from: `image` turned upright as the
// stored JPEG's EXIF orientation asks (the turn in `shown`), else `image`.
std::string exifUpright(PageRun& r, const std::string& image, const std::string& work, int& shown) {
  shown = 0;
  const int turn = image::exifTurn(r.job->Src);
  if (turn == 0) return image;
  Result<std::string> upright = turnedImage(image, work + "e", turn, false);
  if (!upright.ok()) {
    r.app.log.line("rotation : " + upright.error().describe());
    return image;
  }
  shown = turn;
  return upright.value();
}

void reviewDigits(PageRun& r, std::size_t i, const std::string& image, const std::string& words) {
  r.reviewed[i] = 1;
  if (words.empty()) return;
  std::optional<arabic_digits::GreyImage> grey = reviewImage(image);
  if (!grey) return;
  arabic_digits::ReviewResult reviewed = arabic_digits::rewriteArabicDigits(r.texts[i], words, &*grey);
  r.texts[i] = std::move(reviewed.text);
  r.changes[i] = std::move(reviewed.changes);
}

// The page's text made from its word table, in the reading order of its
// PDF text layer; Tesseract's own text stays when the table holds no word
// or other words.
void layOut(PageRun& r, std::size_t i, const std::string& words) {
  DocxPage blocks = pageBlocks(words, r.changes[i], r.texts[i]);
  if (blocks.empty()) return;
  r.texts[i] = blocksText(blocks);
  r.blocks[i] = std::move(blocks);
}

// The page of the searchable PDF for a recognised page: the source page
// with the layer, or, for image jobs and PDFs that do not open, a page made
// of the image itself (an image job's shown turned by `shown`, the turn its
// layer was read at).
Error describePage(PageRun& r, std::size_t i, const std::string& image, int dpi, int turn, int shown,
                   pdf::TextLayer layer, std::optional<pdf::PageImage> source) {
  pdf::PageSpec& page = r.pages[i];
  page.sourcePage = static_cast<int64_t>(i);
  page.layer = std::move(layer);
  page.turn = turn;
  if (pdfJob(*r.job) && !r.rebuild) {
    page.kind = pdf::PageSpec::Kind::overlay;
    return Error();
  }
  page.kind = pdf::PageSpec::Kind::image;
  if (!pdfJob(*r.job)) page.shownTurn = shown;
  if (source) {
    page.image = std::move(*source);
    return Error();
  }
  if (!pdfJob(*r.job)) return Error::fail(ErrorCode::kImage, image + ": the image does not decode");
  Result<pdf::PageImage> img = image::renderedPage(image, dpi);
  if (!img.ok()) return img.error();
  page.image = std::move(img).value();
  return Error();
}

// The stored image of an image job as its page, and the resolution
// Tesseract gets: the image's own when usable, else the job's. An image that
// does not decode here is left to Tesseract, and fails the page only when its
// PDF page is made.
std::optional<pdf::PageImage> imageSource(const Job& job, int& dpi) {
  Result<pdf::PageImage> img = image::pageImage(job.Src, dpi);
  if (!img.ok()) return std::nullopt;
  dpi = static_cast<int>(img.value().dpiX);
  return std::move(img).value();
}

// The first frame, or the scaled-down copy, of an image job's stored image
// as its page: the stored image's physical size.
std::optional<pdf::PageImage> frameSource(const image::ImageFrame& f, int dpi) {
  Result<pdf::PageImage> img = f.jpeg ? image::renderedPage(f.path, dpi) : image::pngPage(f.path, dpi);
  if (!img.ok()) return std::nullopt;
  img.value().dpiX = f.dpiX;
  img.value().dpiY = f.dpiY;
  return std::move(img).value();
}

// The frame of page i of an image job: page i of a multi-page TIFF, else
// the stored image's first frame (nothing when it is used as it is).
Result<std::optional<image::ImageFrame>> frameOf(PageRun& r, std::size_t i, const std::string& work, int dpi) {
  if (i >= r.tiffPages.size()) return image::imageFrame(r.job->Src, work, dpi, kMaxPagePixels, r.stop);
  Result<image::ImageFrame> page = image::tiffPageFrame(r.job->Src, r.tiffPages[i], work, dpi, kMaxPagePixels, r.stop);
  if (!page.ok()) return page.error();
  return std::optional<image::ImageFrame>(std::move(page).value());
}

// The image an image job's recognition reads: the stored one, one page of a
// TIFF, or its first frame or a scaled-down copy, which the job then says.
// A TIFF page of CCITT G4 goes into the PDF as it is stored. False once the
// page failed.
bool imagePage(PageRun& r, std::size_t i, const std::string& work, std::string& image, int& dpi,
               std::optional<pdf::PageImage>& source) {
  const Job& job = *r.job;
  const int jobDpi = dpi;
  Result<std::optional<image::ImageFrame>> frame = frameOf(r, i, work, dpi);
  if (!frame.ok()) {
    r.errs[i] = frame.error();
    return false;
  }
  if (!frame.value()) {
    source = imageSource(job, dpi);
  } else {
    const image::ImageFrame& f = *frame.value();
    image = f.path;
    dpi = std::max(1, static_cast<int>(std::lround(f.dpiX)));
    source = frameSource(f, dpi);
    r.app.noteImageFrame(*r.job, f.reduced, f.firstFrame);
    if (f.reduced) r.marks[i] |= kMarkReduced;
    if (f.firstFrame) r.marks[i] |= kMarkFirstFrame;
  }
  const image::TiffPage page = i < r.tiffPages.size() ? r.tiffPages[i] : image::TiffPage{};
  if (page.offset != 0 || (r.tiffPages.empty() && !frame.value())) {
    if (std::optional<pdf::PageImage> g4 = image::g4Page(job.Src, page, work + ".g4", jobDpi)) source = std::move(g4);
  }
  return true;
}

// Renders a PDF page; the rendered JPEG, or nothing once the page failed.
std::optional<std::string> renderPage(PageRun& r, std::size_t i, int n, const std::string& work, int dpi,
                                      Clock::time_point deadline) {
  CmdResult render = runBounded(r, tool(r.app, engine::kPdftoppm), engine::pdftoppmArgs(n, dpi, r.readable, work), {},
                                kRenderMemory, deadline);
  if (!render.error.ok()) {
    r.errs[i] = render.error;
    return std::nullopt;
  }
  if (renderLostText(render.output)) {
    r.app.noteMissingFont(*r.job, n);
    r.marks[i] |= kMarkMissingFont;
  }
  return work + ".jpg";
}

// The image a PDF page's recognition reads: the page's one image as it is
// stored, when that is all the page shows (no render, no second JPEG
// coding, its own resolution in `dpi`), else its render. With "Redresser"
// the page is rendered, as the turn is made on a rendered JPEG.
std::optional<std::string> pdfPageImage(PageRun& r, std::size_t i, int n, const std::string& work, int& dpi,
                                        bool& scanned, Clock::time_point deadline) {
  scanned = false;
  if (!r.rebuild && !r.job->Rotate) {
    if (std::optional<pdf::PageScan> scan = pdf::pageScan(r.job->Src, static_cast<int64_t>(i), work, kMaxPagePixels, r.source())) {
      scanned = true;
      dpi = std::max(1, static_cast<int>(std::lround(scan->dpiX)));
      return scan->path;
    }
  }
  return renderPage(r, i, n, work, dpi, deadline);
}

// The page rendered after all, in place of the image taken out of it, and
// read again straightened: for an image Tesseract does not read (damaged
// data that a render gets past), or one that cannot be turned (only a JPEG
// can) on a page that reads badly.
Result<Reading> readRendered(PageRun& r, std::size_t i, int n, const std::string& work, std::string& image,
                             std::string& read, int& dpi, double& skew, Clock::time_point deadline) {
  if (read != image) removeFile(read);
  removeFile(image);
  dpi = i < r.dpis.size() ? r.dpis[i] : static_cast<int>(r.job->DPI);
  std::optional<std::string> rendered = renderPage(r, i, n, work, dpi, deadline);
  if (!rendered) return r.errs[i];
  image = *rendered;
  return readStraightened(r, image, read, work, dpi, skew, deadline);
}

void runPage(PageRun& r, std::size_t i) {
  const Job& job = *r.job;
  const int n = static_cast<int>(i + 1);
  const std::string work = engine::workName(r.jobDir, n);
  const bool pdf = pdfJob(job);
  std::string image = job.Src;
  // A PDF page is rendered at its own resolution (a huge page coarser); an
  // image may bring its own.
  int dpi = i < r.dpis.size() ? r.dpis[i] : static_cast<int>(job.DPI);
  std::optional<pdf::PageImage> source;
  // The check of a PDF page's own text has its own time (its chunk may be
  // read by another page's task meanwhile); the page's time starts after it.
  std::optional<OwnWords> own;
  if (pdf && !r.rebuild) {
    if (r.keepExisting && keepPage(r, i, n, own)) return;
    if (!r.keepExisting) own = wordsUnderLayer(r, i, n);
  }
  const Clock::time_point deadline = Clock::now() + pageTimeLimit(job.DPI);
  bool scanned = false;
  if (pdf) {
    std::optional<std::string> input = pdfPageImage(r, i, n, work, dpi, scanned, deadline);
    if (!input) return;
    image = *input;
  } else if (!imagePage(r, i, work, image, dpi, source)) {
    return;
  }
  // A rendered page is read straightened and upright, an image upright;
  // their own pixels stay as they are, and the layer follows them.
  double skew = 0;
  int exif = 0;
  std::string read = pdf ? image : exifUpright(r, image, work, exif);
  Result<Reading> first = pdf ? readStraightened(r, image, read, work, dpi, skew, deadline)
                              : recognise(r, read, work, dpi, false, deadline);
  const bool unturnable = scanned && first.ok() && !isJpeg(image) && !readsWell(r, first.value());
  if (scanned && (unturnable || !first.ok()) && !r.stop.stop_requested()) {
    first = readRendered(r, i, n, work, image, read, dpi, skew, deadline);
  }
  if (!first.ok()) {
    if (r.errs[i].ok()) r.errs[i] = first.error();
    return;
  }
  Reading reading = std::move(first).value();
  const int turn = uprightPage(r, i, read, image, work, dpi, reading, deadline);
  // A page made anew from its rendering shows it upright.
  if (turn != 0 && r.rebuild) {
    Error e = rotateJPEG(image, turn);
    if (!e.ok()) r.app.log.line("rotation : " + e.describe());
  }
  r.texts[i] = std::move(reading.text);
  // A page without Arabic script has no Arabic numbers to check, even when
  // Arabic is one of the job's languages.
  if (r.arabic && arabic_digits::holdsArabicScript(r.texts[i])) reviewDigits(r, i, read, reading.words);
  layOut(r, i, reading.words);
  if (asksPdf(job)) {
    pdf::TextLayer layer = layerFromTable(reading.words, r.changes[i]);
    layer.skew = skew;
    if (own) leaveOutOwnWords(layer, *own, turn);
    Error e = describePage(r, i, image, dpi, turn, (exif + turn) % 360, std::move(layer), std::move(source));
    if (!e.ok()) {
      r.errs[i] = e;
      return;
    }
  }
  if (!r.changes[i].empty()) r.tables[i] = std::move(reading.words);
  if (read != image) removeFile(read);
  if (pdf && !r.rebuild) removeFile(image);
  r.app.countPage(*r.job, false);
}

// A line of Poppler's messages that starts with `kind` ("Syntax Error"),
// followed by its optional position and ": ".
bool startsAs(std::string_view line, std::string_view kind) {
  if (line.substr(0, kind.size()) != kind) return false;
  line.remove_prefix(kind.size());
  return !line.empty() && (line[0] == ':' || line[0] == ' ');
}

bool mentionsFont(std::string_view line) {
  std::string lower(line);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("font") != std::string::npos;
}

// The job's error for page `index` (0-based) whose processing threw.
Error pageFault(std::size_t index, std::string_view what) {
  return Error::fail(ErrorCode::kOther,
                     "page " + std::to_string(index + 1) + " : erreur interne (" + std::string(what) + ")");
}

}  // namespace

bool renderLostText(std::string_view messages) {
  while (!messages.empty()) {
    std::size_t nl = messages.find_first_of("\r\n");
    std::string_view line = messages.substr(0, nl);
    messages = nl == std::string_view::npos ? std::string_view() : messages.substr(nl + 1);
    if (line.find("Couldn't find a font") != std::string_view::npos) return true;
    if ((startsAs(line, "Syntax Error") || startsAs(line, "Error")) && mentionsFont(line)) return true;
  }
  return false;
}

void pageTask(PageRun& run) {
  while (std::optional<std::size_t> index = run.queue.receive()) {
    if (run.stop.stop_requested()) continue;
    try {
      runPage(run, *index);
      if (run.saving && run.errs[*index].ok()) savePage(run, *index);
    } catch (const std::bad_alloc&) {
      // One page that cannot be held in memory fails, not the program.
      run.errs[*index] = Error::fail(ErrorCode::kPageTooBig);
    } catch (const std::exception& e) {
      // Nor does any other fault of one page: an exception leaving this
      // thread would end the whole program, every other job with it.
      run.errs[*index] = pageFault(*index, e.what());
    } catch (...) {
      run.errs[*index] = pageFault(*index, "exception inconnue");
    }
  }
}

}  // namespace zimbrel::pipeline
