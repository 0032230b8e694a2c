// When a child that is waited for has run too long or stopped working: the
// time ceiling and the stall limit of RunOptions, measured the same way on
// both systems. The processor time is sampled about once a second; a child
// whose time has not grown for the stall limit makes no progress (stopped,
// waiting on nothing, or blocked for good). Used by both systems' halves.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace zimbrel::platform {

class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { running, timedOut, stalled };

  StallWatch(std::chrono::milliseconds timeLimit, std::chrono::milliseconds stallLimit)
      : stallLimit_(stallLimit), lastBusy_(Clock::now()) {
    if (timeLimit.count() > 0) deadline_ = lastBusy_ + timeLimit;
  }

  // How long to wait before the next look, in milliseconds; -1 for no end.
  long long nextWaitMs() const {
    if (!deadline_ && stallLimit_.count() <= 0) return -1;
    long long wait = kSampleMs;
    if (deadline_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
      wait = std::clamp<long long>(left, 0, stallLimit_.count() > 0 ? kSampleMs : kLongestWaitMs);
    }
    return wait;
  }

  // What the child's state is now. `cpu` gives its processor time so far
  // (in any unit; none when the system does not tell, which never counts as
  // a stall); it is asked about once a second, however often this is called.
  template <class CpuTime>
  Verdict look(const CpuTime& cpu) {
    const Clock::time_point now = Clock::now();
    if (deadline_ && now >= *deadline_) return Verdict::timedOut;
    if (stallLimit_.count() <= 0 || now - sampled_ < std::chrono::milliseconds(kSampleMs)) return Verdict::running;
    sampled_ = now;
    std::optional<uint64_t> t = cpu();
    if (!t) return Verdict::running;
    if (!sampledOnce_ || *t != cpu_) {
      sampledOnce_ = true;
      cpu_ = *t;
      lastBusy_ = now;
      return Verdict::running;
    }
    return now - lastBusy_ >= stallLimit_ ? Verdict::stalled : Verdict::running;
  }

 private:
  static constexpr long long kSampleMs = 1000;
  static constexpr long long kLongestWaitMs = 60'000;

  std::chrono::milliseconds stallLimit_;
  std::optional<Clock::time_point> deadline_;
  // Plain fields, not an optional: GCC 12 warns falsely about one here.
  bool sampledOnce_ = false;
  uint64_t cpu_ = 0;
  Clock::time_point lastBusy_;
  Clock::time_point sampled_{};
};

}  // namespace zimbrel::platform
