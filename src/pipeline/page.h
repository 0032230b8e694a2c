// Page OCR: the task that turns the pages of a job run, one index at a
// time, into their pages of the searchable PDF and their texts.
#pragma once

#include <string_view>

#include "pipeline/page_run.h"

namespace zimbrel::pipeline {

// Takes indices from run.queue until it is closed and empty, and turns each
// page into its page of the searchable PDF and its text (kept, or rendered,
// read from a straightened copy when askew, recognised, recognised again
// turned when it reads badly, and for Arabic digit-reviewed; the layer of a
// page that holds text of its own leaves those words out). Counts Job.Done
// and Job.Kept under App::mu. Indices taken after a cancellation are skipped.
void pageTask(PageRun& run);

// True when the messages of a page's rendering (pdftoppm's standard error)
// say that some of its text was not drawn: a font that was neither embedded
// nor found among the system's fonts ("Couldn't find a font for ...") or
// that failed to load (an error line about a font). Such text is left out of
// the image without failing the run, so it is missing from the recognised
// text as well. Warnings ("Syntax Warning: ...") change nothing drawn and do
// not count.
bool renderLostText(std::string_view messages);

}  // namespace zimbrel::pipeline
