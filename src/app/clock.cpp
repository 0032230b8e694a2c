/*
 * Provides the program's real clock: both calls go straight to the standard library, and one
 * instance, built on first use, is shared by reference among callers.
 */
#include "app/clock.h"

namespace zimbrel {
namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }

  bool waitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, std::stop_token stop,
                 time_point deadline, const std::function<bool()>& done) override {
    return cv.wait_until(lock, stop, deadline, done);
  }
};

}  // namespace

Clock& steadyClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace zimbrel
