// The local web service: the page, the icon, the liveness probe and the
// guarded JSON API on 127.0.0.1.
#pragma once

#include <memory>
#include <string>

#include "app/app.h"
#include "base/error.h"

namespace zimbrel::web {

class HttpService {
 public:
  explicit HttpService(App& app);
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // Listens on "127.0.0.1:" + portText ("0" lets the system choose). Gives
  // the bound port, or the error as "listen tcp 127.0.0.1:<text>: <why>".
  Result<int> listen(const std::string& portText);
  // Builds the route table for the bound port; call once, after listen.
  void routes(int port);
  // Serves until the server fails; gives that failure.
  Error serve();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Ends the program because the user's session or the system ends: the
// running tools are killed, the job they served goes back to "attente", the
// pending save is written, "instance.txt" removed, and the process exits 0.
[[noreturn]] void endForSystem(App& app);

// Ends the program because it cannot serve (`why`, which is logged): as
// endForSystem, but with status 1. The App is never destroyed under the
// tasks that still use it (the end-signal watcher, the worker, the window,
// the engine set-up): the process ends with it alive.
[[noreturn]] void endForFailure(App& app, const Error& why);

}  // namespace zimbrel::web
