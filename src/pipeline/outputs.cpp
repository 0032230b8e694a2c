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

std::string fallbackDir() { return platform::pathText(platform::fsPath(platform::homeDir()) / "Downloads" / kTitle); }

}  // namespace

Result<std::string> outputDir(App& app) {
  MutexLock lock(app.mu);
  const std::string chosen = app.settings.Dir;
  if (platform::writableDir(chosen)) return chosen;
  const std::string fallback = fallbackDir();
  if (!platform::writableDir(fallback)) return Error::fail(ErrorCode::kDir);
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
