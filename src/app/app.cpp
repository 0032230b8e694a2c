/*
 * Builds the App, ends its threads in order and hands its saves to the saver. A change made under
 * the lock only schedules a write; the saver calls writeSave later, or flushSave has a pending one
 * written at once. Two small helpers test for a file and read the wall clock.
 */
#include "app/app.h"

#include <chrono>
#include <filesystem>

#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel {

namespace {
constexpr auto kSaveDelay = std::chrono::milliseconds(400);
// However the changes follow one another, none waits longer than this for
// the disk: a kill then loses at most this much.
constexpr auto kSaveCeiling = std::chrono::milliseconds(2000);
}  // namespace

App::App(std::string dataDirPath, std::string tokenText, Clock& clockToUse)
    : dataDir(std::move(dataDirPath)),
      binDir(DataDir(dataDir).tools()),
      workDir(DataDir(dataDir).work()),
      token(std::move(tokenText)),
      clock(clockToUse),
      folderCheck(platform::writableDir),
      saver_(clock, kSaveDelay, kSaveCeiling, [this] { return writeSave(); }) {}

App::~App() {
  {
    // The lock covers only the cancelling: a run takes it to record its outcome, so joining with
    // it held would deadlock.
    MutexLock lock(mu);
    cancelRunsLocked();
  }
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
  if (jobTask_.joinable()) jobTask_.join();
}

void App::saveLocked() { saver_.schedule(); }

Error App::flushSave() { return saver_.flush(); }

bool fileExists(const std::string& path) {
  std::error_code ec;
  auto st = std::filesystem::status(platform::fsPath(path), ec);
  // A status that cannot be read counts as no file, and nothing is thrown.
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace zimbrel
