// Result assembly: the page results of a finished run become the job's
// searchable PDF, text file and Word document, its result fields and the copy
// of its text under "textes".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arabic_digits/arabic_digits.h"
#include "base/error.h"
#include "pipeline/page_run.h"

namespace zimbrel::pipeline {

// Writes the outputs asked for in Job.Outputs into `outDir` (PDF, then text,
// then Word, under names that never overwrite a file), sets the job's result
// fields under App::mu, keeps the text copy, and gives "E_EMPTY" when the
// text holds nothing but white space. A name too long for the file system
// has its stem shortened. The first failed write ends it with that error,
// and a cancel of the run (its `stop`) during the writes ends them soon with
// the error ErrorCode::kCancelled: either way the outputs already written are removed
// and no result field is set. Called after every page task of
// `run` ended without error.
Error assembleResults(App& app, const std::shared_ptr<Job>& job, PageRun& run, const std::string& outDir);

// The outputs of `run` that its job asks for, written into `outDir` as
// assembleResults writes them (the review's section after the text when
// `listProposals`): the paths and counts in `out`, the full text in
// `fullText`. Sets no field of the job. On failure nothing it wrote stays.
Error writeRunOutputs(PageRun& run, const std::string& outDir, bool listProposals, JobResults& out,
                      std::string& fullText);

// The section after the last page that lists the digit review's proposals:
// the review note, then a line for each page with changes (all of them
// counted, at most 12 distinct ones listed); "" when no page has any.
std::string reviewSection(const std::vector<std::vector<arabic_digits::ReviewChange>>& byPage);

// The name of an upload without its extension (the part from the last "."
// not followed by a "/" or "\").
std::string nameStem(std::string_view name);

}  // namespace zimbrel::pipeline
