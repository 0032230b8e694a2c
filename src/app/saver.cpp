/*
 * Runs the save callback on a background thread when its deadline comes, or on the caller's thread
 * in flush(). Both go through writeNow(), and mu_ guards the deadline, the writing flag and the
 * last outcome they share.
 */
#include "app/saver.h"

#include <algorithm>

namespace zimbrel {

Saver::Saver(Clock& clock, std::chrono::milliseconds delay, std::chrono::milliseconds ceiling,
             std::function<Error()> write)
    : clock_(clock), delay_(delay), ceiling_(ceiling), write_(std::move(write)), thread_([this](std::stop_token st) {
        loop(st);
      }) {}

Saver::~Saver() {
  thread_.request_stop();
  cv_.notify_all();
}

void Saver::schedule() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    Clock::time_point now = clock_.now();
    // Only the first request of a batch sets the ceiling. With delay 2 and ceiling 10, calls every
    // second from 0 move due_ to 2, 3 and so on, but the call at 9 gives min(11, 10) = 10.
    if (!due_) latest_ = now + ceiling_;
    due_ = std::min(now + delay_, latest_);
  }
  cv_.notify_all();
}

void Saver::writeNow(std::unique_lock<std::mutex>& lock) {
  // Cleared before the unlock, so a schedule() made during the write sets a new deadline that this
  // write does not wipe out.
  due_.reset();
  writing_ = true;
  lock.unlock();
  Error outcome = write_();
  lock.lock();
  last_ = std::move(outcome);
  writing_ = false;
  idle_.notify_all();
  cv_.notify_all();
}

Error Saver::flush() {
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [this] { return !writing_; });
  if (due_) writeNow(lock);
  return last_;
}

void Saver::loop(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop.stop_requested()) {
    if (!due_ || writing_) {
      cv_.wait(lock, stop, [this] { return due_.has_value() && !writing_; });
      continue;
    }
    Clock::time_point due = *due_;
    if (clock_.now() < due) {
      // Wakes early when schedule() moves the deadline or flush() takes it.
      clock_.waitUntil(cv_, lock, stop, due, [this, due] { return !due_ || *due_ != due || writing_; });
      continue;
    }
    writeNow(lock);
  }
}

}  // namespace zimbrel
