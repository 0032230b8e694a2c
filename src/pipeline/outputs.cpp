// Results folder and file naming.
#include "pipeline/outputs.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "app/app.h"
#include "app/records.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::pipeline {
namespace {

namespace fs = std::filesystem;

std::string randomNumber() {
  unsigned char b[8];
  platform::randomBytes(b, sizeof b);
  uint64_t n = 0;
  for (unsigned char c : b) n = (n << 8) | c;
  return std::to_string(n);
}

std::string fallbackDir() { return platform::pathText(platform::fsPath(platform::homeDir()) / "Downloads" / kTitle); }

}  // namespace

bool writableDir(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  const fs::path p = platform::fsPath(dir);
  fs::create_directories(p, ec);
  if (ec || !fs::is_directory(p, ec)) return false;
  // A taken name is tried again; anything else is the folder refusing files.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string probe = platform::pathText(p / (".ecriture-" + randomNumber()));
    if (platform::createExclusive(probe, 0644).ok()) {
      fs::remove(platform::fsPath(probe), ec);
      return true;
    }
    if (!fs::exists(platform::fsPath(probe), ec)) return false;
  }
  return false;
}

Result<std::string> outputDir(App& app) {
  std::lock_guard<std::mutex> lock(app.mu);
  const std::string chosen = app.settings.Dir;
  if (writableDir(chosen)) return chosen;
  const std::string fallback = fallbackDir();
  if (!writableDir(fallback)) return Error::fail(errc::kDir);
  app.log.line("dossier " + chosen + " bloqué par Windows, les résultats vont dans " + fallback);
  app.settings.Dir = fallback;
  app.saveLocked();
  return fallback;
}

std::string uniquePath(const std::string& path) {
  if (!fileExists(path)) return path;
  std::size_t dot = path.rfind('.');
  std::size_t sep = path.find_last_of("/\\");
  bool hasExt = dot != std::string::npos && (sep == std::string::npos || dot > sep);
  std::string stem = hasExt ? path.substr(0, dot) : path;
  std::string ext = hasExt ? path.substr(dot) : std::string();
  for (uint64_t n = 2;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (!fileExists(candidate)) return candidate;
  }
}

}  // namespace zimbrel::pipeline
