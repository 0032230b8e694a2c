// What a child's output stream leaves in memory, shared by both sides of the
// platform layer. Internal to the platform layer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zimbrel::platform {

// Keeps the first `head` bytes of a stream and its last `tail` bytes; the
// bytes between are counted, not kept, so memory stays bounded whatever a
// program prints.
class BoundedSink {
 public:
  BoundedSink(std::size_t head, std::size_t tail) : head_(head), tail_(tail) {}

  void append(const char* p, std::size_t n) {
    if (kept_.size() < head_) {
      std::size_t take = std::min(n, head_ - kept_.size());
      kept_.append(p, take);
      p += take;
      n -= take;
    }
    if (n == 0) return;
    end_.append(p, n);
    // Trimmed in steps of at least `tail`, so each byte moves at most twice.
    if (end_.size() > 2 * tail_ + 65536) trim();
  }

  // The kept text (the head, then the tail when bytes fell out between) and
  // how many bytes were dropped.
  std::string take(uint64_t& dropped) {
    trim();
    dropped = dropped_;
    std::string out = std::move(kept_);
    out += end_;
    return out;
  }

 private:
  void trim() {
    if (end_.size() <= tail_) return;
    std::size_t cut = end_.size() - tail_;
    end_.erase(0, cut);
    dropped_ += cut;
  }

  std::size_t head_;
  std::size_t tail_;
  std::string kept_;
  std::string end_;
  uint64_t dropped_ = 0;
};

}  // namespace zimbrel::platform
