// Refused: a job's state reached around App::state.
#include "app/app.h"

namespace zimbrel {

int64_t probe(const Job& job) { return job.state_.Done; }

}  // namespace zimbrel
