// Builds: a job's state read and changed with App::mu held, by a scoped lock
// and by a function that needs the lock; its upload fields read without it.
#include "app/app.h"

namespace zimbrel {

int64_t doneLocked(const App& app, const Job& job) REQUIRES(app.mu) { return app.state(job).Done; }

int64_t probe(App& app, Job& job) {
  std::string id = job.ID;
  MutexLock lock(app.mu);
  app.state(job).Status = JobStatus::done;
  return doneLocked(app, job) + static_cast<int64_t>(id.size());
}

}  // namespace zimbrel
