/*
 * Runs queued tasks on detached threads that start on demand and end after thirty idle seconds,
 * with one mutex guarding the queue and counters.
 */
#include "web/task_pool.h"

#include <chrono>
#include <thread>

namespace zimbrel::web {
namespace {
constexpr auto kSpareThreadLife = std::chrono::seconds(30);
}

void TaskPool::enqueue(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return;
  queue_.push_back(std::move(fn));
  // Idle threads may be notified but not yet awake, so they are weighed against the whole queue:
  // one idle and two queued starts another thread.
  if (idle_ >= queue_.size() || threads_ >= max_) {
    cv_.notify_one();
    return;
  }
  ++threads_;
  std::thread([this] { work(); }).detach();
}

void TaskPool::work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    ++idle_;
    bool got = cv_.wait_for(lock, kSpareThreadLife, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    // Tasks queued before shutdown still run.
    if (!got || (stopping_ && queue_.empty())) break;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    fn();
    lock.lock();
  }
  --threads_;
  done_.notify_all();
}

void TaskPool::shutdown() {
  std::unique_lock<std::mutex> lock(mu_);
  stopping_ = true;
  cv_.notify_all();
  // Detached threads cannot be joined, so their count is awaited.
  done_.wait(lock, [this] { return threads_ == 0; });
}

}  // namespace zimbrel::web
