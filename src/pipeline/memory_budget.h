// The memory the tool runs of a job run share.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace zimbrel::pipeline {

// The memory the page tasks of a run may reserve together for the ceilings
// of the tool runs they start: a run starts only once its ceiling fits
// beside those of the runs under way. A ceiling larger than the whole budget
// waits until nothing else runs. A budget of 0 bytes holds anything.
// Thread-safe.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes) : total_(bytes) {}
  // Sets the size before the first reservation.
  void setTotal(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    total_ = bytes;
  }
  // Blocks until `bytes` fit (or `stop` fires); gives what was reserved.
  uint64_t reserve(uint64_t bytes, std::stop_token stop);
  void release(uint64_t bytes);

  // A reservation held for the life of the object.
  class Hold {
   public:
    Hold(MemoryBudget& b, uint64_t bytes, std::stop_token stop) : budget_(b), bytes_(b.reserve(bytes, stop)) {}
    ~Hold() { budget_.release(bytes_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    MemoryBudget& budget_;
    uint64_t bytes_;
  };

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  uint64_t total_;
  uint64_t used_ = 0;
};

}  // namespace zimbrel::pipeline
