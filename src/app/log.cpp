/*
 * Writes stamped lines to standard error and a log file, holding early lines in memory until
 * attachFile supplies the file. One mutex guards the handle, the buffer and the output, so lines
 * from several threads do not mix.
 */
#include "app/log.h"

#include <ctime>
#include <filesystem>

#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel {
namespace {
// Lines kept for a file that is attached later; a log that never gets one
// must not grow without end.
constexpr std::size_t kMaxEarlyLines = 1000;
}  // namespace

Log::~Log() {
  if (file_) std::fclose(file_);
}

std::string Log::stamp(long long epochSeconds) {
  std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm tm = platform::localTime(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

void Log::line(const std::string& message) { write(message, true); }

void Log::fileLine(const std::string& message) { write(message, false); }

void Log::say(const std::string& message) {
  std::string text = message + "\n";
  std::lock_guard<std::mutex> lock(mu_);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void Log::write(const std::string& message, bool toTerminal) {
  std::string text = stamp(static_cast<long long>(std::time(nullptr))) + " " + message + "\n";
  std::lock_guard<std::mutex> lock(mu_);
  if (toTerminal) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
  if (file_) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
  } else if (buffering_ && early_.size() < kMaxEarlyLines) {
    early_.push_back(std::move(text));
  }
}

bool Log::attachFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  // Cleared before the open, so a failure also ends the buffering and drops the early lines.
  buffering_ = false;
  std::vector<std::string> early = std::move(early_);
  early_.clear();
  std::FILE* f = platform::openFile(path, "w");
  if (!f) return false;
  std::error_code ec;
  // Asks for owner-only access before any line is written; an error here does not stop the log.
  std::filesystem::permissions(platform::fsPath(path),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  for (const auto& l : early) std::fwrite(l.data(), 1, l.size(), f);
  std::fflush(f);
  // Closed only once the new file is open: a failed second call leaves the earlier file in use.
  if (file_) std::fclose(file_);
  file_ = f;
  return true;
}

}  // namespace zimbrel
