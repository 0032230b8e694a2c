// Refused: a lock is held, but not the App's.
#include "app/app.h"

namespace zimbrel {

int64_t probe(const App& app, const Job& job, Mutex& other) {
  MutexLock lock(other);
  return app.state(job).Done;
}

}  // namespace zimbrel
