// The review of a finished job: its pages' images beside their text, the
// digit review's proposals where they stand, and the outputs written again
// with the proposals the user accepts.
//
// A finished run leaves its page results in the job's work folder
// (keepForReview); that folder goes with the job. What the review reads from
// it was written by the program itself, but it is still read with its types
// checked: a damaged record answers "E_GONE", never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "pipeline/page_run.h"
#include "pipeline/runner.h"

namespace zimbrel::pipeline {

// The record of the page results in the job's work folder.
inline constexpr const char* kReviewRecord = DataDir::kReviewRecord;
// The resolution the page images of the review are rendered at: a page fills
// a screen's height at about the size it is printed at.
inline constexpr int kViewDpi = 110;

// Writes what the outputs are made of (each page's text, word blocks, PDF
// page, proposals and the word table of a page with proposals) into the
// run's work folder, for the review and a later writing of the outputs, and
// removes from it every file the record does not need.
Error keepForReview(const PageRun& run);

// The review of a finished job as the page shows it:
// {"pages":[{"text":T,"proposals":[{"n":N,"old":O,"new":W,"box":[x0,y0,x1,y1]}]}]},
// the box in fractions of the page image's width and height (absent when not
// known), "n" numbering the proposals of the whole job from 0 in page order.
// "E_GONE" when the job's page results are not (or no longer) kept.
Result<std::string> reviewDocument(App& app, const Job& job);

// Page `page` (from 1) of a finished job as a PNG image at kViewDpi, rendered
// once by pdftoppm through `run` and kept in the work folder.
// "E_NOT_FOUND" for a page the job does not have, "E_GONE" as above.
Result<std::string> reviewPageImage(App& app, const std::shared_ptr<Job>& job, int64_t page, const CmdRunner& run);

// The job's outputs written again into the results folder with the
// proposals numbered in `refused` put back to the engine's reading and the
// others kept, each under a new name (the first outputs stay as they are);
// the proposals are then the user's reading, so no list of them follows the
// text. The paths written; "E_NOT_FOUND" for a number that is no proposal.
Result<JobResults> rewriteOutputs(App& app, const std::shared_ptr<Job>& job, const std::vector<int64_t>& refused,
                                  const CmdRunner& run);

}  // namespace zimbrel::pipeline
