// Page OCR: the task that turns the pages of a job run, one index at a
// time, into their pages of the searchable PDF and their texts.
#pragma once

#include "pipeline/page_run.h"

namespace zimbrel::pipeline {

// Takes indices from run.queue until it is closed and empty, and turns each
// page into its page of the searchable PDF and its text (kept, or rendered, straightened and
// recognised, and for Arabic digit-reviewed). Counts Job.Done and Job.Kept
// under App::mu. Indices taken after a cancellation are skipped.
void pageTask(PageRun& run);

}  // namespace zimbrel::pipeline
