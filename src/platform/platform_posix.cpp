// POSIX side of the platform layer: environment, folders, randomness.
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/platform.h"

namespace zimbrel::platform {

const char* osName() { return "linux"; }

std::string getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

std::string homeDir() { return getEnv("HOME"); }

std::string userCacheDir() {
  std::string xdg = getEnv("XDG_CACHE_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  std::string home = homeDir();
  if (home.empty()) return "";
  return home + "/.cache";
}

std::string tempDir() {
  std::string t = getEnv("TMPDIR");
  return t.empty() ? "/tmp" : t;
}

std::string exePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::vector<std::string> programArgs(int argc, char** argv) {
  if (argc <= 1) return {};
  return {argv + 1, argv + argc};
}

int processorCount() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

uint64_t availableMemory() {
  // "MemAvailable:   19813456 kB"; read with plain stdio, the file is tiny.
  std::FILE* f = std::fopen("/proc/meminfo", "re");
  if (!f) return 0;
  char line[256];
  unsigned long long kib = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f)) {
    found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
  }
  std::fclose(f);
  return found ? static_cast<uint64_t>(kib) * 1024 : 0;
}

bool runningAsRoot() { return ::geteuid() == 0; }

std::string exeName(const std::string& name) { return name; }

std::string findOnPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return "";
  std::string path = getEnv("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir.assign(1, '.');  // not = ".": GCC 12 -O3 warns falsely (-Wrestrict)
    std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path.front() == '/'; }

void randomBytes(unsigned char* out, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no usable random source: nothing safe to fall back on
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
}

std::tm localTime(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

namespace {
// A signal's handler is the process's, not an object's: the one place the
// handler can reach is a file-scope pipe, set once.
int endPipe[2] = {-1, -1};
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only a write is safe in a signal handler; the thread reading the pipe
// does the rest.
void noteEndSignal(int) {
  int saved = errno;
  char c = 1;
  (void)!::write(endPipe[1], &c, 1);
  errno = saved;
}

void setEndHandler(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kEndSignals) ::sigaction(sig, &sa, nullptr);
}
}  // namespace

void onEndRequest(std::function<void()> onEnd) {
  // The write end never blocks: a handler stuck on a full pipe would hang
  // the thread it interrupted.
  if (endPipe[0] >= 0 || ::pipe2(endPipe, O_CLOEXEC) != 0) return;
  ::fcntl(endPipe[1], F_SETFL, O_NONBLOCK);
  std::thread([onEnd = std::move(onEnd)] {
    char c;
    for (;;) {
      ssize_t n = ::read(endPipe[0], &c, 1);
      if (n == 1) break;
      if (n < 0 && errno == EINTR) continue;
      // Cannot happen while we hold the write end; the signals then end
      // the process as they would without us.
      setEndHandler(SIG_DFL);
      return;
    }
    onEnd();
  }).detach();
  setEndHandler(noteEndSignal);
  // The calling thread goes on to wait in accept for the program's whole
  // life; a signal left to it can be held back there (ThreadSanitizer
  // delivers signals only at points it controls). Every other thread,
  // and the ones started later from elsewhere, can take it.
  sigset_t ends;
  sigemptyset(&ends);
  for (int sig : kEndSignals) sigaddset(&ends, sig);
  ::pthread_sigmask(SIG_BLOCK, &ends, nullptr);
}

void attachStandardStreams() {}

}  // namespace zimbrel::platform
