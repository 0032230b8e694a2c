// A channel of empty signals with room for exactly one pending signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

#include "app/clock.h"

namespace zimbrel {

class Wake {
 public:
  // Leaves one signal pending; does nothing when one already is. Never blocks
  // for longer than the internal lock.
  void poke() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      pending_ = true;
    }
    cv_.notify_one();
  }

  // Waits until a signal is pending (and consumes it), `clock` reaches
  // `deadline` or `stop` fires. True when a signal was consumed.
  bool waitUntil(Clock& clock, Clock::time_point deadline, std::stop_token stop) {
    std::unique_lock<std::mutex> lock(mu_);
    clock.waitUntil(cv_, lock, stop, deadline, [this] { return pending_; });
    return std::exchange(pending_, false);
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool pending_ = false;
};

}  // namespace zimbrel
