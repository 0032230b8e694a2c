/*
 * Locates and prepares the data folder, then settles which process serves it. claimDataDir() tries
 * the file lock first and falls back on runningInstance(), which reads the address left by
 * writeInstanceFile() and pings it.
 */
#include "app/startup.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "app/data_dir.h"
#include "app/http_client.h"
#include "base/text.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel {

std::string resolveDataDir() {
  std::string base = platform::getEnv("ZEROVO_DATA");
  if (base.empty()) base = platform::userCacheDir();
  if (base.empty()) base = platform::tempDir();
  return platform::joinPath(base, "ZimbrelOCR");
}

void makeDirs(const std::string& path) { (void)platform::makePrivateDir(path); }

namespace {

// A run's work folder that holds a page it saved for the job's next run.
bool holdsSavedPage(const std::filesystem::path& dir) {
  std::error_code ec;
  // A folder that cannot be read sets ec and ends the loop, so it counts as holding no page.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".page") return true;
  }
  return false;
}

}  // namespace

void freshWorkDir(const std::string& path, const std::vector<std::string>& keep) {
  makeDirs(path);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(platform::fsPath(path), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = platform::pathText(it->path().filename());
    // Both conditions are needed: a listed folder without a ".page" file is still removed, unless
    // the next test finds a review record in it.
    if (std::find(keep.begin(), keep.end(), name) != keep.end() && holdsSavedPage(it->path())) continue;
    std::error_code gone;
    if (std::filesystem::is_regular_file(it->path() / DataDir::kReviewRecord, gone)) continue;
    std::filesystem::remove_all(it->path(), gone);
  }
}

std::optional<std::string> runningInstance(const std::string& dataDir, std::chrono::milliseconds timeout) {
  Result<std::string> recorded = platform::readFile(DataDir(dataDir).instance());
  if (!recorded.ok()) return std::nullopt;
  std::string address(trimAscii(recorded.value()));
  // Drops the query, and the token with it: an address ending in "/?t=abc" is pinged at "/ping".
  // Without a '?', find gives npos and the whole address is kept.
  std::string ping = address.substr(0, address.find('?')) + "ping";
  if (!pingOk(ping, timeout)) return std::nullopt;
  return address;
}

InstanceClaim claimDataDir(const std::string& dataDir, std::chrono::milliseconds wait) {
  constexpr auto kRetry = std::chrono::milliseconds(50);
  InstanceClaim claim;
  auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto taken = platform::tryLockFile(dataDir + "/verrou");
    // A lock that fails outright is not retried: a single ping decides, and the claim may come
    // back with neither lock nor handOver.
    if (!taken.ok()) {
      claim.lockError = taken.error();
      claim.handOver = runningInstance(dataDir);
      return claim;
    }
    if (taken.value()) {
      claim.lock = std::move(taken.value());
      return claim;
    }
    // A null lock without an error means another process holds it. The time is checked after the
    // ping, so even a zero `wait` gets one try of both, and a slow ping can carry the return past
    // `wait`.
    claim.handOver = runningInstance(dataDir);
    if (claim.handOver) return claim;
    if (std::chrono::steady_clock::now() >= until) {
      claim.busy = true;
      return claim;
    }
    std::this_thread::sleep_for(kRetry);
  }
}

std::string instanceAddress(int port, const std::string& token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?t=" + token;
}

void writeInstanceFile(const std::string& dataDir, const std::string& address) {
  (void)platform::writeFileAtomic(DataDir(dataDir).instance(), address, 0600);
}

void removeInstanceFile(const std::string& dataDir) {
  std::error_code ec;
  std::filesystem::remove(platform::fsPath(DataDir(dataDir).instance()), ec);
}

}  // namespace zimbrel
