// The application core: the shared records, the one App with its lock, saved
// state, the log and the background worker.
//
// Every field of App marked "guarded" may only be read or changed with
// App::mu held; methods whose names end in "Locked" must be called with it held.
// Both are annotated, so a clang build with -Wthread-safety checks them. The
// fields of a Job are guarded by App::mu too, which the analysis cannot see
// through the shared pointers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/clock.h"
#include "app/data_dir.h"
#include "app/log.h"
#include "app/records.h"
#include "app/saver.h"
#include "app/wake.h"
#include "base/error.h"
#include "base/mutex.h"

namespace zimbrel {

inline constexpr const char* kTitle = "Zimbrel PDF OCR";
inline constexpr const char* kVersion = "1.2.3";

// Runs one job to its outputs; returns the error that becomes Job.Failure.
// Must return soon after `stop` fires. Called without App::mu held.
using ProcessFn = std::function<Error(std::stop_token stop, const std::shared_ptr<Job>& job)>;

class App {
 public:
  // Fixed paths: `dataDir` is the data folder (its layout: DataDir); its
  // tools and work folders become binDir and workDir. The token is given so that tests may fix it,
  // the clock so that they may move time by hand; it must outlive the App.
  App(std::string dataDir, std::string token, Clock& clock = steadyClock());
  ~App();  // stops the worker and the saver; cancels and waits for a running job
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Mutex mu;                                               // the one lock of the system
  std::vector<std::shared_ptr<Job>> jobs GUARDED_BY(mu);  // oldest first
  Settings settings GUARDED_BY(mu);
  Setup setup GUARDED_BY(mu);
  UpdateInfo upd GUARDED_BY(mu);
  const std::string dataDir;             // fixed
  const std::string binDir;              // fixed: DataDir::tools
  const std::string workDir;             // fixed: DataDir::work
  const std::string token;               // fixed: 32 hex digits
  Wake wake;                             // fixed; thread-safe on its own
  Clock& clock;                          // fixed: the delayed save and the worker's tick run on it
  bool running GUARDED_BY(mu) = false;   // a job task is under way
  bool quitting GUARDED_BY(mu) = false;  // quit was asked; the process ends shortly
  bool ending GUARDED_BY(mu) = false;    // the session or system ends us: a stopped run waits again
  Log log;                               // thread-safe on its own

  // Document processing, filled in by main before the worker starts; tests
  // put a fake here.
  ProcessFn process;

  // Fills `settings` and `jobs` from "reglages.json" and "liste.json". Called
  // once at start, before any other task exists; takes `mu` itself.
  void load() EXCLUDES(mu);
  // Schedules one write of both files 400 ms after the latest call, and at
  // most 2 s after the first call that no write has covered yet; never
  // touches the disk itself. Needs `mu`.
  void saveLocked() REQUIRES(mu);
  // Writes a pending save now, if one is scheduled; waits for a save that is
  // being written. Must be called without `mu`.
  void flushSave() EXCLUDES(mu);
  // Wakes the worker; never blocks, needs no lock.
  void poke() { wake.poke(); }
  // Starts the worker task (once). It runs until the App is destroyed.
  void startWorker();

  // Encodes the two saved files from the current state. Needs `mu`.
  std::string encodeJobsLocked() const REQUIRES(mu);
  std::string encodeSettingsLocked() const REQUIRES(mu);

 private:
  void readJobs(const nlohmann::ordered_json& list) REQUIRES(mu);
  // Deletes the stored documents and text copies that no loaded job refers to.
  void removeOrphans() REQUIRES(mu);
  void workerLoop(std::stop_token stop) EXCLUDES(mu);
  // Marks the first waiting job as running under `run`, or gives null when
  // the engine is not usable, a job runs already or none waits.
  std::shared_ptr<Job> takeNextJobLocked(const std::shared_ptr<std::stop_source>& run) REQUIRES(mu);
  void runJob(std::shared_ptr<Job> job, std::shared_ptr<std::stop_source> run) EXCLUDES(mu);
  void writeSave() EXCLUDES(mu);

  Saver saver_;
  std::jthread jobTask_;  // the one job task, joined before the next starts
  std::jthread worker_;
};

// True when `path` names something that exists and is not a folder.
bool fileExists(const std::string& path);

// Milliseconds since 1970-01-01 00:00 UTC.
int64_t nowMillis();

}  // namespace zimbrel
