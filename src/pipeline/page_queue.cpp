// The unbuffered queue of page indices, and the memory budget of a run.
#include <algorithm>

#include "pipeline/page.h"

namespace zimbrel::pipeline {

void PageQueue::send(std::size_t index) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return !slot_ || closed_; });
  if (closed_) return;
  slot_ = index;
  uint64_t ticket = ++sent_;
  cv_.notify_all();
  cv_.wait(lock, [&] { return taken_ >= ticket || closed_; });
}

std::optional<std::size_t> PageQueue::receive() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return slot_ || closed_; });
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
  cv_.notify_all();
}

}  // namespace zimbrel::pipeline
