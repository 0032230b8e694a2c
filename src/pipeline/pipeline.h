// Document processing: one queued job turned into its searchable PDF, text
// file and Word document, page by page on a few page tasks.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>

#include "app/app.h"
#include "base/error.h"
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

// The number of page tasks for a machine with `processors` logical
// processors: one less than that, at least 1 and at most 4.
int pageTaskCount(int processors);

// Runs `job` (status "encours", its upload fields fixed) to its outputs and
// result fields. Success, or the error whose text becomes Job.Error: an error
// code ("E_LANG", "E_PASS", "E_PDF", "E_DIR", "E_EMPTY"), the failure text of
// an outside program or of a file. Returns soon after `stop` fires (the tools
// that run are killed); the job's work folder under App::workDir exists only
// while this runs. Takes App::mu briefly; must be called without it.
Error process(App& app, std::stop_token stop, const std::shared_ptr<Job>& job);

// The same with the outside programs run by `run` and `tasks` page tasks
// (0: pageTaskCount of this machine), for tests and benchmarks.
Error process(App& app, std::stop_token stop, const std::shared_ptr<Job>& job, const CmdRunner& run, int tasks);

}  // namespace zimbrel::pipeline
