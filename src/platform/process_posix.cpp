// POSIX side of the platform layer: child processes and the environment
// they inherit.
//
// Children are started with fork and execve in a process group of their own,
// so that cancelling kills the child together with whatever it started.
// posix_spawn would be cheaper from a big process, but it cannot lower a
// child's priority: the value is per thread on Linux, and raising it on one
// of our threads could never be undone without privileges. This process
// stays small, so the fork costs little. The pid stays reserved until we reap
// it; the kill is only sent while it is not reaped yet, so a reused pid is
// never hit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/bounded_output.h"
#include "platform/platform.h"
#include "platform/stall_watch.h"

extern char** environ;

namespace zimbrel::platform {
namespace {

// The niceness of the tools: below the desktop and below this program.
constexpr int kBackgroundNice = 10;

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

// Everything a child needs, made before the fork: after it, the child runs
// only async-signal-safe system calls (no allocation, no lock another thread
// may hold) until it executes the program.
struct ChildPlan {
  std::string program;  // the file to execute, PATH already searched
  std::vector<std::string> argv;
  std::vector<std::string> env;
  int in = -1;
  int out = -1;
  int err = -1;
  bool background = false;
  uint64_t memoryLimit = 0;
};

// The file a bare name runs, as posix_spawnp would find it: a name with a
// "/" is taken as it is; otherwise the program search path is searched.
std::string programFile(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return findOnPath(name);
}

void onto(int from, int to) {
  if (from == to) {
    ::fcntl(to, F_SETFD, 0);  // dup2 would leave it close-on-exec
  } else {
    ::dup2(from, to);
  }
}

// The child's side of the fork. `report` is close-on-exec: it closes unread
// when the program starts, and carries errno when it cannot start.
[[noreturn]] void becomeChild(const ChildPlan& plan, char* const* argv, char* const* envp, int report) {
  ::setpgid(0, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  onto(plan.in, 0);
  onto(plan.out, 1);
  onto(plan.err, 2);
  // The tools must not hold the server's sockets: a restart could not listen
  // on the port again while a killed job's child still had it.
  if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
  ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
  // Below every other program on the desktop. On Linux the value is per
  // thread and is inherited from the forking thread, so it is set here, in
  // the child, never in one of our own threads.
  if (plan.background && ::getpriority(PRIO_PROCESS, 0) < kBackgroundNice) {
    ::setpriority(PRIO_PROCESS, 0, kBackgroundNice);
  }
  if (plan.memoryLimit > 0) {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(plan.memoryLimit);
    ::setrlimit(RLIMIT_AS, &limit);
  }
  ::execve(argv[0], argv, envp);
  int e = errno;
  [[maybe_unused]] ssize_t n = ::write(report, &e, sizeof e);
  ::_exit(127);
}

// Starts the child described by `plan` in a process group of its own and
// waits until it has executed the program. 0, or the errno of the failure.
int startPlan(ChildPlan& plan, pid_t& pid) {
  if (plan.argv.empty()) return EINVAL;
  plan.program = programFile(plan.argv[0]);
  if (plan.program.empty()) return ENOENT;
  std::vector<char*> cargv = cStrings(plan.argv);
  cargv[0] = plan.program.data();
  std::vector<char*> cenv = cStrings(plan.env);
  Pipe report;
  if (!makePipe(report)) return errno;
  // No signal handler of ours may run in the child before it reset them.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid = ::fork();
  if (pid == 0) becomeChild(plan, cargv.data(), cenv.data(), report.write.get());
  int forkErr = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return forkErr;
  // Also here, so that a kill of the group cannot come before the child made it.
  ::setpgid(pid, pid);
  report.write.reset();
  int childErr = 0;
  ssize_t n;
  while ((n = ::read(report.read.get(), &childErr, sizeof childErr)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return childErr;
  }
  return 0;
}

// The processor time of `pid` and of the children it has waited for, in
// clock ticks, from /proc; none where the system does not tell.
std::optional<uint64_t> cpuTicks(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  char buf[1024];
  ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  // The name in parentheses may hold anything: the fields follow its last ")".
  const char* p = std::strrchr(buf, ')');
  if (!p) return std::nullopt;
  unsigned long long utime = 0, stime = 0, cutime = 0, cstime = 0;
  if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %llu %llu", &utime, &stime, &cutime,
                  &cstime) != 4) {
    return std::nullopt;
  }
  return utime + stime + cutime + cstime;
}

// Reads every open stream to its end, or until a byte arrives on `wake`.
// Gives how `watch` saw the child `pid` when it ended the reading first.
StallWatch::Verdict drain(int outFd, int errFd, int wakeFd, BoundedSink& out, BoundedSink& err, pid_t pid,
                          StallWatch& watch) {
  pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  BoundedSink* sinks[2] = {&out, &err};
  int open = (outFd >= 0) + (errFd >= 0);
  char buf[65536];
  while (open > 0) {
    int ready = ::poll(fds, 3, static_cast<int>(watch.nextWaitMs()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return StallWatch::Verdict::running;
    }
    // Also while output flows: a child that prints without end meets its ceiling too.
    StallWatch::Verdict v = watch.look([pid] { return cpuTicks(pid); });
    if (v != StallWatch::Verdict::running) return v;
    if (ready == 0) continue;
    if (fds[2].revents != 0) return StallWatch::Verdict::running;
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
  return StallWatch::Verdict::running;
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
    return Error::fail(ErrorCode::kOther, "setenv " + name + ": " + std::strerror(errno));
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
  Fd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null.get() < 0) {
    r.startError = std::strerror(errno);
    return r;
  }
  Reaper reaper;
  {
    ChildPlan plan;
    plan.argv = args;
    plan.env = childEnvironment(options.extraEnv);
    plan.in = null.get();
    plan.out = out.write.get();
    plan.err = options.separateStderr ? err.write.get() : out.write.get();
    plan.background = options.background;
    plan.memoryLimit = options.memoryLimit;
    int e = startPlan(plan, reaper.pid);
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
    BoundedSink outSink(options.keepHead, options.keepTail);
    BoundedSink errSink(options.keepHead, options.keepTail);
    StallWatch watch(options.timeLimit, options.stallLimit);
    StallWatch::Verdict v = drain(out.read.get(), err.read.get(), wake.read.get(), outSink, errSink, reaper.pid, watch);
    if (v != StallWatch::Verdict::running) {
      r.timedOut = v == StallWatch::Verdict::timedOut;
      r.stalled = v == StallWatch::Verdict::stalled;
      reaper.kill();
    }
    r.out = outSink.take(r.outDropped);
    r.err = errSink.take(r.errDropped);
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
  // A child that outlives us (a browser, the program started again) must
  // not keep our connections or our listening port open: the HTTP server's
  // accepted sockets are not close-on-exec. startPlan closes them all.
  Fd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Fd out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (in.get() < 0 || out.get() < 0) return Error::fail(ErrorCode::kOther, std::string("/dev/null: ") + std::strerror(errno));
  ChildPlan plan;
  plan.argv = args;
  plan.env = childEnvironment({});
  plan.in = in.get();
  plan.out = out.get();
  plan.err = out.get();
  pid_t pid = -1;
  int e = startPlan(plan, pid);
  if (e != 0) {
    return Error::fail(ErrorCode::kOther, (args.empty() ? std::string("start") : args[0]) + ": " + std::strerror(e));
  }
  return std::unique_ptr<Child>(std::make_unique<PosixChild>(pid));
}

void endProcess(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace zimbrel::platform
