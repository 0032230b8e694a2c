// Windows side of whole-file reading and writing.
#include "platform/win_util.h"

#include <filesystem>
#include <functional>

#include "platform/new_folders.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::platform {
namespace {

using win::Handle;
using win::wide;

constexpr DWORD kChunk = 1 << 16;

// Removes a temporary file when it goes out of scope, unless kept.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) ::DeleteFileW(wide(path_).c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

Error writeAll(HANDLE f, std::string_view bytes, const std::string& path) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!::WriteFile(f, p, chunk, &n, nullptr)) return win::fileError("write " + path);
    p += n;
    left -= n;
  }
  return {};
}

// True when this process may use paths past MAX_PATH: the system allows it
// and the program's manifest asks for it (ntdll says both at once).
bool longPathsEnabled() {
  using Query = BOOLEAN(WINAPI*)();
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return false;
  auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlAreLongPathsEnabled")));
  return query && query();
}

DWORD attributesFor(unsigned mode) { return (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY; }

// Renames `from` over `to`. While another rename over the same name is under
// way, or a scanner holds the file open, Windows refuses with "access
// denied" or a sharing violation for a moment: those are tried again for up
// to about two seconds before the failure counts.
bool moveOver(const std::string& from, const std::string& to) {
  constexpr int kAttempts = 100;
  constexpr DWORD kPauseMs = 20;
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DWORD code = ::GetLastError();
    bool busy = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    if (!busy || attempt == kAttempts) {
      ::SetLastError(code);
      return false;
    }
    ::Sleep(kPauseMs);
  }
}

// Replaces `path` by a new file that `fill` writes through the handle it is
// given; every error names `path`.
Error replaceWith(const std::string& path, unsigned mode, const std::function<Error(HANDLE)>& fill) {
  TempFile tmp(tempNameBeside(path));
  Handle f(
      ::CreateFileW(wide(tmp.path()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributesFor(mode), nullptr));
  if (!f) {
    tmp.keep();  // never created, or someone else's
    return win::fileError("open " + path);
  }
  if (Error err = fill(f.get()); !err.ok()) return err;
  if (!::FlushFileBuffers(f.get())) return win::fileError("sync " + path);
  if (!::CloseHandle(f.release())) return win::fileError("close " + path);
  if (!moveOver(tmp.path(), path)) return win::fileError("rename " + path);
  tmp.keep();
  return {};
}

// Opens `path` for reading; a folder cannot be opened this way.
Result<Handle> openForReading(const std::string& path) {
  Handle f(::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return win::fileError("open " + path);
  return f;
}

}  // namespace

Result<std::string> readFile(const std::string& path, std::uint64_t maxBytes) {
  Result<Handle> opened = openForReading(path);
  if (!opened.ok()) return opened.error();
  HANDLE f = opened.value().get();
  std::string bytes;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(f, &size) && size.QuadPart > 0 && static_cast<std::uint64_t>(size.QuadPart) <= maxBytes) {
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buf[kChunk];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(f, buf, kChunk, &n, nullptr)) return win::fileError("read " + path);
    if (n == 0) return bytes;
    if (n > maxBytes - bytes.size()) {
      return Error::fail(ErrorCode::kFile, "read " + path + ": longer than " + std::to_string(maxBytes) + " bytes");
    }
    bytes.append(buf, n);
  }
}

Error writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
  return replaceWith(path, mode, [&](HANDLE f) { return writeAll(f, bytes, path); });
}

Error copyFileAtomic(const std::string& from, const std::string& to, unsigned mode) {
  Result<Handle> opened = openForReading(from);
  if (!opened.ok()) return opened.error();
  HANDLE in = opened.value().get();
  return replaceWith(to, mode, [&](HANDLE out) -> Error {
    char buf[kChunk];
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(in, buf, kChunk, &n, nullptr)) return win::fileError("read " + from);
      if (n == 0) return {};
      if (Error err = writeAll(out, std::string_view(buf, n), to); !err.ok()) return err;
    }
  });
}

Error writeFileAtomicWith(const std::string& path, unsigned mode, const std::function<Error(const ByteSink&)>& fill) {
  return replaceWith(path, mode,
                     [&](HANDLE f) { return fill([&](std::string_view bytes) { return writeAll(f, bytes, path); }); });
}

bool nameFits(const std::string& dir, std::string_view name) {
  constexpr std::size_t kNameUnits = 255;
  constexpr std::size_t kPathUnits = MAX_PATH - 1;  // the last of MAX_PATH is the terminating NUL
  const std::size_t units = wide(name).size();
  if (units > kNameUnits) return false;
  if (longPathsEnabled()) return true;
  std::error_code ec;
  std::filesystem::path whole = std::filesystem::absolute(fsPath(dir), ec);
  const std::wstring full = (ec ? fsPath(dir) : whole).wstring();
  const bool separated = !full.empty() && (full.back() == L'\\' || full.back() == L'/');
  return full.size() + (separated ? 0 : 1) + units <= kPathUnits;
}

bool makePrivateDir(const std::string& path) {
  // The local application-data folder already grants access to the user
  // alone, and what is created under it inherits that.
  std::error_code ec;
  const std::filesystem::path p = fsPath(path);
  std::filesystem::create_directories(p, ec);
  return std::filesystem::is_directory(p, ec);
}

Error syncToDisk(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(fsPath(path), ec)) return {};
  Handle f(::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return win::fileError("open " + path);
  if (!::FlushFileBuffers(f.get())) return win::fileError("sync " + path);
  return {};
}

bool writableDir(const std::string& dir) {
  if (dir.empty()) return false;
  const std::filesystem::path p = fsPath(dir);
  NewFolders folders(p);
  if (!folders.ok()) return false;
  // A taken name is tried again; anything else is the folder refusing files.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring probe = (p / (".ecriture-" + randomHex(6))).wstring();
    Handle f(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (f) {
      folders.keep();
      return true;  // removed as the handle closes
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

namespace {
class RangeLock : public FileLock {
 public:
  explicit RangeLock(Handle file) : file_(std::move(file)) {}

 private:
  Handle file_;  // closing the handle releases the lock
};
}  // namespace

Result<std::unique_ptr<FileLock>> tryLockFile(const std::string& path) {
  // Not inheritable (no security attributes): a child that outlived us must
  // not keep the lock alive.
  Handle file(::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.get()) return win::fileError("open " + path);
  OVERLAPPED at{};
  if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return std::unique_ptr<FileLock>();
    return win::fileError("lock " + path);
  }
  return std::unique_ptr<FileLock>(std::make_unique<RangeLock>(std::move(file)));
}

std::FILE* openFile(const std::string& path, const char* mode) {
  return ::_wfopen(wide(path).c_str(), wide(mode).c_str());
}

// A short name of its own beside `path`: a temporary must fit wherever its
// target does, and a target's name may already be as long as names go.
std::string tempNameBeside(const std::string& path) {
  std::string name(1, '.');  // appended, not "." + ...: GCC 12 warns falsely (-Wrestrict)
  name += randomHex(6);
  name += ".tmp";
  return pathText(fsPath(path).parent_path() / name);
}

}  // namespace zimbrel::platform
