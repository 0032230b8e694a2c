// The time that the delayed save, the worker's tick and the window's rule
// run on. The program uses the steady clock; tests put a clock of their own
// in its place and move it forward by hand, so that no test waits for real
// time to pass.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

namespace zimbrel {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  virtual time_point now() = 0;

  // Waits on `cv`, with `lock` held on entry and on return, until `done()`
  // holds, `stop` is requested, or this clock reaches `deadline`; `done` is
  // evaluated with the lock held. Gives the last value of `done()`. Whoever
  // changes what `done` reads notifies `cv` after the change, as usual.
  virtual bool waitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, std::stop_token stop,
                         time_point deadline, const std::function<bool()>& done) = 0;
};

// The steady clock of the system, shared by everything that is given no other.
Clock& steadyClock();

}  // namespace zimbrel
