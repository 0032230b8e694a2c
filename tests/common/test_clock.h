// A clock that stands still until the test moves it. Code waiting on it
// wakes when a move reaches its deadline; tests learn by condition, never by
// sleeping, when that code has come back to wait again.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/clock.h"

namespace zimbrel::testing {

class TestClock final : public Clock {
 public:
  time_point now() override {
    std::lock_guard<std::mutex> lock(mu_);
    ++reads_;
    changed_.notify_all();
    return now_;
  }

  bool waitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, std::stop_token stop,
                 time_point deadline, const std::function<bool()>& done) override {
    // The caller's lock and ours are held together whenever `done` and the
    // time are looked at, and released together while waiting, so a move of
    // the clock cannot slip in between the look and the wait.
    BothLocks both{*lock.mutex(), mu_};
    mu_.lock();
    Sleeper me{&cv, deadline};
    sleepers_.push_back(&me);
    changed_.notify_all();
    cv.wait(both, stop, [&] { return done() || now_ >= deadline; });
    sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), &me));
    mu_.unlock();
    return done();
  }

  // Moves the clock forward and wakes every wait whose deadline it reaches.
  void advance(duration d) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ += d;
    for (Sleeper* s : sleepers_) {
      if (s->deadline <= now_) s->cv->notify_all();
    }
  }

  // Blocks until at least `n` waits are under way whose deadline lies ahead:
  // the code that runs on this clock has done what the last move started and
  // sleeps again. False when that has not happened within `limit` of real
  // time, which only a fault gives.
  bool waitForSleepers(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, limit, [&] {
      return static_cast<std::size_t>(std::count_if(sleepers_.begin(), sleepers_.end(),
                                                    [&](const Sleeper* s) { return s->deadline > now_; })) >= n;
    });
  }

  // Blocks until `now()` has been called `n` times in all; false as above.
  bool waitForReads(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return reads_ >= n; });
  }

 private:
  struct Sleeper {
    std::condition_variable_any* cv;
    time_point deadline;
  };
  // The caller's mutex, then ours: the order every waiter takes them in.
  struct BothLocks {
    std::mutex& theirs;
    std::mutex& ours;
    void lock() {
      theirs.lock();
      ours.lock();
    }
    void unlock() {
      ours.unlock();
      theirs.unlock();
    }
  };

  std::mutex mu_;
  std::condition_variable changed_;
  time_point now_{std::chrono::hours(1)};
  std::vector<Sleeper*> sleepers_;
  std::size_t reads_ = 0;
};

}  // namespace zimbrel::testing
