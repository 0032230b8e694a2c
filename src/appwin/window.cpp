// Opening the application window and watching its browser process.
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/http_client.h"
#include "app/startup.h"
#include "appwin/appwin.h"
#include "platform/platform.h"

namespace zimbrel::appwin {
namespace {

std::vector<std::string> windowArgs(const std::string& browser, const std::string& address,
                                    const std::string& profileDir) {
  std::vector<std::string> args = {browser,
                                   "--app=" + address,
                                   "--user-data-dir=" + profileDir,
                                   "--window-size=1180,820",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-sync",
                                   "--disable-features=Translate"};
  for (auto& extra : platform::appBrowserExtraArgs()) args.push_back(std::move(extra));
  return args;
}

// The address the window opens: the instance's base address with a one-time
// code that the instance gives for its token. The token itself would sit in
// the browser's command line, which every local process may read, for the
// whole life of the window. When no code comes, the base address alone: the
// page then says that it lacks its token, and the token stays unseen.
bool isCode(const std::string& s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string windowAddress(const std::string& instance) {
  std::size_t at = instance.find("/?t=");
  if (at == std::string::npos) return instance;
  std::string base = instance.substr(0, at + 1);
  std::string body;
  if (httpRequest("POST", base + "api/code", instance.substr(at + 4), "{}", kCodeTimeout, &body) != 200) return base;
  nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  const nlohmann::json* code = answer.is_object() && answer.contains("code") ? &answer["code"] : nullptr;
  if (!code || !code->is_string() || !isCode(code->get<std::string>())) return base;
  return base + "?c=" + code->get<std::string>();
}

void watch(std::unique_ptr<platform::Child> browser, CloseCallback onClose, Clock& clock, Clock::time_point started) {
  browser->wait();
  if (onClose && clock.now() - started > kMinWindowLife) onClose();
}

}  // namespace

std::string appBrowser() {
  for (const auto& path : platform::appBrowserCandidates()) {
    if (fileExists(path)) return path;
  }
  return "";
}

void openAppWindow(const std::string& instance, const std::string& profileDir, CloseCallback onClose, Clock& clock) {
  const std::string address = windowAddress(instance);
  std::string browser = appBrowser();
  if (browser.empty()) {
    (void)platform::openBrowser(address);
    return;
  }
  makeDirs(profileDir);
  auto child = platform::startChild(windowArgs(browser, address, profileDir));
  if (!child.ok()) {
    (void)platform::openBrowser(address);
    return;
  }
  // The start is taken here rather than by the task, so that the browser's
  // life is counted from the moment this call returns at the latest.
  Clock::time_point started = clock.now();
  // Without a callback the task still waits, so that the ended browser is
  // reaped rather than left behind.
  std::thread(watch, std::move(child).value(), std::move(onClose), std::ref(clock), started).detach();
}

bool idle(App& app) {
  MutexLock lock(app.mu);
  if (app.setup.Running) return false;
  for (const auto& job : app.jobs) {
    JobStatus status = app.state(*job).Status;
    if (status == JobStatus::waiting || status == JobStatus::running) return false;
  }
  return true;
}

}  // namespace zimbrel::appwin
