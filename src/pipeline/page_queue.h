// The queue that hands the page tasks of a run their page indices.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace zimbrel::pipeline {

// A queue without buffer: `send` returns only once a receiver has taken the
// index, so no more pages are in flight than there are tasks. Thread-safe.
class PageQueue {
 public:
  void send(std::size_t index);
  // The next index, or nothing once the queue is closed and empty.
  std::optional<std::size_t> receive();
  // No more indices will come; receivers waiting get nothing.
  void close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::size_t> slot_;
  uint64_t sent_ = 0;
  uint64_t taken_ = 0;
  bool closed_ = false;
};

}  // namespace zimbrel::pipeline
