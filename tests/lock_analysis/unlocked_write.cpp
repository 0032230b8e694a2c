// Refused: a job's progress changed after the lock was released.
#include "app/app.h"

namespace zimbrel {

void probe(App& app, Job& job) {
  {
    MutexLock lock(app.mu);
    app.state(job).Pages = 3;
  }
  app.state(job).Done += 1;
}

}  // namespace zimbrel
