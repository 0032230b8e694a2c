/*
 * Runs the program as a child process and gives the tests a handle on it. launch() spawns it with
 * a prepared environment and its standard output on a pipe; awaitInterface() reads that pipe up to
 * the first line and takes the address, port and token from it, which the HTTP helpers then use.
 * wait() is the one place that reaps the child, and the status it stores is what launch(), kill(),
 * running() and the destructor go by.
 */
#include "harness.h"

#include <set>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX has no header declare this; a program must do so itself.
extern char** environ;

namespace zimbrel::e2e {
namespace fs = std::filesystem;

Program::Program(std::string base, std::map<std::string, std::string> env)
    : base_(std::move(base)), env_(std::move(env)) {}

Program::~Program() {
  // A stored status means the child was reaped, after which its pid may belong to another process.
  if (pid_ > 0 && !status_) kill();
  if (outFd_ >= 0) ::close(outFd_);
}

namespace {

// Later steps override earlier ones: the inherited variables, then the fixed ones, then the
// caller's, so a test can replace or unset even what is fixed here.
std::vector<std::string> buildEnv(const std::string& base, const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    // Split at the first '=' only: "A=b=c" gives A the value "b=c".
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  vars["ZEROVO_DATA"] = base;
  vars["ZEROVO_NOBROWSER"] = "1";
  // The program's terminal speaks the locale's language and its default
  // results folder follows the user's folders: neither is left to the
  // machine that runs the tests.
  for (const char* name : {"LANGUAGE", "LC_ALL", "XDG_CONFIG_HOME"}) vars.erase(name);
  vars["LC_MESSAGES"] = "fr_FR.UTF-8";
  for (const auto& [k, v] : extra) {
    if (v.empty()) {
      vars.erase(k);
    } else {
      vars[k] = v;
    }
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

struct Launch {
  std::string exe;
  std::vector<std::string> args;
  std::string errFile;  // "" keeps the test's own standard error
};

int spawnProgram(const Launch& l, const std::vector<std::string>& env, int& outFd) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the program; the copy made on descriptor 1 below
  // loses the flag and stays open. With our own write end closed after the spawn, end of file
  // comes once the program and any child that inherited its output are gone.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  if (!l.errFile.empty())
    posix_spawn_file_actions_addopen(&fa, 2, l.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // These arrays only point into the strings of env and l, which must stay unchanged until
  // posix_spawn returns.
  std::vector<char*> envp;
  for (const auto& s : env) envp.push_back(const_cast<char*>(s.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(l.exe.c_str())};
  for (const auto& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, l.exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return -1;
  }
  outFd = fds[0];
  return pid;
}

// Reads from fd into out until `stop` holds for out or the deadline passes.
template <class Stop>
void readUntil(int fd, std::string& out, std::chrono::steady_clock::time_point deadline, Stop stop) {
  // The text already held is tested before any read, and the time left is worked out anew on each
  // pass, so output arriving in drips cannot stretch the deadline.
  while (!stop(out)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    // 0 is end of file: nothing more can come.
    if (n <= 0) return;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool Program::start(std::chrono::milliseconds timeout) { return launch() && awaitInterface(timeout); }

bool Program::launch() {
  // Only wait() sets the status, so a program that has ended still counts as running until wait(),
  // running() or kill() has reaped it.
  if (pid_ > 0 && !status_) return false;  // still running
  if (outFd_ >= 0) ::close(outFd_);
  outFd_ = -1;
  out_.clear();
  address_.clear();
  token_.clear();
  port_ = 0;
  status_.reset();
  Launch l{exe_.empty() ? std::string(ZIMBREL_EXE) : exe_, args_, errFile_};
  pid_ = spawnProgram(l, buildEnv(base_, env_), outFd_);
  return pid_ > 0;
}

bool Program::awaitInterface(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return false;
  // Stops at the first newline, so the tag must be in what has arrived by then. Anything read
  // beyond that line stays in out_.
  readUntil(outFd_, out_, std::chrono::steady_clock::now() + timeout,
            [](const std::string& s) { return s.find('\n') != std::string::npos; });
  const std::string tag = "INTERFACE: ";
  auto at = out_.find(tag);
  if (at == std::string::npos) return false;
  address_ = out_.substr(at + tag.size(), out_.find('\n', at) - at - tag.size());
  // A Windows program, run under Wine, ends its lines with CR LF.
  if (!address_.empty() && address_.back() == '\r') address_.pop_back();
  auto colon = address_.rfind(':');
  port_ = std::atoi(address_.c_str() + colon + 1);
  auto t = address_.find("?t=");
  token_ = t == std::string::npos ? "" : address_.substr(t + 3);
  return port_ > 0;
}

std::optional<int> Program::wait(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (status_) return status_;
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // A death by signal is told as shells do: SIGKILL, 9, gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      // What it wrote after the lines awaitInterface read is still in the
      // pipe: stdoutText() after a wait holds all of it. (A program killed
      // may leave a tool holding the pipe; what it wrote is not asked for.)
      if (outFd_ >= 0 && WIFEXITED(st)) {
        readUntil(outFd_, out_, std::chrono::steady_clock::now() + std::chrono::seconds(2),
                  [](const std::string&) { return false; });
      }
      return status_;
    }
    // Checked after waitpid, so a time-out of zero still looks once; running() relies on that.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Program::kill() {
  // Without this check a pid of -1 would reach ::kill, which takes it to mean every process we may
  // signal.
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  (void)wait(std::chrono::seconds(10));
}

bool Program::running() { return pid_ > 0 && !wait(std::chrono::milliseconds(0)); }

std::unique_ptr<httplib::Client> Program::client() const {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
  c->set_connection_timeout(5);
  c->set_read_timeout(30);
  c->set_write_timeout(30);
  return c;
}

httplib::Result Program::post(const std::string& name, const std::string& body) const {
  return client()->Post(("/api/" + name).c_str(), {{"X-Token", token_}}, body, "application/json");
}

nlohmann::json Program::call(const std::string& name, const nlohmann::json& body) const {
  auto res = post(name, body.dump());
  if (!res) return nullptr;
  // With exceptions off, a body that is not JSON gives a discarded value. The HTTP status is not
  // looked at.
  return nlohmann::json::parse(res->body, nullptr, false);
}

RunOutcome runToEnd(const std::string& base, std::map<std::string, std::string> env, std::chrono::milliseconds timeout,
                    std::vector<std::string> args) {
  auto t0 = std::chrono::steady_clock::now();
  Program p(base, std::move(env));
  p.setArgs(std::move(args));
  ScratchDir errDir;
  std::string errFile = errDir.path() + "/stderr";
  p.setStderrFile(errFile);
  RunOutcome o;
  // The program came up instead of ending: it is killed, and the empty status tells the caller so.
  if (p.start(timeout)) {
    o.out = p.stdoutText();
    p.kill();
    o.err = readBytes(errFile);
    return o;
  }
  // start() may have used up its whole time-out already, so this can take up to twice `timeout`.
  // The wait also drains the pipe, so the output is read after it.
  o.status = p.wait(timeout);
  o.out = p.stdoutText();
  o.err = readBytes(errFile);
  o.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  return o;
}

std::string programPath() { return ZIMBREL_EXE; }

int freePort() {
  // The address below keeps port 0, which has the kernel choose a free one; getsockname reads it
  // back.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

std::vector<std::string> workLeftovers(const Program& p) {
  std::set<std::string> finishedJobs;
  // Asks the program itself, so it must still be running.
  const nlohmann::json state = p.state();
  for (const nlohmann::json& j : state["jobs"]) {
    if (j["status"] == "termine") finishedJobs.insert(j["id"].get<std::string>());
  }
  std::vector<std::string> left;
  std::error_code ec;
  // With an error code, a missing folder gives an empty loop instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(p.dataDir() + "/travail", ec)) {
    const std::string name = e.path().filename().string();
    // A folder is in its place only if its name is the id of a finished job and it holds
    // revue.json; failing either, it is reported.
    if (!finishedJobs.count(name) || !std::filesystem::exists(e.path() / "revue.json")) left.push_back(name);
  }
  return left;
}

}  // namespace zimbrel::e2e
