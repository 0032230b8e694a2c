// POSIX side of whole-file reading and writing.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/new_folders.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::platform {
namespace {

constexpr std::size_t kChunk = 1 << 16;

Error errnoError(const std::string& what, const std::string& path, int err) {
  return Error::fail(err == ENOSPC || err == EDQUOT ? ErrorCode::kDiskFull : ErrorCode::kFile,
                     what + " " + path + ": " + std::strerror(err));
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

// Removes a temporary file when it goes out of scope, unless kept.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

// Writes all of `bytes`; 0 or the errno of the failed write.
int writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Reads up to `n` bytes, again after an interruption; -1 with errno set on
// failure, 0 at the end of the file.
ssize_t readSome(int fd, char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd, buf, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

void syncFolderOf(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir.assign(1, '.');  // not = ".": GCC 12 -O3 warns falsely (-Wrestrict)
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() >= 0) ::fsync(d.get());  // best effort: the rename itself is done
}

// Replaces `path` by a new file that `fill` writes through the descriptor it
// is given; every error names `path`.
Error replaceWith(const std::string& path, unsigned mode, const std::function<Error(int)>& fill) {
  TempFile tmp(tempNameBeside(path));
  Fd fd(::open(tmp.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    tmp.keep();  // never created, or someone else's
    return errnoError("open", path, errno);
  }
  if (Error err = fill(fd.get()); !err.ok()) return err;
  if (::fsync(fd.get()) != 0) return errnoError("sync", path, errno);
  if (::close(fd.release()) != 0) return errnoError("close", path, errno);
  if (::rename(tmp.path().c_str(), path.c_str()) != 0) return errnoError("rename", path, errno);
  tmp.keep();
  syncFolderOf(path);
  return {};
}

// Opens `path` for reading; a folder is refused as a read error.
Result<int> openForReading(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errnoError("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return errnoError("read", path, EISDIR);
  }
  return fd;
}

}  // namespace

Result<std::string> readFile(const std::string& path, std::uint64_t maxBytes) {
  Result<int> opened = openForReading(path);
  if (!opened.ok()) return opened.error();
  Fd fd(opened.value());
  std::string bytes;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) <= maxBytes) {
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[kChunk];
  for (;;) {
    ssize_t n = readSome(fd.get(), buf, sizeof buf);
    if (n < 0) return errnoError("read", path, errno);
    if (n == 0) return bytes;
    if (static_cast<std::uint64_t>(n) > maxBytes - bytes.size()) {
      return Error::fail(ErrorCode::kFile, "read " + path + ": longer than " + std::to_string(maxBytes) + " bytes");
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
}

Error writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
  return replaceWith(path, mode, [&](int fd) -> Error {
    if (int e = writeAll(fd, bytes); e != 0) return errnoError("write", path, e);
    return {};
  });
}

Error copyFileAtomic(const std::string& from, const std::string& to, unsigned mode) {
  Result<int> opened = openForReading(from);
  if (!opened.ok()) return opened.error();
  Fd in(opened.value());
  return replaceWith(to, mode, [&](int out) -> Error {
    char buf[kChunk];
    for (;;) {
      ssize_t n = readSome(in.get(), buf, sizeof buf);
      if (n < 0) return errnoError("read", from, errno);
      if (n == 0) return {};
      if (int e = writeAll(out, std::string_view(buf, static_cast<std::size_t>(n))); e != 0) {
        return errnoError("write", to, e);
      }
    }
  });
}

Error writeFileAtomicWith(const std::string& path, unsigned mode, const std::function<Error(const ByteSink&)>& fill) {
  return replaceWith(path, mode, [&](int fd) -> Error {
    return fill([&](std::string_view bytes) -> Error {
      if (int e = writeAll(fd, bytes); e != 0) return errnoError("write", path, e);
      return {};
    });
  });
}

Error syncToDisk(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errnoError("open", path, errno);
  if (::fsync(fd.get()) != 0) return errnoError("sync", path, errno);
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir.assign(1, '.');
  Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return errnoError("open", dir, errno);
  if (::fsync(folder.get()) != 0) return errnoError("sync", dir, errno);
  return {};
}

bool nameFits(const std::string& dir, std::string_view name) {
  constexpr long kUsualLimit = 255;
  errno = 0;
  long limit = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = kUsualLimit;  // unknown folder or no limit told
  return name.size() <= static_cast<std::size_t>(limit);
}

bool makePrivateDir(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = fsPath(path);
  // The missing parents are made one by one, so that each is private too.
  std::vector<std::filesystem::path> missing;
  for (auto q = p; !q.empty() && !std::filesystem::exists(q, ec); q = q.parent_path()) {
    missing.push_back(q);
    if (q == q.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::filesystem::create_directory(*it, ec);
    std::filesystem::permissions(*it, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  }
  std::filesystem::permissions(p, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  return std::filesystem::is_directory(p, ec);
}

bool writableDir(const std::string& dir) {
  if (dir.empty()) return false;
  const std::filesystem::path p = fsPath(dir);
  NewFolders folders(p);
  if (!folders.ok()) return false;
  // A taken name is tried again; anything else is the folder refusing files.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string probe = pathText(p / (".ecriture-" + randomHex(6)));
    Fd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() >= 0) {
      ::unlink(probe.c_str());
      folders.keep();
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

namespace {
class FlockLock : public FileLock {
 public:
  explicit FlockLock(int fd) : fd_(fd) {}

 private:
  Fd fd_;  // closing the only descriptor of the open file releases the lock
};
}  // namespace

Result<std::unique_ptr<FileLock>> tryLockFile(const std::string& path) {
  // Close-on-exec: a child that outlived us (a browser, a killed tool) must
  // not keep the lock alive.
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return errnoError("open", path, errno);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::unique_ptr<FileLock>();
    if (errno != EINTR) return errnoError("lock", path, errno);
  }
  return std::unique_ptr<FileLock>(std::make_unique<FlockLock>(fd.release()));
}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// A short name of its own beside `path`: a temporary must fit wherever its
// target does, and a target's name may already be as long as names go.
std::string tempNameBeside(const std::string& path) {
  std::string name(1, '.');  // appended, not "." + ...: GCC 12 warns falsely (-Wrestrict)
  name += randomHex(6);
  name += ".tmp";
  return pathText(fsPath(path).parent_path() / name);
}

}  // namespace zimbrel::platform
