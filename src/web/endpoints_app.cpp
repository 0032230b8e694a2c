// The state document and quitting.
#include <chrono>
#include <thread>

#include "app/startup.h"
#include "platform/platform.h"
#include "web/http.h"
#include "web/web.h"

namespace zimbrel::web {
namespace {

// Restart and quit answer first and act this much later, so that the answer
// reaches the page.
constexpr auto kEndDelay = std::chrono::milliseconds(300);

}  // namespace

Answer handleState(App& app, StateCache& cache) {
  // Encoding under the lock is the copy: the answer is built from records
  // no other thread can change meanwhile, and the lock is released before
  // anything is sent.
  JsonWriter w;
  w.beginObject();
  {
    std::lock_guard<std::mutex> lock(app.mu);
    cache.trim(app.jobs.size());
    std::string jobs;
    jobs.reserve(2 + app.jobs.size() * 400);
    jobs.push_back('[');
    for (std::size_t i = 0; i < app.jobs.size(); ++i) {
      if (i > 0) jobs.push_back(',');
      cache.appendJob(jobs, *app.jobs[i]);
    }
    jobs.push_back(']');
    w.key("jobs");
    w.raw(jobs);
    w.key("settings");
    writeSettings(w, app.settings);
    w.key("setup");
    writeSetup(w, app.setup);
    w.key("update");
    writeUpdate(w, app.upd);
  }
  w.member("version", kVersion);
  w.member("os", platform::osName());
  w.endObject();
  return w.take();
}

Answer handleQuit(App& app) {
  std::thread([&app] {
    std::this_thread::sleep_for(kEndDelay);
    {
      std::lock_guard<std::mutex> lock(app.mu);
      for (const auto& job : app.jobs) {
        if (job->cancel) job->cancel();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    removeInstanceFile(app.dataDir);
    endProcess(0);
  }).detach();
  return okAnswer();
}

}  // namespace zimbrel::web
