// runCmd against a bare fork/exec/wait of /bin/true: the cost of the pipes,
// the environment copy, the process group and the cancellation hook. Also
// how soon a cancelled 30-second child lets the call return.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <chrono>
#include <cstdio>
#include <thread>

#include "pipeline/runner.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void bareRun() {
  pid_t pid = ::fork();
  if (pid == 0) {
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// The same start as runCmd's, without pipes, environment copy or process group.
void bareSpawn() {
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  ::waitpid(pid, &status, 0);
}

template <class F>
double perCall(int n, F f) {
  f();  // warm up
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) f();
  return msSince(t0) / n;
}

}  // namespace

int main() {
  const int n = 500;
  double bare = perCall(n, bareRun);
  double spawn = perCall(n, bareSpawn);
  double cmd = perCall(n, [] { (void)zimbrel::pipeline::runCmd({}, "/bin/true", {}); });
  std::printf("bare fork/exec/wait of /bin/true: %.3f ms per call\n", bare);
  std::printf("bare posix_spawn/wait of /bin/true: %.3f ms per call\n", spawn);
  std::printf("runCmd of /bin/true:              %.3f ms per call\n", cmd);
  std::printf("runCmd overhead over fork/exec:    %.3f ms per call (target < 2 ms)\n", cmd - bare);
  std::printf("runCmd overhead over posix_spawn: %.3f ms per call\n", cmd - spawn);

  double worst = 0;
  for (int i = 0; i < 5; ++i) {
    std::stop_source src;
    Clock::time_point fired;
    std::jthread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      fired = Clock::now();
      src.request_stop();
    });
    (void)zimbrel::pipeline::runCmd(src.get_token(), "/bin/sleep", {"30"});
    double late = msSince(fired);
    canceller.join();
    if (late > worst) worst = late;
  }
  std::printf("cancel of a 30 s child: returned at most %.3f ms after the stop (5 runs, target < 200 ms)\n", worst);
  return 0;
}
