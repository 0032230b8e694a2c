// The unbuffered queue of page indices.
#include "pipeline/page_queue.h"

#include <utility>

namespace zimbrel::pipeline {

void PageQueue::send(std::size_t index) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return !slot_ || closed_; });
  if (closed_) return;
  slot_ = index;
  // The ticket ties this sender to its own index: the third send waits until taken_ reaches 3,
  // even if another sender has refilled the slot by then.
  uint64_t ticket = ++sent_;
  cv_.notify_all();
  cv_.wait(lock, [&] { return taken_ >= ticket || closed_; });
}

std::optional<std::size_t> PageQueue::receive() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return slot_ || closed_; });
  // An index still in the slot at closing is handed out first.
  if (!slot_) return std::nullopt;
  std::optional<std::size_t> index = std::exchange(slot_, std::nullopt);
  ++taken_;
  cv_.notify_all();
  return index;
}

void PageQueue::close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

}  // namespace zimbrel::pipeline
