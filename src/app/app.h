// The application core: the shared records, the one App with its lock, saved
// state, the log and the background worker.
//
// Every field of App marked "guarded" may only be read or changed with
// App::mu held; methods whose names end in "Locked" must be called with it held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/clock.h"
#include "app/log.h"
#include "app/records.h"
#include "app/saver.h"
#include "app/wake.h"
#include "base/error.h"

namespace zimbrel {

inline constexpr const char* kTitle = "Zimbrel PDF OCR";
inline constexpr const char* kVersion = "1.2.3";

// Runs one job to its outputs; returns an error whose text becomes Job.Error.
// Must return soon after `stop` fires. Called without App::mu held.
using ProcessFn = std::function<Error(std::stop_token stop, const std::shared_ptr<Job>& job)>;

class App {
 public:
  // Fixed paths: `dataDir` is the data folder; "outils" and "travail" inside
  // it become binDir and workDir. The token is given so that tests may fix it,
  // the clock so that they may move time by hand; it must outlive the App.
  App(std::string dataDir, std::string token, Clock& clock = steadyClock());
  ~App();  // stops the worker and the saver; cancels and waits for a running job
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  std::mutex mu;                           // the one lock of the system
  std::vector<std::shared_ptr<Job>> jobs;  // guarded; oldest first
  Settings settings;                       // guarded
  Setup setup;                             // guarded
  UpdateInfo upd;                          // guarded
  const std::string dataDir;               // fixed
  const std::string binDir;                // fixed: dataDir + "/outils"
  const std::string workDir;               // fixed: dataDir + "/travail"
  const std::string token;                 // fixed: 32 hex digits
  Wake wake;                               // fixed; thread-safe on its own
  Clock& clock;                            // fixed: the delayed save and the worker's tick run on it
  bool running = false;                    // guarded: a job task is under way
  Log log;                                 // thread-safe on its own

  // Document processing, filled in by main before the worker starts; tests
  // put a fake here.
  ProcessFn process;

  // Fills `settings` and `jobs` from "reglages.json" and "liste.json". Called
  // once at start, before any other task exists (takes no lock).
  void load();
  // Schedules one write of both files 400 ms after the latest call, and at
  // most 2 s after the first call that no write has covered yet; never
  // touches the disk itself. Needs `mu`.
  void saveLocked();
  // Writes a pending save now, if one is scheduled; waits for a save that is
  // being written. Must be called without `mu`.
  void flushSave();
  // Wakes the worker; never blocks, needs no lock.
  void poke() { wake.poke(); }
  // Starts the worker task (once). It runs until the App is destroyed.
  void startWorker();

  // Encodes the two saved files from the current state. Needs `mu`.
  std::string encodeJobsLocked() const;
  std::string encodeSettingsLocked() const;

 private:
  void readJobs(const nlohmann::ordered_json& list);
  // Deletes the stored documents and text copies that no loaded job refers to.
  void removeOrphans();
  void workerLoop(std::stop_token stop);
  bool startNextJobLocked();
  void runJob(std::shared_ptr<Job> job, std::shared_ptr<std::stop_source> run);
  void writeSave();

  Saver saver_;
  std::jthread jobTask_;  // the one job task, joined before the next starts
  std::jthread worker_;
};

// 2n lower-case hexadecimal digits from n cryptographically random bytes.
std::string randHex(std::size_t n);

// True when `path` names something that exists and is not a folder.
bool fileExists(const std::string& path);

// Milliseconds since 1970-01-01 00:00 UTC.
int64_t nowMillis();

}  // namespace zimbrel
