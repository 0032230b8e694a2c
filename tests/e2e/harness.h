// Starts the real program in a data folder of its own and talks to it over
// HTTP, as a user's browser would.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/scratch.h"

namespace zimbrel::e2e {

using zimbrel::testing::readBytes;
using zimbrel::testing::ScratchDir;
using zimbrel::testing::writeBytes;

// One run of zimbrel-ocr. The environment is ours plus ZEROVO_DATA (the base
// folder), ZEROVO_NOBROWSER=1 and LC_MESSAGES=fr_FR.UTF-8, without LANGUAGE,
// LC_ALL and XDG_CONFIG_HOME, plus `env` (empty values unset a variable).
class Program {
 public:
  Program(std::string base, std::map<std::string, std::string> env = {});
  ~Program();  // kills the program if it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Before start: run `exe` instead of the build's program, give it `args`
  // after its name, and send its standard error to the file `path`.
  void setExe(std::string exe) { exe_ = std::move(exe); }
  void setArgs(std::vector<std::string> args) { args_ = std::move(args); }
  void setStderrFile(std::string path) { errFile_ = std::move(path); }

  // Starts it; true once the "INTERFACE:" line came (within `timeout`). A
  // program that has ended may be started again, in the same data folder.
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The two halves of start: starting it without waiting, and waiting for
  // its "INTERFACE:" line (false when it ended without one).
  bool launch();
  bool awaitInterface(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the program to exit; its status, or nothing on time-out.
  // Once it has exited by itself, stdoutText() holds all it wrote.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void kill();  // SIGKILL, then reaps it
  bool running();

  const std::string& address() const { return address_; }  // from INTERFACE:
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string dataDir() const { return base_ + "/ZimbrelOCR"; }
  std::string stdoutText() const { return out_; }
  int pid() const { return pid_; }

  // A client for 127.0.0.1:port with generous time-outs.
  std::unique_ptr<httplib::Client> client() const;
  // POST "/api/<name>" with the token and a JSON body; the answer or nothing.
  httplib::Result post(const std::string& name, const std::string& body = "{}") const;
  // POST to an endpoint and parse the JSON answer (null on failure).
  nlohmann::json call(const std::string& name, const nlohmann::json& body = nlohmann::json::object()) const;
  nlohmann::json state() const { return call("state"); }

 private:
  std::string base_;
  std::map<std::string, std::string> env_;
  std::string exe_;
  std::vector<std::string> args_;
  std::string errFile_;
  int pid_ = -1;
  int outFd_ = -1;
  std::string out_;
  std::string address_;
  std::string token_;
  int port_ = 0;
  std::optional<int> status_;
};

// Runs the program to completion (for starts that should end by themselves).
struct RunOutcome {
  std::optional<int> status;
  std::string out;
  std::string err;  // its standard error
  std::chrono::milliseconds took{0};
};
RunOutcome runToEnd(const std::string& base, std::map<std::string, std::string> env, std::chrono::milliseconds timeout,
                    std::vector<std::string> args = {});

// Polls `pred` every 20 ms until it holds or `timeout` passes.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A free TCP port on 127.0.0.1 (bound and released).
int freePort();

// The build's program, for a test that starts it through another one.
std::string programPath();

// The folders of the work folder that are not the review of a job of `p`
// that finished: what a run left behind that it should not have.
std::vector<std::string> workLeftovers(const Program& p);

}  // namespace zimbrel::e2e
