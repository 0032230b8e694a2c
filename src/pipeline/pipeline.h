// Document processing: one queued job turned into its searchable PDF, text
// file and Word document, page by page on a few page tasks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "engine/commands.h"
#include "pdf/pdf.h"
#include "pipeline/runner.h"

namespace zimbrel::pipeline {

// A PDF that claims more pages than this fails with "E_PDF" before anything
// is sized by its page count: the run keeps one slot per page in memory
// (about 150 bytes each, text aside) and one small PDF per page on disk, so a
// damaged page tree claiming billions of pages must not be believed.
inline constexpr int64_t kMaxPages = 100'000;

// The page count in pdfinfo's output: the number of its last "Pages:" line
// (blanks around it allowed, one leading "+"); 1 without such a line, 0 when
// that line does not hold a whole decimal number that fits.
int64_t pagesLine(std::string_view pdfinfoOutput);

// The most pixels a page is rendered with: 50 megapixels, where an A4 page
// at 600 DPI has 35. A larger page is rendered at a lower resolution.
inline constexpr double kMaxPagePixels = 50e6;

// The longest side of a rendered page: Tesseract refuses a longer one.
inline constexpr double kMaxPageSide = 32'767;

// The resolution of each page for pdfinfo's per-page output (lines "Page
// N size: W x H pts"): `dpi`, or lower where the page would be larger than
// kMaxPagePixels or a side longer than kMaxPageSide; `dpi` for a page
// without a size line.
std::vector<int> pageDpis(std::string_view pdfinfoPagesOutput, int64_t pages, int dpi);

// Each page as Poppler shows it, from the same output (lines "Page N size:
// W x H pts" and "Page N rot: R"; a rotation that is not a quarter turn
// counts as none, as Poppler renders it); a page without a size line gets
// a width of 0.
std::vector<pdf::PageSize> popplerSizes(std::string_view pdfinfoPagesOutput, int64_t pages);

// Where each page's crop box lies, from the same output (lines "Page N rot:
// R", "Page N MediaBox: X0 Y0 X1 Y1" and "Page N CropBox: ..."), widened to
// whole points: only that part of the page is shown. Nothing for a page whose
// crop box is its media box or whose boxes are not both known.
std::vector<std::optional<engine::PageArea>> cropAreas(std::string_view pdfinfoPagesOutput, int64_t pages);

// What the number of page tasks depends on.
struct Machine {
  int processors = 1;
  uint64_t availableMemory = 0;  // bytes free for new work when the run starts; 0: unknown
};
// This machine now.
Machine thisMachine();

// The peak memory of one page task (a Tesseract run with three languages),
// and what is left to the rest of the system before counting tasks.
inline constexpr uint64_t kTaskMemory = 150ull << 20;
inline constexpr uint64_t kSystemReserve = 512ull << 20;

// The number of page tasks of a run of `pages` pages on `machine`. With
// `setting` 0 ("auto"): one less than the logical processors; otherwise the
// setting. Then at most `pages`, and at most as many tasks as the available
// memory, less kSystemReserve, holds kTaskMemory (no memory bound when the
// system does not tell). Always at least 1.
int pageTaskCount(const Machine& machine, int64_t pages, int64_t setting);
// The memory the tool runs of one job may reserve together for their
// ceilings: what is available less kSystemReserve; 0 (no bound) when the
// system does not tell.
uint64_t memoryBudget(const Machine& machine);

// Runs `job` (status "encours", its upload fields fixed) to its outputs and
// result fields. Success, or the error that becomes Job.Failure (E_LANG,
// E_PASS, E_PDF, E_DIR, E_EMPTY, an outside program's E_TOOL, a page's
// E_PAGE_BIG or E_IMAGE, a file's E_FILE or E_DISK_FULL). Returns soon after `stop` fires (the tools
// that run are killed); the job's work folder under App::workDir exists only
// while this runs, but for a finished run, whose page results stay there for
// the review (pipeline/review.h). Takes App::mu briefly; must be called without it.
Error process(App& app, std::stop_token stop, const std::shared_ptr<Job>& job) EXCLUDES(app.mu);

// The same with the outside programs run by `run`, on `machine` instead of
// this one, for tests and benchmarks.
Error process(App& app, std::stop_token stop, const std::shared_ptr<Job>& job, const CmdRunner& run,
              const Machine& machine);
// The same on exactly `tasks` page tasks.
Error process(App& app, std::stop_token stop, const std::shared_ptr<Job>& job, const CmdRunner& run, int tasks);

}  // namespace zimbrel::pipeline
