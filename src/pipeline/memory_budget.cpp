/*
 * Counts reserved bytes under a mutex; callers must release the amount reserve returned, which may
 * be less than asked.
 */
#include "pipeline/memory_budget.h"

#include <algorithm>

namespace zimbrel::pipeline {

uint64_t MemoryBudget::reserve(uint64_t bytes, std::stop_token stop) {
  std::unique_lock<std::mutex> lock(mu_);
  if (total_ == 0) return 0;
  bytes = std::min(bytes, total_);
  cv_.wait(lock, stop, [&] { return used_ + bytes <= total_; });
  if (stop.stop_requested() && used_ + bytes > total_) return 0;
  used_ += bytes;
  return bytes;
}

void MemoryBudget::release(uint64_t bytes) {
  if (bytes == 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  used_ -= bytes;
  // Waiters need different amounts, so waking just one might pick one that still does not fit.
  cv_.notify_all();
}

}  // namespace zimbrel::pipeline
