// What a run keeps in its job's work folder so that the next run of the job,
// after a cancel or an interruption, goes on from the pages already read:
// the basis of the run (what its pages depend on) and each finished page's
// results, one file a page, written as soon as the page is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/page_run.h"

namespace zimbrel::pipeline {

// What was noted of one page while it was read, and comes back with it.
enum PageMark : uint8_t {
  kMarkKept = 1,         // its own text was taken over
  kMarkTurned = 2,       // recognised again turned
  kMarkMissingFont = 4,  // text lost for want of a font
  kMarkReduced = 8,      // an image read from a scaled-down copy
  kMarkFirstFrame = 16,  // only the first of several frames read
};

// What the pages of a run depend on, as one text: the stored document (its
// size and last change), the installed languages used, and the settings
// that change a page's results.
struct RunBasis {
  std::string document;
  std::string langs;
  std::string settings;
  bool operator==(const RunBasis&) const = default;
};
RunBasis basisOf(const PageRun& r);

// Why the pages of an earlier run were not taken: "document", "langs" or
// "settings" (the first that differs), or "" when the basis is the same.
std::string differs(const RunBasis& before, const RunBasis& now);

// The pages an earlier run of the job left in `r.jobDir`, taken into `r`'s
// slots (and counted on the job, their marks noted again) when that run had
// the same basis; one flag a page, set for each page taken. The folder is
// emptied when its basis differs or cannot be read, and `why` then says
// which part differed ("" when the folder held no earlier run). `r.jobDir`
// then records `now` as the basis of this run.
std::vector<uint8_t> takeEarlierPages(PageRun& r, const RunBasis& now, std::string& why);

// Writes page i's results to the work folder (a new file moved into place),
// when they can be kept there; a page that cannot be saved is read again by
// the next run.
void savePage(const PageRun& r, std::size_t i);

// After a cancel: leaves in `r.jobDir` only the basis, the saved pages and
// the page images they name; whatever the pages in flight had written goes.
void keepSavedPagesOnly(const PageRun& r);

// The work folder `jobDir` holds at least one saved page.
bool holdsSavedPages(const std::string& jobDir);

}  // namespace zimbrel::pipeline
