// Document job processing: languages, work folder, results folder, page
// count, the page tasks, then the result assembly.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/text.h"
#include "engine/engine.h"
#include "image/image.h"
#include "pdf/pdf.h"
#include "pipeline/assemble.h"
#include "pipeline/outputs.h"
#include "pipeline/page.h"
#include "pipeline/page_limits.h"
#include "pipeline/review.h"
#include "pipeline/pipeline.h"
#include "pipeline/resume.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::pipeline {
namespace {

// The job's work folder, the user's alone, removed with all it holds on
// every way out of the run but two: a finished run's page results stay there
// for the review until the job goes or runs again, and a cancelled run keeps
// the pages read for the next run of the job (pipeline/resume.h). A folder an
// earlier run of the job left is taken as it is (its pages are checked before
// any is used); anything else in its way (a link, a file) is removed first.
class WorkDir {
 public:
  explicit WorkDir(std::string path) : path_(std::move(path)) {
    std::error_code ec;
    const auto fsPath = platform::fsPath(path_);
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(fsPath, ec))) {
      std::filesystem::remove_all(fsPath, ec);
    }
    platform::makePrivateDir(platform::pathText(fsPath.parent_path()));
    std::filesystem::create_directory(fsPath, ec);
    made_ = std::filesystem::is_directory(std::filesystem::symlink_status(fsPath, ec)) &&
            platform::makePrivateDir(path_);
  }
  bool made() const { return made_; }
  void keep() { keep_ = true; }
  ~WorkDir() {
    if (keep_) return;
    std::error_code ec;
    std::filesystem::remove_all(platform::fsPath(path_), ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool made_ = false;
  bool keep_ = false;
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The page count in a pdfinfo run's output, or the job's error: "E_PASS"
// when pdfinfo failed over a password or encryption, "E_PDF" when it failed
// otherwise or the count is not one the job can run.
Result<int64_t> pageCountIn(const CmdResult& info) {
  if (!info.error.ok()) {
    std::string said = lower(info.output);
    bool locked = said.find("password") != std::string::npos || said.find("encrypt") != std::string::npos;
    return Error::fail(locked ? ErrorCode::kPass : ErrorCode::kPdf);
  }
  int64_t pages = pagesLine(info.output);
  if (pages < 1 || pages > kMaxPages) return Error::fail(ErrorCode::kPdf);
  return pages;
}

struct PageList {
  int64_t count = 1;
  std::vector<int> dpis;                               // of a PDF's pages; empty for an image
  std::vector<pdf::PageSize> sizes;                    // of a PDF's pages as Poppler shows them; empty when unknown
  std::vector<std::optional<engine::PageArea>> crops;  // of a PDF's pages; empty when unknown
  std::vector<image::TiffPage> tiffPages;              // of a TIFF of several pages
};

// An image job's pages: each page of a TIFF, one for any other image (an
// animation gives its first frame).
Result<PageList> imagePages(App& app, Job& job) {
  bool cut = false;
  Result<std::vector<image::TiffPage>> tiff = image::tiffPages(job.Src, static_cast<std::size_t>(kMaxPages), &cut);
  if (!tiff.ok()) return tiff.error();
  // Said in the job's details: it ends "termine" with the pages there are.
  if (cut) app.notePagesCut(job);
  PageList list;
  if (tiff.value().size() > 1) {
    list.count = static_cast<int64_t>(tiff.value().size());
    list.tiffPages = std::move(tiff).value();
  }
  return list;
}

// The page count and each page's resolution, from the page sizes: a page
// too large for the pixel cap is rendered finer than asked for. One pdfinfo
// run gives both (it stops at the last page, and a count past kMaxPages
// fails anyway). When that run fails (it runs under ceilings), the count is
// asked for alone, without the memory ceiling (the page list may be what
// took the memory) but under the same time ceiling: the job then fails with
// what pdfinfo says of the document, or goes on with the job's DPI for
// every page.
Result<PageList> listPages(App& app, std::stop_token stop, Job& job, const std::string& readable,
                           const CmdRunner& run) {
  if (job.Kind != JobKind::pdf) return imagePages(app, job);
  const std::string pdfinfo = tool(app, engine::kPdfinfo);
  const int dpi = static_cast<int>(job.DPI);
  CmdOptions opt;
  opt.separateStderr = true;
  // About 400 bytes a page with its boxes: the most pages whole.
  opt.keepOutput = std::size_t{48} << 20;
  opt.memoryLimit = kTextMemory;
  opt.timeLimit = std::chrono::minutes(10);
  CmdResult sizes = run(stop, pdfinfo, engine::pdfinfoPagesArgs(1, kMaxPages, readable), opt);
  if (sizes.error.ok()) {
    Result<int64_t> pages = pageCountIn(sizes);
    if (!pages.ok()) return pages.error();
    return PageList{pages.value(),
                    pageDpis(sizes.output, pages.value(), dpi),
                    popplerSizes(sizes.output, pages.value()),
                    cropAreas(sizes.output, pages.value()),
                    {}};
  }
  CmdOptions countOnly;
  countOnly.timeLimit = opt.timeLimit;
  CmdResult counted = run(stop, pdfinfo, engine::pdfinfoArgs(readable), countOnly);
  // A run ended by its ceiling or as hung says that, not that the PDF is damaged.
  if (counted.overLimit || counted.error.code() == ErrorCode::kToolHung) return counted.error;
  Result<int64_t> pages = pageCountIn(counted);
  if (!pages.ok()) return pages.error();
  return PageList{pages.value(), pageDpis({}, pages.value(), dpi), {}, {}, {}};
}

bool sameSize(const pdf::PageSize& ours, const pdf::PageSize& poppler) {
  // pdfinfo prints six significant digits.
  auto near = [](double a, double b) { return std::fabs(a - b) <= std::max(0.5, 1e-5 * std::fabs(b)); };
  return poppler.width <= 0 ||
         (near(ours.width, poppler.width) && near(ours.height, poppler.height) && ours.rotate == poppler.rotate);
}

// True when the stored PDF opens for writing the text layer onto, every page
// of it whole, with the pages Poppler counted at the sizes Poppler shows;
// otherwise its pages are rebuilt from their images.
bool sameDocument(const std::string& src, const pdf::Access& access, int64_t pages,
                  const std::vector<pdf::PageSize>& poppler) {
  Result<std::vector<pdf::PageSize>> ours = pdf::pageSizes(src, access);
  if (!ours.ok() || static_cast<int64_t>(ours.value().size()) != pages) return false;
  for (std::size_t i = 0; i < poppler.size() && i < ours.value().size(); ++i) {
    if (!sameSize(ours.value()[i], poppler[i])) return false;
  }
  return true;
}

bool holdsArabic(const std::string& langSet) { return ("+" + langSet + "+").find("+ara+") != std::string::npos; }

// Feeds every index not `taken` from an earlier run to the page tasks,
// stopping at a cancellation, and waits for the tasks to end.
void runPages(PageRun& run, int64_t pages, int tasks, const std::vector<uint8_t>& taken) {
  std::vector<std::jthread> workers;
  workers.reserve(static_cast<std::size_t>(tasks));
  try {
    for (int t = 0; t < tasks; ++t) workers.emplace_back([&run] { pageTask(run); });
  } catch (const std::system_error&) {
    // The system gave fewer threads than asked: go on with those; with none
    // the job fails (no task waits on the queue then).
    if (workers.empty()) throw;
  }
  for (int64_t i = 0; i < pages; ++i) {
    if (run.stop.stop_requested()) break;
    if (taken[static_cast<std::size_t>(i)]) continue;
    run.queue.send(static_cast<std::size_t>(i));
  }
  run.queue.close();
  workers.clear();  // joins
}

}  // namespace

std::vector<int> pageDpis(std::string_view out, int64_t pages, int dpi) {
  std::vector<int> dpis(static_cast<std::size_t>(pages), dpi);
  while (!out.empty()) {
    std::size_t nl = out.find('\n');
    std::string line(out.substr(0, nl));
    out = nl == std::string_view::npos ? std::string_view() : out.substr(nl + 1);
    long long n = 0;
    double w = 0, h = 0;
    if (std::sscanf(line.c_str(), "Page %lld size: %lf x %lf pts", &n, &w, &h) != 3) continue;
    if (n < 1 || n > pages || !(w > 0) || !(h > 0)) continue;
    const double pixels = (w / 72 * dpi) * (h / 72 * dpi);
    const double side = std::max(w, h) / 72 * dpi;
    const double scale = std::min({1.0, std::sqrt(kMaxPagePixels / pixels), kMaxPageSide / side});
    if (scale < 1) dpis[static_cast<std::size_t>(n - 1)] = std::max(1, static_cast<int>(dpi * scale));
  }
  return dpis;
}

std::vector<pdf::PageSize> popplerSizes(std::string_view out, int64_t pages) {
  std::vector<pdf::PageSize> sizes(static_cast<std::size_t>(pages));
  while (!out.empty()) {
    std::size_t nl = out.find('\n');
    std::string line(out.substr(0, nl));
    out = nl == std::string_view::npos ? std::string_view() : out.substr(nl + 1);
    long long n = 0, rot = 0;
    double w = 0, h = 0;
    if (std::sscanf(line.c_str(), "Page %lld size: %lf x %lf pts", &n, &w, &h) == 3) {
      if (n >= 1 && n <= pages && w > 0 && h > 0) {
        sizes[static_cast<std::size_t>(n - 1)].width = w;
        sizes[static_cast<std::size_t>(n - 1)].height = h;
      }
    } else if (std::sscanf(line.c_str(), "Page %lld rot: %lld", &n, &rot) == 2 && n >= 1 && n <= pages) {
      sizes[static_cast<std::size_t>(n - 1)].rotate = pdf::shownRotation(rot);
    }
  }
  return sizes;
}

namespace {

// A box as pdfinfo prints it: left, bottom, right, top.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool known = false;
};

// The crop box within the media box as the page is shown, in whole points
// from the top left of the media box turned by `rotate` (pdftotext's crop
// area turns with the page); widened outwards so that nothing shown is cut.
std::optional<engine::PageArea> shownArea(const Box& media, const Box& crop, int rotate) {
  auto same = [](double a, double b) { return std::fabs(a - b) < 0.005; };
  if (!media.known || !crop.known) return std::nullopt;
  if (same(media.x0, crop.x0) && same(media.y0, crop.y0) && same(media.x1, crop.x1) && same(media.y1, crop.y1)) {
    return std::nullopt;
  }
  // The crop box's left, top, right and bottom edges measured from the
  // media box's left and top edges, before the page is turned.
  const double left = crop.x0 - media.x0, right = crop.x1 - media.x0;
  const double top = media.y1 - crop.y1, bottom = media.y1 - crop.y0;
  const double width = media.x1 - media.x0, height = media.y1 - media.y0;
  double x0 = left, y0 = top, x1 = right, y1 = bottom;
  if (rotate == 90) {
    x0 = height - bottom, x1 = height - top, y0 = left, y1 = right;
  } else if (rotate == 180) {
    x0 = width - right, x1 = width - left, y0 = height - bottom, y1 = height - top;
  } else if (rotate == 270) {
    x0 = top, x1 = bottom, y0 = width - right, y1 = width - left;
  }
  // pdftotext takes the area in ints; a box beyond them is read whole.
  constexpr double kMost = 2147483647;
  for (double v : {x0, y0, x1, y1}) {
    if (!(std::fabs(v) < kMost)) return std::nullopt;
  }
  engine::PageArea area;
  area.x = static_cast<int64_t>(std::floor(x0 + 0.005));
  area.y = static_cast<int64_t>(std::floor(y0 + 0.005));
  area.width = static_cast<int64_t>(std::ceil(x1 - 0.005)) - area.x;
  area.height = static_cast<int64_t>(std::ceil(y1 - 0.005)) - area.y;
  if (area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0) return std::nullopt;
  return area;
}

}  // namespace

std::vector<std::optional<engine::PageArea>> cropAreas(std::string_view out, int64_t pages) {
  const auto count = static_cast<std::size_t>(pages);
  std::vector<Box> media(count), crop(count);
  std::vector<int> rotate(count, 0);
  while (!out.empty()) {
    std::size_t nl = out.find('\n');
    std::string line(out.substr(0, nl));
    out = nl == std::string_view::npos ? std::string_view() : out.substr(nl + 1);
    long long n = 0, rot = 0;
    char kind[16] = {};
    Box b;
    if (std::sscanf(line.c_str(), "Page %lld rot: %lld", &n, &rot) == 2 && n >= 1 && n <= pages) {
      rotate[static_cast<std::size_t>(n - 1)] = pdf::shownRotation(rot);
    } else if (std::sscanf(line.c_str(), "Page %lld %15[A-Za-z]: %lf %lf %lf %lf", &n, kind, &b.x0, &b.y0, &b.x1,
                           &b.y1) == 6 &&
               n >= 1 && n <= pages && b.x1 > b.x0 && b.y1 > b.y0) {
      b.known = true;
      const std::string k = kind;
      if (k == "MediaBox") media[static_cast<std::size_t>(n - 1)] = b;
      if (k == "CropBox") crop[static_cast<std::size_t>(n - 1)] = b;
    }
  }
  std::vector<std::optional<engine::PageArea>> areas(count);
  for (std::size_t i = 0; i < count; ++i) areas[i] = shownArea(media[i], crop[i], rotate[i]);
  return areas;
}

int64_t pagesLine(std::string_view out) {
  int64_t count = 1;
  while (!out.empty()) {
    std::size_t nl = out.find('\n');
    std::string_view line = out.substr(0, nl);
    out = nl == std::string_view::npos ? std::string_view() : out.substr(nl + 1);
    if (line.substr(0, 6) != "Pages:") continue;
    count = parseWholeNumber(trimAscii(line.substr(6))).value_or(0);
  }
  return count;
}

Machine thisMachine() { return {platform::processorCount(), platform::availableMemory()}; }

int pageTaskCount(const Machine& machine, int64_t pages, int64_t setting) {
  int64_t tasks = setting > 0 ? setting : machine.processors - 1;
  tasks = std::min(tasks, pages);
  if (machine.availableMemory > 0) {
    uint64_t spare = machine.availableMemory > kSystemReserve ? machine.availableMemory - kSystemReserve : 0;
    tasks = std::min(tasks, static_cast<int64_t>(spare / kTaskMemory));
  }
  return static_cast<int>(std::max<int64_t>(tasks, 1));
}

uint64_t memoryBudget(const Machine& machine) {
  if (machine.availableMemory == 0) return 0;
  // Below the reserve, a budget of one byte runs one tool at a time.
  return machine.availableMemory > kSystemReserve ? machine.availableMemory - kSystemReserve : 1;
}

namespace {

// What a run copies from the App when it starts.
struct RunCopies {
  std::string tesseract;
  std::string tessData;
  bool keepText = false;
  bool pdfa = false;
  int64_t setting = 0;
  std::string password;  // for a protected PDF, given for this run
};

// The copy without protection of a protected PDF, beside the job's work
// folder (whose pages may be emptied for a new run), removed with the run.
class ReadableCopy {
 public:
  explicit ReadableCopy(std::string path) : path_(std::move(path)) {}
  ~ReadableCopy() {
    std::error_code ec;
    std::filesystem::remove(platform::fsPath(path_), ec);
  }
  ReadableCopy(const ReadableCopy&) = delete;
  ReadableCopy& operator=(const ReadableCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

using TaskCount = std::function<int(int64_t pages, int64_t setting)>;

// The run in its work folder `jobDir`.
Error runIn(App& app, const std::stop_token& stop, const std::shared_ptr<Job>& job, const CmdRunner& run,
            const TaskCount& taskCount, uint64_t budget, WorkDir& work, const std::string& langSet,
            const RunCopies& copies) {
  const auto& [tesseract, tessData, keepText, pdfa, setting, password] = copies;
  const std::string& jobDir = work.path();
  Result<std::string> outDir = outputDir(app, *job);
  if (!outDir.ok()) return outDir.error();
  std::string readable = job->Src;
  std::optional<ReadableCopy> copy;
  if (job->Kind == JobKind::pdf && !password.empty()) {
    copy.emplace(jobDir + ".pdf");
    if (Error e = pdf::decryptedCopy(job->Src, copy->path(), {stop, password}); !e.ok()) return e;
    readable = copy->path();
  }
  Result<PageList> list = listPages(app, stop, *job, readable, run);
  if (!list.ok()) return list.error();
  const int64_t pages = list.value().count;
  app.setPageCount(*job, pages);

  PageRun r(app, job, stop, run, static_cast<std::size_t>(pages), password);
  r.readable = readable;
  r.jobDir = jobDir;
  r.keepExisting = keepText;
  r.pdfa = pdfa;
  r.tesseractPath = tesseract;
  r.tessdataDir = tessData;
  r.langSet = langSet;
  r.arabic = holdsArabic(langSet);
  r.budget.setTotal(budget);
  r.dpis = std::move(list.value().dpis);
  r.sizes = std::move(list.value().sizes);
  r.crops = std::move(list.value().crops);
  r.tiffPages = std::move(list.value().tiffPages);
  r.rebuild = job->Kind == JobKind::pdf && !sameDocument(job->Src, r.source(), pages, r.sizes);
  std::string restarted;
  const std::vector<uint8_t> taken = takeEarlierPages(r, basisOf(r), restarted);
  app.noteEarlierRun(*job, std::count(taken.begin(), taken.end(), 1), restarted);
  r.saving = true;
  int tasks = taskCount(pages, setting);
  app.setPageTasks(*job, tasks);
  runPages(r, pages, tasks, taken);

  if (stop.stop_requested()) {
    keepSavedPagesOnly(r);
    return Error::fail(ErrorCode::kCancelled);
  }
  for (const Error& e : r.errs) {
    if (!e.ok()) return e;
  }
  Error assembled = assembleResults(app, job, r, outDir.value());
  if (!assembled.ok()) return assembled;
  // Without its record the review has nothing to show; the job is done all
  // the same.
  if (Error kept = keepForReview(r); kept.ok()) {
    work.keep();
  } else {
    app.log.line("[" + job->ID + "] revue : " + kept.describe());
  }
  return assembled;
}

// The run with its page tasks counted by `taskCount` from the page count and
// the setting.
Error runJob(App& app, std::stop_token stop, const std::shared_ptr<Job>& job, const CmdRunner& run,
             const TaskCount& taskCount, uint64_t budget) {
  RunCopies copies;
  {
    MutexLock lock(app.mu);
    // The password goes with this run alone.
    copies = {app.setup.Tesseract, app.setup.TessData, app.settings.KeepText, app.settings.Pdfa, app.settings.PageTasks,
              std::exchange(app.state(*job).password, {})};
  }
  std::string langSet = engine::validLangs(copies.tessData, job->Langs);
  if (langSet.empty()) return Error::fail(ErrorCode::kLang);

  WorkDir work(platform::joinPath(app.workDir, job->ID));
  if (!work.made()) return Error::fail(ErrorCode::kFile, "work folder " + work.path() + " cannot be made");
  Error e = runIn(app, stop, job, run, taskCount, budget, work, langSet, copies);
  // The pages a cancelled run read stay for the job's next run, unless the
  // job is gone.
  if (stop.stop_requested() && !app.removed(*job) && holdsSavedPages(work.path())) work.keep();
  return e;
}

}  // namespace

Error process(App& app, std::stop_token stop, const std::shared_ptr<Job>& job) {
  return process(app, std::move(stop), job, systemRunner(), thisMachine());
}

Error process(App& app, std::stop_token stop, const std::shared_ptr<Job>& job, const CmdRunner& run,
              const Machine& machine) {
  return runJob(
      app, std::move(stop), job, run,
      [&machine](int64_t pages, int64_t setting) { return pageTaskCount(machine, pages, setting); },
      memoryBudget(machine));
}

Error process(App& app, std::stop_token stop, const std::shared_ptr<Job>& job, const CmdRunner& run, int tasks) {
  return runJob(
      app, std::move(stop), job, run, [tasks](int64_t, int64_t) { return tasks; }, 0);
}

}  // namespace zimbrel::pipeline
