// The application core: the shared records, the one App with its lock, saved
// state, the log and the background worker.
//
// Every field of App marked "guarded" may only be read or changed with
// App::mu held; methods whose names end in "Locked" must be called with it held.
// Both are annotated, so a clang build with -Wthread-safety checks them. A
// job's changing fields are App::mu's too: they are reached only through
// App::state, which the analysis checks like a guarded field.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
#include "base/version.h"

namespace zimbrel {

inline constexpr const char* kTitle = "Zimbrel PDF OCR";
// The name of the start-with-the-system entry.
inline constexpr const char* kAutostartName = "ZimbrelOCR";

// Runs one job to its outputs; returns the error that becomes Job.Failure.
// Must return soon after `stop` fires. Called without App::mu held.
using ProcessFn = std::function<Error(std::stop_token stop, const std::shared_ptr<Job>& job)>;

// Whether a results folder can take a file, making it when missing. Touches
// the disk; called without App::mu.
using FolderCheck = std::function<bool(const std::string& dir)>;

// What a settings request may change; what is absent stays.
struct SettingsChange {
  std::optional<std::string> dir;  // trimmed; must be absolute and pass the folder check
  std::optional<bool> keepText;
  std::optional<std::string> lang;   // taken only when a known page language
  std::optional<int64_t> pageTasks;  // already a kept setting (pageTasksSetting)
  std::optional<bool> pdfa;
};

// The result fields a finished run sets together.
struct JobResults {
  std::string outPDF;
  std::string outDOCX;
  std::string outTXT;
  int64_t chars = 0;
  bool numReview = false;
  int64_t numChanges = 0;
  bool pdfa = false;
  std::string pdfaRefused;
  std::string protection;
};

// The review of a finished job (its page images, the digit review's
// proposals, its outputs written again with the user's choices), filled in
// by main from the pipeline; tests put fakes here. Each is called without
// App::mu, for a job whose record the caller found under it.
struct ReviewFns {
  // The proposals and page texts as a JSON document for the page.
  std::function<Result<std::string>(const std::shared_ptr<Job>& job)> document;
  // Page `page` (from 1, checked by the callee) as JPEG bytes.
  std::function<Result<std::string>(const std::shared_ptr<Job>& job, int64_t page)> pageImage;
  // The outputs written again, under new names, with the proposals numbered
  // in `refused` put back (numbers checked by the callee); the paths written.
  std::function<Result<JobResults>(const std::shared_ptr<Job>& job, const std::vector<int64_t>& refused)> rewrite;
};

// A document that a start from the command line could not queue, kept for
// the page to name: a start from the desktop has no terminal to say it on.
// The results folder of the settings that the last run could not use, and
// the folder it used instead; all empty while the chosen folder takes files.
struct DirFallback {
  std::string chosen;
  std::string used;
  std::string why;  // as JobProgress::DirWhy

  bool operator==(const DirFallback&) const = default;
};

struct LaunchRefusal {
  int64_t seq = 0;      // 1 for the first noted in this run, then one more each
  std::string name;     // the file's name
  std::string reason;   // as the page words it ("type", "missing"...)
  Clock::time_point at;  // when it was noted, on App::clock
};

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
  // The newest refusals of starts from the command line (noteRefusal).
  std::vector<LaunchRefusal> launchRefusals GUARDED_BY(mu);
  int64_t lastRefusalSeq GUARDED_BY(mu) = 0;
  DirFallback dirFallback GUARDED_BY(mu);
  Log log;                               // thread-safe on its own

  // Document processing, filled in by main before the worker starts; tests
  // put a fake here.
  ProcessFn process;
  // The folder test of the settings and of each run's results folder:
  // platform::writableDir unless a test puts a stand-in here.
  FolderCheck folderCheck;
  // The review of finished jobs, filled in by main.
  ReviewFns review;
  // Held while a job's outputs are written again, so that two writings never
  // take the same free name. Never taken with `mu` held.
  Mutex rewriting;

  // ---- Operations on the jobs and settings ---------------------------------
  // Each takes `mu` itself, schedules the save of what it changed, and does
  // its disk work without `mu`, so that a slow disk never holds up a poll.

  // Appends uploaded jobs ("attente") in order; each gets the upload's
  // languages, DPI, rotation and outputs, which become the new defaults.
  // The list is then written at once: the jobs are kept only once it is on
  // disk. When it cannot be written they are taken out again as removeJob
  // does (their stored documents deleted), the defaults are as before, the
  // journal says so, and the save's error is given ("E_DISK_FULL" or
  // "E_SAVE"). Must be called without `mu`.
  Error addJobs(const std::vector<std::shared_ptr<Job>>& jobs, const Settings& options) EXCLUDES(mu);
  // Cancels the job's run in progress, or marks a waiting job "annule";
  // anything else, or an unknown ID, changes nothing.
  void cancelJob(const std::string& id) EXCLUDES(mu);
  // Queues a job that is not running again, its errors and interrupted runs
  // forgotten; "E_GONE" when its stored document is no longer there, and
  // "E_NOT_FOUND" for an unknown ID. A running job changes nothing.
  // `password` opens a protected PDF in the next run (JobState::password).
  Error retryJob(const std::string& id, std::string password = {}) EXCLUDES(mu);
  // Takes a job out of the list: a running one is marked "supprime" and
  // cancelled; then its stored document's folder (only when that is the
  // job's own folder under "entrees") and its text file are deleted.
  // So is the job's work folder, which holds its review's files, unless its
  // run is under way (the run removes it). Output files stay.
  void removeJob(const std::string& id) EXCLUDES(mu);
  // Removes, as removeJob does, every job that neither waits nor runs; gives
  // how many were removed.
  int64_t clearHistory() EXCLUDES(mu);
  // Applies a settings request whole or not at all: a folder that is not
  // absolute or fails the folder check gives "E_DIR" and changes nothing.
  // Gives the settings as they are afterwards.
  Result<Settings> changeSettings(const SettingsChange& change) EXCLUDES(mu);
  // The results folder `chosen` could not take a file, for the reason `why`
  // (JobProgress::DirWhy), and `fallback` could: the job's run says so, and
  // so does dirFallback, logged when it changes, unless the setting moved
  // away from `chosen` meanwhile. Settings.Dir stays the user's choice.
  void fallBackToDir(Job& job, const std::string& chosen, const std::string& fallback, const std::string& why)
      EXCLUDES(mu);
  // The results folder `chosen` took this run's outputs: a fallback noted
  // for it is over.
  void dirUsable(const std::string& chosen) EXCLUDES(mu);

  // The changing fields of a job, only with `mu` held: whoever works on them
  // without the lock copies what it needs while holding it.
  JobState& state(Job& job) REQUIRES(mu) { return job.state_; }
  const JobState& state(const Job& job) const REQUIRES(mu) { return job.state_; }
  // A job's saved fields together, as the saved list and the state document
  // write them.
  JobRecord recordLocked(const Job& job) const REQUIRES(mu) { return JobRecord{job, job.state_}; }

  // Keeps a refusal of a start from the command line for the page, which
  // names those noted in the last kRefusalShown; the oldest goes once
  // kKeptRefusals are kept.
  static constexpr std::size_t kKeptRefusals = 50;
  static constexpr std::chrono::seconds kRefusalShown{60};
  void noteRefusal(std::string name, std::string reason) EXCLUDES(mu);

  // Cancels every run in progress; each records its outcome when it stops.
  void cancelRunsLocked() REQUIRES(mu);

  // The updates a job's run makes to its record ("encours").
  void setPageCount(Job& job, int64_t pages) EXCLUDES(mu);
  void setPageTasks(Job& job, int64_t tasks) EXCLUDES(mu);
  // One more page done; `kept` when its own text was taken over.
  void countPage(Job& job, bool kept) EXCLUDES(mu);
  // An image job's page was read from a scaled-down copy, or from the first
  // of several frames.
  void noteImageFrame(Job& job, bool reduced, bool firstFrameOnly) EXCLUDES(mu);
  // PDF page `page` lost text for want of a font (kept in ascending order).
  void noteMissingFont(Job& job, int64_t page) EXCLUDES(mu);
  // PDF page `page` was recognised again turned (kept in ascending order).
  void noteTurned(Job& job, int64_t page) EXCLUDES(mu);
  // The run took `pages` pages from the job's run before; when it could not
  // take them, `restarted` says why (JobProgress::Restarted).
  void noteEarlierRun(Job& job, int64_t pages, std::string restarted) EXCLUDES(mu);
  // An image job's TIFF is cut short after the pages it has.
  void notePagesCut(Job& job) EXCLUDES(mu);
  // The job was taken out of the list ("supprime").
  bool removed(Job& job) EXCLUDES(mu);
  void setResults(Job& job, const JobResults& results) EXCLUDES(mu);

  // Fills `settings` and `jobs` from "reglages.json" and "liste.json". Called
  // once at start, before any other task exists; reads the files without
  // `mu` and takes it to put what they hold in place.
  void load() EXCLUDES(mu);
  // Schedules one write of both files 400 ms after the latest call, and at
  // most 2 s after the first call that no write has covered yet; never
  // touches the disk itself. Needs `mu`.
  void saveLocked() REQUIRES(mu);
  // Writes a pending save now, if one is scheduled; waits for a save that is
  // being written. Gives the outcome of the last write, which covers every
  // change made before the call: "E_DISK_FULL" when the disk is full,
  // "E_SAVE" when the data folder refuses the files. Must be called without
  // `mu`.
  Error flushSave() EXCLUDES(mu);
  // Wakes the worker; never blocks, needs no lock.
  void poke() { wake.poke(); }
  // Starts the worker task (once). It runs until the App is destroyed.
  void startWorker();

  // Encodes the two saved files from the current state. Needs `mu`.
  std::string encodeJobsLocked() const REQUIRES(mu);
  std::string encodeSettingsLocked() const REQUIRES(mu);

 private:
  void workerLoop(std::stop_token stop) EXCLUDES(mu);
  // Marks the first waiting job as running under `run`, or gives null when
  // the engine is not usable, a job runs already or none waits.
  std::shared_ptr<Job> takeNextJobLocked(const std::shared_ptr<std::stop_source>& run) REQUIRES(mu);
  void runJob(std::shared_ptr<Job> job, std::shared_ptr<std::stop_source> run) EXCLUDES(mu);
  // Writes both files; gives the first failure. The journal hears of a
  // failure when it differs from the last one told, and of the recovery.
  Error writeSave() EXCLUDES(mu);
  std::shared_ptr<Job> findJobLocked(const std::string& id) REQUIRES(mu);
  // Takes the job out of the list (cancelling its run); gives the paths of
  // its files, which the caller deletes once `mu` is released.
  std::vector<std::string> takeOutLocked(const std::shared_ptr<Job>& job) REQUIRES(mu);
  void deleteFiles(const std::vector<std::string>& paths) EXCLUDES(mu);

  std::string saveFailure_;  // the save failure last told to the journal; only writeSave, one at a time
  Saver saver_;
  std::jthread jobTask_;  // the one job task, joined before the next starts
  std::jthread worker_;
};

// True when `path` names something that exists and is not a folder.
bool fileExists(const std::string& path);

// Milliseconds since 1970-01-01 00:00 UTC.
int64_t nowMillis();

}  // namespace zimbrel
