// What the application window is opened with: the arguments a Chromium-family
// browser is given, written out here once for the tests that check them.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace zimbrel::testing {

// The browser's arguments for the page at `address` with its own profile
// folder `profile`; "--no-sandbox" last when run as root, where Chromium
// refuses to start without it.
inline std::vector<std::string> windowArgs(const std::string& address, const std::string& profile) {
  std::vector<std::string> a = {"--app=" + address,
                                "--user-data-dir=" + profile,
                                "--window-size=1180,820",
                                "--no-first-run",
                                "--no-default-browser-check",
                                "--disable-sync",
                                "--disable-features=Translate"};
  if (::geteuid() == 0) a.push_back("--no-sandbox");
  return a;
}

}  // namespace zimbrel::testing
