#include "web/state_cache.h"

#include "app/json_writer.h"
#include "app/records_json.h"

namespace zimbrel::web {

const Job* StateCache::appendJobsLocked(std::string& out, const App& app) {
  trim(app.jobs.size());
  const Job* running = nullptr;
  for (std::size_t i = 0; i < app.jobs.size(); ++i) {
    if (i > 0) out.push_back(',');
    const Job& job = *app.jobs[i];
    appendJob(out, job, app.state(job));
    if (app.state(job).cancel) running = &job;
  }
  return running;
}

void StateCache::appendJob(std::string& out, const Job& job, const JobProgress& progress) {
  ++touched_;
  auto it = entries_.find(&job);
  // Every field is compared, so an entry left by a freed job whose address
  // was reused can never be sent for the new one.
  if (it == entries_.end() || static_cast<const JobUpload&>(it->second.fields) != job ||
      static_cast<const JobProgress&>(it->second.fields) != progress) {
    Entry e;
    e.fields = JobRecord{job, progress};
    JsonWriter w;
    writeJob(w, e.fields, /*withSrc=*/false);
    e.json = w.take();
    it = entries_.insert_or_assign(&job, std::move(e)).first;
  }
  out += it->second.json;
}

void StateCache::trim(std::size_t jobCount) {
  if (entries_.size() <= 2 * jobCount + 64) return;
  // Rebuilt on the next polls from the jobs that are still listed.
  entries_.clear();
}

}  // namespace zimbrel::web
