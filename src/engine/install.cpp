// The repair request. The engine is installed by the separate installer, so
// repairing means telling the user so and looking for the tools again.
#include <mutex>

#include "app/app.h"
#include "engine/engine.h"

namespace zimbrel::engine {

Error doInstall() { return Error::fail(kInstallMessage); }

void install(App& app) {
  {
    std::lock_guard<std::mutex> lock(app.mu);
    if (app.setup.Running) return;
    app.setup.Running = true;
    app.setup.Error.clear();
  }
  Error message = doInstall();
  {
    std::lock_guard<std::mutex> lock(app.mu);
    app.setup.Running = false;
    detect(app);
    app.setup.Error = message.text();
    app.log.line("installation : " + message.text());
  }
  app.poke();
}

}  // namespace zimbrel::engine
