// The one background worker: takes the first waiting job, runs it on a job
// task of its own and records the outcome.
#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

#include "app/app.h"

namespace zimbrel {
namespace {

constexpr auto kTick = std::chrono::seconds(1);

bool engineUsable(const Setup& s) { return !s.Running && !s.Tesseract.empty() && !s.Poppler.empty(); }

// The processing of one job, with an allocation failure anywhere in it
// turned into the job's error: one document must not end the program.
Error processJob(const ProcessFn& process, std::stop_token stop, const std::shared_ptr<Job>& job) {
  if (!process) return Error::fail(ErrorCode::kOther, "traitement indisponible");
  try {
    return process(std::move(stop), job);
  } catch (const std::bad_alloc&) {
    return Error::fail(ErrorCode::kJobTooBig);
  } catch (const std::exception& e) {
    return Error::fail(ErrorCode::kOther, e.what());
  }
}

// The failure as the job keeps it and its row shows it: a file of the data
// folder (the stored upload, a page's work file) is named by the document's
// name, which the user knows; the journal keeps the whole path for whoever
// helps them. The names the program gives its own files hold none of the
// characters that end one here.
Error shownFailure(const Error& e, const std::string& dataDir, const std::string& name) {
  const std::string& detail = e.detail();
  if (dataDir.empty() || detail.find(dataDir) == std::string::npos) return e;
  std::string shown;
  std::size_t at = 0;
  for (std::size_t found; (found = detail.find(dataDir, at)) != std::string::npos;) {
    const std::size_t after = found + dataDir.size();
    if (after < detail.size() && detail[after] != '/' && detail[after] != '\\') {  // another folder
      shown.append(detail, at, after - at);
      at = after;
      continue;
    }
    shown.append(detail, at, found - at);
    shown += name;
    at = std::min(detail.find_first_of(" :,;()'\"\n", after), detail.size());
  }
  shown.append(detail, at);
  return Error::fail(e.code(), shown);
}

}  // namespace

void App::startWorker() {
  if (worker_.joinable()) return;
  worker_ = std::jthread([this](std::stop_token st) { workerLoop(st); });
}

void App::workerLoop(std::stop_token stop) {
  auto nextTick = clock.now() + kTick;
  while (!stop.stop_requested()) {
    bool woken = clock.now() < nextTick && wake.waitUntil(clock, nextTick, stop);
    if (!woken) {
      // A tick that was missed while a job was being started is not made up.
      auto now = clock.now();
      nextTick = nextTick + kTick > now ? nextTick + kTick : now + kTick;
    }
    if (stop.stop_requested()) return;

    auto run = std::make_shared<std::stop_source>();
    std::shared_ptr<Job> job;
    {
      MutexLock lock(mu);
      job = takeNextJobLocked(run);
    }
    if (!job) continue;
    // "encours" is on the disk before any tool runs: a document that ends
    // the program within the save's delay must still count as interrupted at
    // the next start, or it would be run again, unasked, at every start.
    (void)flushSave();
    // The previous task has recorded its outcome (running was false); only
    // its final poke may be left, so this join is immediate.
    if (jobTask_.joinable()) jobTask_.join();
    jobTask_ = std::jthread([this, job, run] { runJob(job, run); });
  }
}

std::shared_ptr<Job> App::takeNextJobLocked(const std::shared_ptr<std::stop_source>& run) {
  // Once the program ends, no run starts: its tools would outlive us.
  if (running || quitting || ending || !engineUsable(setup)) return nullptr;
  // A loop rather than a predicate: the lock analysis does not follow `mu`
  // into a lambda.
  auto it = jobs.begin();
  while (it != jobs.end() && state(**it).Status != JobStatus::waiting) ++it;
  if (it == jobs.end()) return nullptr;
  JobState& job = state(**it);
  job.Status = JobStatus::running;
  job.Failure = Error();
  job.Done = 0;
  job.Kept = 0;
  job.NumReview = false;
  job.NumChanges = 0;
  job.Reduced = false;
  job.FirstFrameOnly = false;
  job.MissingFontPages.clear();
  job.TurnedPages.clear();
  job.DirRefused.clear();
  job.DirWhy.clear();
  job.DirUsed.clear();
  job.Pdfa = false;
  job.PdfaRefused.clear();
  job.Protection.clear();
  job.Resumed = 0;
  job.Restarted.clear();
  job.PagesCut = false;
  job.cancel = [run] { run->request_stop(); };
  job.started = clock.now();
  job.tasks = 0;
  running = true;
  // "encours" reaches the file, so that a run the program does not outlive
  // is known at the next start.
  saveLocked();
  return *it;
}

void App::runJob(std::shared_ptr<Job> job, std::shared_ptr<std::stop_source> run) {
  auto started = clock.now();
  Error err = processJob(process, run->get_token(), job);
  {
    MutexLock lock(mu);
    running = false;
    JobState& st = state(*job);
    st.cancel = nullptr;
    st.tasks = 0;
    st.password.clear();
    st.Interrupted = 0;
    st.Secs = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - started).count();
    if (run->stop_requested()) {
      if (ending && st.Status == JobStatus::running) {
        // Stopped by a logout or shutdown, not by the user: it runs again
        // at the next start, from the pages it read.
        st.Status = JobStatus::waiting;
        st.Done = 0;
      } else if (st.Status != JobStatus::removed) {
        st.Status = JobStatus::cancelled;
      }
    } else if (!err.ok()) {
      st.Status = JobStatus::failed;
      st.Failure = shownFailure(err, dataDir, job->Name);
      log.line("[" + job->ID + "] " + err.describe());
    } else {
      st.Status = JobStatus::done;
    }
    saveLocked();
  }
  poke();
}

}  // namespace zimbrel
