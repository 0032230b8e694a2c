/*
 * Sizes the per-page result lists to the page count before any task starts, so tasks write their
 * slots without reallocation.
 */
#include "pipeline/page_run.h"

#include <utility>

namespace zimbrel::pipeline {

// Initialisers read the member `job`, since `j` is already moved from; `job` must stay declared
// before `readable` and `imageCovers`.
PageRun::PageRun(App& a, std::shared_ptr<Job> j, std::stop_token s, CmdRunner r, std::size_t count,
                 std::string pass)
    : app(a),
      job(std::move(j)),
      stop(std::move(s)),
      runner(std::move(r)),
      password(std::move(pass)),
      readable(job->Src),
      texts(count),
      pages(count),
      errs(count),
      reviewed(count, 0),
      changes(count),
      blocks(count),
      tables(count),
      marks(count, 0) {}

}  // namespace zimbrel::pipeline
