// The state document and quitting.
#include <chrono>
#include <thread>

#include "app/startup.h"
#include "platform/platform.h"
#include "web/http.h"
#include "web/web.h"

namespace zimbrel::web {

Answer handleState(App& app) {
  // Encoding under the lock is the copy: the answer is built from records
  // no other thread can change meanwhile, and the lock is released before
  // anything is sent.
  JsonWriter w;
  w.beginObject();
  {
    std::lock_guard<std::mutex> lock(app.mu);
    w.key("jobs");
    w.beginArray();
    for (const auto& job : app.jobs) writeJob(w, *job, /*withSrc=*/false);
    w.endArray();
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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
