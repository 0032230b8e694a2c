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
// Whole time allowed for asking the instance for a window's one-time code.
inline constexpr std::chrono::seconds kCodeTimeout{3};

// Called once when the window closes.
using CloseCallback = std::function<void()>;

// Full path of the first app-mode browser that exists (see
// platform::appBrowserCandidates for the order), or "".
std::string appBrowser();

// Opens the window on the instance at `instance` (its address as in
// "instance.txt", "http://127.0.0.1:P/?t=TOKEN"). The token never reaches the
// browser's command line: the window opens on "http://127.0.0.1:P/?c=CODE"
// with a one-time code that this call asks from the instance (POST
// "api/code" with the token, within kCodeTimeout), which the page trades for
// the token; without a code, on "http://127.0.0.1:P/" alone. An address
// without "/?t=" is opened as it is. Without an app-mode browser, or when it
// cannot be started, the default browser opens that address instead and
// `onClose` is never called. With a browser, a task of its own waits for it
// to end and then calls `onClose` (when given) if it ran longer than
// kMinWindowLife on `clock`, counted from the browser's start. Returns once
// the browser is started; `clock` must outlive the browser.
void openAppWindow(const std::string& instance, const std::string& profileDir, CloseCallback onClose, Clock& clock);

// The close callback of the main window: when `idleTest` holds, it posts
// "{}" to `base` (ending in "/") + "api/quit" with the token, within
// kQuitTimeout; every failure is ignored.
CloseCallback quitIfIdle(std::function<bool()> idleTest, std::string base, std::string token);

// True when no installation runs and no job is waiting or being processed.
// Takes App::mu.
bool idle(App& app) EXCLUDES(app.mu);

}  // namespace zimbrel::appwin
