// The delayed save: a burst of requests gives one write, a fixed delay after
// the latest request, but never later than a ceiling after the first request
// that the write has not yet covered, so that a steady stream of changes
// cannot keep the disk behind for ever. One thread writes, so two saves never
// overlap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "app/clock.h"
#include "base/error.h"

namespace zimbrel {

class Saver {
 public:
  // `clock` must outlive the Saver.
  // `write` gives what became of its write; the last outcome is kept for flush().
  Saver(Clock& clock, std::chrono::milliseconds delay, std::chrono::milliseconds ceiling, std::function<Error()> write);
  ~Saver();  // a pending save is dropped; a write under way is finished
  Saver(const Saver&) = delete;
  Saver& operator=(const Saver&) = delete;

  // (Re)starts the delay: the write runs `delay` after the latest call, or
  // `ceiling` after the first call since the last write began, if sooner.
  void schedule();
  // Runs a pending write now and waits for any write under way; gives the
  // outcome of the last write, which covers every schedule() made before
  // the call. Success when nothing was ever written.
  Error flush();

 private:
  void loop(std::stop_token stop);
  // Takes the pending save and writes it with the lock released.
  void writeNow(std::unique_lock<std::mutex>& lock);

  Clock& clock_;
  const std::chrono::milliseconds delay_;
  const std::chrono::milliseconds ceiling_;
  const std::function<Error()> write_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<Clock::time_point> due_;
  Clock::time_point latest_;  // the ceiling of the pending save, when due_ is set
  bool writing_ = false;
  Error last_;  // the outcome of the latest write that ended
  std::condition_variable idle_;
  std::jthread thread_;
};

}  // namespace zimbrel
