// The server's request tasks. Every connection gets a thread of its own as
// soon as it arrives: idle threads are reused, new ones are started when none
// is free (up to a high ceiling), and spare ones end after a while. So a long
// upload, idle keep-alive connections or a slow client never make another
// request wait for a thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include <httplib.h>

namespace zimbrel::web {

class TaskPool : public httplib::TaskQueue {
 public:
  explicit TaskPool(std::size_t maxThreads) : max_(maxThreads) {}
  ~TaskPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  void work();

  const std::size_t max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace zimbrel::web
