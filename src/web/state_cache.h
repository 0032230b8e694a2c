// The encoded job records of the state document, kept between polls. A job's
// record is encoded again only when its saved fields (JobRecord, compared
// whole) differ from the values it was last encoded from, so a poll of a long, mostly finished list costs a
// comparison and a copy per job instead of a full encoding.
#pragma once

#include <string>
#include <unordered_map>

#include "app/app.h"

namespace zimbrel::web {

class StateCache {
 public:
  // Appends the compact JSON records of `app.jobs` (without "src"), in list
  // order and separated by commas, to `out`, and returns the job whose run
  // is in progress (the last one listed with a cancel function), nullptr
  // when none is. Needs App::mu, which guards the cache as well as the jobs.
  const Job* appendJobsLocked(std::string& out, const App& app) REQUIRES(app.mu);

 private:
  // `progress` is the job's state, read under App::mu.
  void appendJob(std::string& out, const Job& job, const JobProgress& progress);
  // Forgets entries of jobs that are no longer listed, once the cache holds
  // many more entries than there are jobs.
  void trim(std::size_t jobCount);

  struct Entry {
    JobRecord fields;
    std::string json;
  };
  std::unordered_map<const Job*, Entry> entries_;
  std::size_t touched_ = 0;
};

}  // namespace zimbrel::web
