// Settings, the engine repair and the start-with-the-system switch.
#include <thread>

#include "base/text.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "web/http.h"

namespace zimbrel::web {
namespace {

constexpr const char* kAutostartName = "ZimbrelOCR";

// A "pageTasks" that is present but not a count the user may choose (a
// string, a fraction, out of range) is "auto".
int64_t pageTasksOf(const nlohmann::json& value) {
  int64_t n = 0;
  if (value.is_number_unsigned()) {
    n = value.get<uint64_t>() <= 1'000'000 ? static_cast<int64_t>(value.get<uint64_t>()) : 0;
  } else if (value.is_number_integer()) {
    n = value.get<int64_t>();
  }
  return pageTasksSetting(n, platform::processorCount());
}

}  // namespace

Answer handleSettings(App& app, const nlohmann::json& request) {
  MutexLock lock(app.mu);
  // Everything is checked before anything is applied: a refused folder
  // leaves the whole request without effect.
  std::string dir(trimAscii(stringField(request, "dir")));
  if (!dir.empty() && (!platform::isAbsolutePath(dir) || !platform::writableDir(dir))) {
    return Error::fail(ErrorCode::kDir);
  }
  if (!dir.empty()) app.settings.Dir = dir;
  auto keep = request.find("keepText");
  if (keep != request.end() && keep->is_boolean()) app.settings.KeepText = keep->get<bool>();
  std::string lang = stringField(request, "lang");
  if (knownPageLanguage(lang)) app.settings.Lang = lang;
  auto tasks = request.find("pageTasks");
  if (tasks != request.end()) app.settings.PageTasks = pageTasksOf(*tasks);
  app.saveLocked();
  JsonWriter w;
  writeSettings(w, app.settings);
  return w.take();
}

// The repair is under way before the answer leaves, so every state the page
// asks for afterwards shows it running or shows its outcome.
Answer handleInstall(App& app) {
  if (engine::beginInstall(app)) std::thread([&app] { engine::finishInstall(app); }).detach();
  return okAnswer();
}

Answer handleAutostart(App& app, const nlohmann::json& request) {
  auto on = request.find("on");
  bool wanted = on != request.end() && on->is_boolean() && on->get<bool>();
  Error err = platform::setAutostart(kAutostartName, wanted);
  if (!err.ok()) return err;
  MutexLock lock(app.mu);
  app.upd.Autostart = platform::getAutostart(kAutostartName);
  return okAnswer();
}

}  // namespace zimbrel::web
