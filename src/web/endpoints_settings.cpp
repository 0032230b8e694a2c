// Settings, the engine repair and the start-with-the-system switch.
#include <thread>

#include "base/text.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "web/http.h"

namespace zimbrel::web {
namespace {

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
  SettingsChange change;
  if (std::string dir(trimAscii(stringField(request, "dir"))); !dir.empty()) change.dir = dir;
  auto keep = request.find("keepText");
  if (keep != request.end() && keep->is_boolean()) change.keepText = keep->get<bool>();
  auto pdfa = request.find("pdfa");
  if (pdfa != request.end() && pdfa->is_boolean()) change.pdfa = pdfa->get<bool>();
  change.lang = stringField(request, "lang");
  auto tasks = request.find("pageTasks");
  if (tasks != request.end()) change.pageTasks = pageTasksOf(*tasks);
  Result<Settings> now = app.changeSettings(change);
  if (!now.ok()) return now.error();
  JsonWriter w;
  writeSettings(w, now.value());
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
