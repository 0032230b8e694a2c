// POSIX side of the platform layer: the browsers with an application mode,
// found on the search path.
#include "platform/platform.h"

namespace zimbrel::platform {

std::vector<std::string> appBrowserCandidates() {
  std::vector<std::string> found;
  for (const char* name : {"microsoft-edge", "microsoft-edge-stable", "google-chrome", "google-chrome-stable",
                           "chromium", "chromium-browser"}) {
    std::string path = findOnPath(name);
    if (!path.empty()) found.push_back(path);
  }
  return found;
}

std::vector<std::string> appBrowserExtraArgs() {
  // Chromium refuses to run as root without it.
  if (runningAsRoot()) return {"--no-sandbox"};
  return {};
}

}  // namespace zimbrel::platform
