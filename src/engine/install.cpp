// The repair request. The engine is installed by the separate installer or
// by the system's packages, so repairing means looking for the tools again
// and, when something is still missing, telling the user how to get it.
#include <mutex>

#include "app/app.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace zimbrel::engine {

Error doInstall() {
  return Error::fail(platform::systemPackagedEngine() ? ErrorCode::kEnginePackages : ErrorCode::kEngineInstall);
}

bool beginInstall(App& app) {
  MutexLock lock(app.mu);
  if (app.setup.Running) return false;
  app.setup.Running = true;
  app.setup.Error.clear();
  return true;
}

void finishInstall(App& app) {
  Error message = doInstall();
  Setup found;
  {
    MutexLock lock(app.mu);
    found = app.setup;
  }
  detect(app, systemPlaces(), found);
  {
    MutexLock lock(app.mu);
    // Only this task changes the engine record while the repair runs.
    app.setup = std::move(found);
    app.setup.Running = false;
    // A complete engine is no failure: the page then says it is ready.
    if (readyLocked(app)) {
      app.setup.Error.clear();
      app.log.line("installation : moteur OCR prêt");
    } else {
      app.setup.Error = std::string(message.codeName());
      app.log.line("installation : " + message.describe());
    }
  }
  app.poke();
}

void install(App& app) {
  if (beginInstall(app)) finishInstall(app);
}

}  // namespace zimbrel::engine
