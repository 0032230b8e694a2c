// The delayed save: a burst of requests gives one write, a fixed delay after
// the latest request. One thread writes, so two saves never overlap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "app/clock.h"

namespace zimbrel {

class Saver {
 public:
  // `clock` must outlive the Saver.
  Saver(Clock& clock, std::chrono::milliseconds delay, std::function<void()> write);
  ~Saver();  // a pending save is dropped; a write under way is finished
  Saver(const Saver&) = delete;
  Saver& operator=(const Saver&) = delete;

  // (Re)starts the delay: the write runs `delay` after the latest call.
  void schedule();
  // Runs a pending write now and waits for any write under way.
  void flush();

 private:
  void loop(std::stop_token stop);
  // Takes the pending save and writes it with the lock released.
  void writeNow(std::unique_lock<std::mutex>& lock);

  Clock& clock_;
  const std::chrono::milliseconds delay_;
  const std::function<void()> write_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<Clock::time_point> due_;
  bool writing_ = false;
  std::condition_variable idle_;
  std::jthread thread_;
};

}  // namespace zimbrel
