// Whether App::mu is free at a given moment, asked from inside a stand-in
// that the code under test calls: another thread takes the lock, as every
// state poll does. Held by the caller, the lock is not released before the
// stand-in returns, so the answer is "no" after the bound; free, it is "yes"
// at once.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/app.h"

namespace zimbrel::testing {

inline bool lockFreeNow(App& app) {
  auto taken = std::make_shared<std::promise<void>>();
  std::future<void> done = taken->get_future();
  // Detached: when the caller holds the lock, this thread takes it only once
  // the stand-in has returned, and must not be waited for before.
  std::thread([&app, taken] {
    MutexLock lock(app.mu);
    taken->set_value();
  }).detach();
  return done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

}  // namespace zimbrel::testing
