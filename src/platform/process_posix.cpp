// POSIX side of the platform layer: child processes and the environment
// they inherit.
//
// Children are started with posix_spawn (vfork-like, so cheap even from a big
// process) in a process group of their own, so that cancelling kills the
// child together with whatever it started. The pid stays reserved until we
// reap it; the kill is only sent while it is not reaped yet, so a reused pid
// is never hit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/platform.h"

extern char** environ;

namespace zimbrel::platform {
namespace {

// Guards the process environment: setenv may move the array that a
// concurrent child start is copying.
std::mutex& envMutex() {
  static std::mutex mu;
  return mu;
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

bool makePipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read = Fd(fds[0]);
  p.write = Fd(fds[1]);
  return true;
}

std::string entryName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The whole environment in its order, minus the entries that `extra`
// redefines, then `extra`: getenv takes the first match, so appending alone
// would let an inherited value win.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> names;
  for (const auto& e : extra) names.push_back(entryName(e));
  std::vector<std::string> env;
  {
    std::lock_guard<std::mutex> lock(envMutex());
    for (char** p = environ; p && *p; ++p) {
      std::string entry(*p);
      bool redefined = false;
      for (const auto& n : names) redefined = redefined || entryName(entry) == n;
      if (!redefined) env.push_back(std::move(entry));
    }
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// posix_spawn's two option records, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // Our own blocked or ignored signals (SIGPIPE under the HTTP server)
    // must not leak into the tools.
    ::posix_spawnattr_setsigmask(&attr_, &none);
    ::posix_spawnattr_setsigdefault(&attr_, &all);
    ::posix_spawnattr_setpgroup(&attr_, 0);
    ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void nullOn(int fd, int flags) { ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0); }
  void dupOn(int from, int to) { ::posix_spawn_file_actions_adddup2(&actions_, from, to); }
  // Closes every descriptor from `fd` up in the child, whatever its flags.
  void closeFrom(int fd) { ::posix_spawn_file_actions_addclosefrom_np(&actions_, fd); }

  // Starts args[0] (looked up on PATH when it holds no "/"). 0 or an errno.
  int spawn(const std::vector<std::string>& args, std::vector<std::string> env, pid_t& pid) {
    if (args.empty()) return EINVAL;
    std::vector<std::string> argv = args;
    std::vector<char*> cargv = cStrings(argv);
    std::vector<char*> cenv = cStrings(env);
    return ::posix_spawnp(&pid, cargv[0], &actions_, &attr_, cargv.data(), cenv.data());
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Reads every open stream to its end, or until a byte arrives on `wake`.
void drain(int outFd, int errFd, int wakeFd, std::string& out, std::string& err) {
  pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = (outFd >= 0) + (errFd >= 0);
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[2].revents != 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open;
      }
    }
  }
}

// The child's pid and whether it has been reaped, shared with the stop
// callback that may kill it from another thread.
struct Reaper {
  std::mutex mu;
  pid_t pid = -1;
  bool reaped = false;

  void kill() {
    std::lock_guard<std::mutex> lock(mu);
    if (!reaped) ::kill(-pid, SIGKILL);
  }

  int wait() {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      reaped = true;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
};

void fillStatus(int status, RunResult& r) {
  if (WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
}

}  // namespace

Error setEnv(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(envMutex());
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
    return Error::fail("setenv " + name + ": " + std::strerror(errno));
  }
  return {};
}

RunResult runProcess(const std::vector<std::string>& args, const RunOptions& options, std::stop_token stop) {
  RunResult r;
  if (stop.stop_requested()) {
    r.cancelled = true;
    r.startError = "cancelled before the start";
    return r;
  }
  Pipe out;
  Pipe err;
  Pipe wake;
  if (!makePipe(out) || !makePipe(wake) || (options.separateStderr && !makePipe(err))) {
    r.startError = std::strerror(errno);
    return r;
  }
  Reaper reaper;
  {
    SpawnSetup setup;
    setup.nullOn(0, O_RDONLY);
    setup.dupOn(out.write.get(), 1);
    setup.dupOn(options.separateStderr ? err.write.get() : out.write.get(), 2);
    // The tools must not hold the server's sockets: a restart could not
    // listen on the port again while a killed job's child still had it.
    setup.closeFrom(3);
    int e = setup.spawn(args, childEnvironment(options.extraEnv), reaper.pid);
    if (e != 0) {
      r.startError = std::strerror(e);
      r.cancelled = stop.stop_requested();
      return r;
    }
  }
  r.started = true;
  out.write.reset();
  err.write.reset();
  int status = 0;
  {
    // Declared after `wake` so that it is gone before the pipe closes.
    std::stop_callback onStop(stop, [&reaper, fd = wake.write.get()] {
      reaper.kill();
      char c = 1;
      // The reader only needs to wake up; a full pipe already wakes it.
      [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
    });
    drain(out.read.get(), err.read.get(), wake.read.get(), r.out, r.err);
    // Stop reading here, not at end of file: a grandchild that left our
    // process group may hold the pipe open long after the kill.
    out.read.reset();
    err.read.reset();
    status = reaper.wait();
  }
  fillStatus(status, r);
  r.cancelled = stop.stop_requested();
  return r;
}

namespace {

class PosixChild : public Child {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  int wait() override {
    if (waited_) return status_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  pid_t pid_;
  bool waited_ = false;
  int status_ = -1;
};

}  // namespace

Result<std::unique_ptr<Child>> startChild(const std::vector<std::string>& args) {
  SpawnSetup setup;
  setup.nullOn(0, O_RDONLY);
  setup.nullOn(1, O_WRONLY);
  setup.nullOn(2, O_WRONLY);
  // A child that outlives us (a browser, the program started again) must
  // not keep our connections or our listening port open: the HTTP server's
  // accepted sockets are not close-on-exec.
  setup.closeFrom(3);
  pid_t pid = -1;
  int e = setup.spawn(args, childEnvironment({}), pid);
  if (e != 0) {
    return Error::fail((args.empty() ? std::string("start") : args[0]) + ": " + std::strerror(e));
  }
  return std::unique_ptr<Child>(std::make_unique<PosixChild>(pid));
}

void endProcess(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace zimbrel::platform
