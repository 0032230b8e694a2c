// POSIX side of the platform layer: environment, folders, files, randomness.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/platform.h"

namespace zimbrel::platform {
namespace {

Error errnoError(const std::string& what, const std::string& path, int err) {
  return Error::fail(what + " " + path + ": " + std::strerror(err));
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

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

int processorCount() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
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

Error writeFileDurable(const std::string& path, std::string_view bytes, unsigned mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return errnoError("open", path, errno);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoError("write", path, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return errnoError("sync", path, errno);
  if (::close(fd.release()) != 0) return errnoError("close", path, errno);
  return {};
}

Error replaceFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errnoError("rename", from, errno);
  std::string dir = std::filesystem::path(to).parent_path().string();
  if (dir.empty()) dir.assign(1, '.');  // not = ".": GCC 12 -O3 warns falsely (-Wrestrict)
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() >= 0) ::fsync(d.get());  // best effort: the rename itself is done
  return {};
}

Error createExclusive(const std::string& path, unsigned mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) return errnoError("open", path, errno);
  return {};
}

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

}  // namespace zimbrel::platform
