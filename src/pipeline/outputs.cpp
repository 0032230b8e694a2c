// Results folder and file naming.
#include "pipeline/outputs.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "app/app.h"
#include "app/records.h"
#include "base/text.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::pipeline {
namespace {

namespace fs = std::filesystem;

// The longest start of `stem`, cut between characters, that makes a name
// with `tail` the file system takes in `dir`; "" when none does.
std::string fittedStem(const std::string& dir, std::string_view stem, const std::string& tail) {
  std::vector<std::size_t> cuts{0};  // every character boundary, ascending
  for (std::size_t at = 0; at < stem.size();) {
    at += codePointAt(stem, at).size;
    cuts.push_back(at);
  }
  // Names that fit make a prefix of the cuts: the longest is searched in
  // halves, so a stem of thousands of characters costs a dozen questions.
  std::size_t lo = 0, hi = cuts.size() - 1;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo + 1) / 2;
    if (platform::nameFits(dir, std::string(stem.substr(0, cuts[mid])) + tail)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return std::string(stem.substr(0, cuts[lo]));
}

// Why a folder failed the folder test: it is not there and cannot be made
// (a drive unplugged, a file in the way), or it is there and takes no file.
std::string refusalOf(const std::string& dir) {
  std::error_code ec;
  return !dir.empty() && std::filesystem::is_directory(platform::fsPath(dir), ec) ? "readonly" : "missing";
}

// Whether anything at all is at `path`: a file, a folder, a link (even one
// that leads nowhere). A folder of the output's name would make its write
// fail, and a link would send it elsewhere, so either takes the name.
bool taken(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(platform::fsPath(path), ec);
  if (ec) return ec != std::errc::no_such_file_or_directory;
  return fs::exists(st) || fs::is_symlink(st);
}

std::string fallbackDir() { return platform::pathText(platform::fsPath(platform::homeDir()) / "Downloads" / kTitle); }

}  // namespace

Result<std::string> outputDir(App& app, Job& job) {
  std::string chosen;
  {
    MutexLock lock(app.mu);
    chosen = app.settings.Dir;
  }
  if (app.folderCheck(chosen)) {
    app.dirUsable(chosen);
    return chosen;
  }
  const std::string fallback = fallbackDir();
  if (!app.folderCheck(fallback)) return Error::fail(ErrorCode::kDir);
  app.fallBackToDir(job, chosen, fallback, refusalOf(chosen));
  return fallback;
}

std::string uniquePath(const std::string& path) {
  if (!taken(path)) return path;
  std::size_t dot = path.rfind('.');
  std::size_t sep = path.find_last_of("/\\");
  bool hasExt = dot != std::string::npos && (sep == std::string::npos || dot > sep);
  std::string stem = hasExt ? path.substr(0, dot) : path;
  std::string ext = hasExt ? path.substr(dot) : std::string();
  for (uint64_t n = 2;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (!taken(candidate)) return candidate;
  }
}

std::string outputPath(const std::string& dir, std::string_view stem, std::string_view mark, std::string_view ext) {
  for (uint64_t n = 1;; ++n) {
    std::string tail = std::string(mark) + (n > 1 ? " (" + std::to_string(n) + ")" : "") + std::string(ext);
    std::string candidate = platform::joinPath(dir, fittedStem(dir, stem, tail) + tail);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace zimbrel::pipeline
