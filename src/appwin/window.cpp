// Opening the application window and watching its browser process.
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "app/app.h"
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

void openAppWindow(const std::string& address, const std::string& profileDir, CloseCallback onClose, Clock& clock) {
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
    if (job->Status == status::kWaiting || job->Status == status::kRunning) return false;
  }
  return true;
}

}  // namespace zimbrel::appwin
