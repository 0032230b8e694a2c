// Refused: a job's status read without App::mu.
#include "app/app.h"

namespace zimbrel {

bool probe(const App& app, const Job& job) { return app.state(job).Status == JobStatus::done; }

}  // namespace zimbrel
