// The application window: the page shown in an app-mode browser with a
// profile folder of its own, and the end of the program when that window
// closes with nothing left to do.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/app.h"

namespace zimbrel::appwin {

// A browser process must have run longer than this to count as a window the
// user closed (a browser that hands its window to one already running ends
// at once).
inline constexpr std::chrono::seconds kMinWindowLife{4};
// Whole time allowed for the quit request of the close callback.
inline constexpr std::chrono::seconds kQuitTimeout{3};

// Called once when the window closes.
using CloseCallback = std::function<void()>;

// Full path of the first app-mode browser that exists (see
// platform::appBrowserCandidates for the order), or "".
std::string appBrowser();

// Opens the window on `address`. Without an app-mode browser, or when it
// cannot be started, the default browser opens the address instead and
// `onClose` is never called. With a browser, a task of its own waits for it
// to end and then calls `onClose` (when given) if it ran longer than
// kMinWindowLife on `clock`, counted from the browser's start. Returns once
// the browser is started; `clock` must outlive the browser.
void openAppWindow(const std::string& address, const std::string& profileDir, CloseCallback onClose, Clock& clock);

// The close callback of the main window: when `idleTest` holds, it posts
// "{}" to `base` (ending in "/") + "api/quit" with the token, within
// kQuitTimeout; every failure is ignored.
CloseCallback quitIfIdle(std::function<bool()> idleTest, std::string base, std::string token);

// True when no installation runs and no job is waiting or being processed.
// Takes App::mu.
bool idle(App& app) EXCLUDES(app.mu);

}  // namespace zimbrel::appwin
