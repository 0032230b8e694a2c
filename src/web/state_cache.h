// The encoded job records of the state document, kept between polls. A job's
// record is encoded again only when its saved fields (JobRecord, compared
// whole) differ from the values it was last encoded from, so a poll of a long, mostly finished list costs a
// comparison and a copy per job instead of a full encoding.
#pragma once

#include <string>
#include <unordered_map>

#include "app/records.h"

namespace zimbrel::web {

class StateCache {
 public:
  // Appends the compact JSON record of `job` (without "src") to `out`.
  // Needs App::mu (the cache is only touched under it).
  void appendJob(std::string& out, const Job& job);
  // Forgets entries of jobs that are no longer listed, once the cache holds
  // many more entries than there are jobs. Needs App::mu.
  void trim(std::size_t jobCount);

 private:
  struct Entry {
    JobRecord fields;
    std::string json;
  };
  std::unordered_map<const Job*, Entry> entries_;
  std::size_t touched_ = 0;
};

}  // namespace zimbrel::web
