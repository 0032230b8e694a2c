// POSIX side of the platform layer: environment, folders, randomness.
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "platform/cpu_limit.h"
#include "platform/platform.h"

namespace zimbrel::platform {

const char* osName() { return "linux"; }

std::string getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

std::string homeDir() { return getEnv("HOME"); }

namespace {

// The configuration folder of the base directory rules, which ignore a
// relative $XDG_CONFIG_HOME; "" without a home.
std::string configDir() {
  std::string config = getEnv("XDG_CONFIG_HOME");
  if (!config.empty() && config.front() == '/') return config;
  std::string home = homeDir();
  return home.empty() ? "" : home + "/.config";
}

// The folder that one line of "user-dirs.dirs" gives `key`, read as the
// lookup of xdg-user-dirs reads it: optional blanks, KEY, "=", a double
// quote, then "$HOME" and the rest, or an absolute path, up to the closing
// quote, a backslash taking the next character as it is. "" for a line
// about something else or of another form.
std::string userDirOfLine(std::string_view line, std::string_view key, const std::string& home) {
  auto skipBlanks = [&line] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skipBlanks();
  if (!line.starts_with(key)) return "";
  line.remove_prefix(key.size());
  skipBlanks();
  if (!line.starts_with('=')) return "";
  line.remove_prefix(1);
  skipBlanks();
  if (!line.starts_with('"')) return "";
  line.remove_prefix(1);
  std::string dir;
  if (line.starts_with("$HOME")) {
    if (home.empty()) return "";
    line.remove_prefix(5);
    dir = home;
  } else if (!line.starts_with('/')) {
    return "";
  }
  for (std::size_t i = 0; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    dir.push_back(line[i]);
  }
  return dir;
}

}  // namespace

std::string documentsDir() {
  std::string home = homeDir();
  if (home.empty()) return "";
  std::string config = configDir();
  std::string found;
  Result<std::string> dirs = readFile(config + "/user-dirs.dirs", 1 << 20);
  if (dirs.ok()) {
    std::string_view text = dirs.value();
    while (!text.empty()) {
      std::size_t end = text.find('\n');
      // As in the lookup of xdg-user-dirs, the last line that names the
      // folder wins.
      std::string dir = userDirOfLine(text.substr(0, end), "XDG_DOCUMENTS_DIR", home);
      if (!dir.empty()) found = dir;
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  }
  return found.empty() ? home + "/Documents" : found;
}

std::string userLanguage() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = getEnv(name);
    if (!locale.empty()) break;
  }
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return "";
  // GNU gettext lets LANGUAGE, a list by preference, win over the locale
  // unless the locale is the plain C one.
  std::string language = getEnv("LANGUAGE");
  std::string code = language.empty() ? locale : language.substr(0, language.find(':'));
  code = code.substr(0, code.find_first_of("_.@-:"));
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return code;
}

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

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

int processorCount() { return allowedProcessors(); }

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
