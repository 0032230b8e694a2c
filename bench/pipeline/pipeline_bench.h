// What the pipeline benchmarks share: a scratch folder, an App with the
// engine of this machine, and a job for a stored document.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "common/scratch.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace zimbrel::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

using Scratch = testing::ScratchDir;

// An App on `dir` with the engine detected and results going to dir/out.
inline std::unique_ptr<App> benchApp(const std::string& dir) {
  std::filesystem::create_directories(dir + "/data");
  auto app = std::make_unique<App>(dir + "/data", std::string(32, '0'));
  MutexLock lock(app->mu);
  engine::detectLocked(*app);
  app->settings.Dir = dir + "/out";
  return app;
}

inline std::shared_ptr<Job> benchJob(const std::string& src, const std::string& langs, int dpi) {
  JobRecord job;
  job.ID = platform::randomHex(6);
  job.Name = std::filesystem::path(src).filename().string();
  job.Src = src;
  job.Kind = JobKind::pdf;
  job.Status = JobStatus::running;
  job.Langs = langs;
  job.DPI = dpi;
  job.Outputs = {Output::pdf, Output::txt, Output::docx};
  return std::make_shared<Job>(job);
}

}  // namespace zimbrel::bench
