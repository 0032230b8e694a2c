// Restarting the program: a new process of our own executable takes over.
#include <chrono>
#include <thread>

#include "app/startup.h"
#include "platform/platform.h"
#include "web/http.h"
#include "web/web.h"

namespace zimbrel::web {
namespace {

// The answer goes out first; the restart happens this much later.
constexpr auto kRestartDelay = std::chrono::milliseconds(300);

void startAgain(App& app) {
  std::string exe = platform::exePath();
  if (exe.empty()) {
    app.log.line("redémarrage : chemin du programme inconnu");
  } else if (auto child = platform::startChild({exe}); !child.ok()) {
    app.log.line("redémarrage : " + child.error().describe());
  }
}

}  // namespace

Answer handleRestart(App& app, std::function<void()> releaseListener) {
  {
    // A restart would cut the running job short: the page is told instead.
    MutexLock lock(app.mu);
    if (app.running) return Error::fail(ErrorCode::kBusy);
  }
  std::thread([&app, release = std::move(releaseListener)] {
    std::this_thread::sleep_for(kRestartDelay);
    {
      MutexLock lock(app.mu);
      if (app.running) {
        // A job started in the moment between the answer and now.
        app.log.line("redémarrage : un document est en cours, rien n'est redémarré");
        return;
      }
    }
    // The new process reads the saved state at once: the last change, still
    // waiting for its delayed save, must be on disk before it starts.
    (void)app.flushSave();  // a failure is in the journal; the restart goes on
    removeInstanceFile(app.dataDir);
    // With a fixed port the new process binds the same one; it must be free
    // by then.
    release();
    startAgain(app);
    platform::endProcess(0);
  }).detach();
  return okAnswer();
}

}  // namespace zimbrel::web
