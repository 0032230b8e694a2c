// The operations that change jobs and settings: every rule about them lives
// here, under App::mu, with the disk left to the moments the lock is free.
#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "base/text.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel {
namespace {

namespace fs = std::filesystem;

// The folder holding the job's stored document, but only when it is the
// job's own folder under "entrees": a record that names any other place
// (edited by hand, or from an older layout) makes nothing be deleted.
std::optional<std::string> ownSourceFolder(const std::string& dataDir, const Job& job) {
  if (job.Src.empty() || !validJobID(job.ID)) return std::nullopt;
  fs::path own = platform::fsPath(DataDir(dataDir).documentFolder(job.ID)).lexically_normal();
  fs::path holder = platform::fsPath(job.Src).lexically_normal().parent_path();
  if (holder != own) return std::nullopt;
  return platform::pathText(own);
}

bool finished(const Job& job) { return job.Status != JobStatus::waiting && job.Status != JobStatus::running; }

}  // namespace

std::shared_ptr<Job> App::findJobLocked(const std::string& id) {
  for (const auto& job : jobs) {
    if (job->ID == id) return job;
  }
  return nullptr;
}

std::vector<std::string> App::takeOutLocked(const std::shared_ptr<Job>& job) {
  if (job->cancel) {
    job->Status = JobStatus::removed;
    job->cancel();
  }
  std::vector<std::string> paths;
  if (auto folder = ownSourceFolder(dataDir, *job)) paths.push_back(*folder);
  if (validJobID(job->ID)) paths.push_back(DataDir(dataDir).textFile(job->ID));
  std::erase(jobs, job);
  return paths;
}

void App::deleteFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::error_code ec;
    fs::remove_all(platform::fsPath(path), ec);
  }
}

void App::addJobs(const std::vector<std::shared_ptr<Job>>& added, const Settings& options) {
  // Only documents that are kept make their options the new defaults: a
  // refused upload changes nothing.
  if (added.empty()) return;
  MutexLock lock(mu);
  for (const auto& job : added) {
    job->Langs = options.Langs;
    job->DPI = options.DPI;
    job->Rotate = options.Rotate;
    job->Outputs = options.Outputs;
    jobs.push_back(job);
  }
  settings.Langs = options.Langs;
  settings.DPI = options.DPI;
  settings.Rotate = options.Rotate;
  settings.Outputs = options.Outputs;
  saveLocked();
}

void App::cancelJob(const std::string& id) {
  MutexLock lock(mu);
  if (auto job = findJobLocked(id)) {
    if (job->cancel) {
      job->cancel();
    } else if (job->Status == JobStatus::waiting) {
      job->Status = JobStatus::cancelled;
    }
  }
  saveLocked();
}

Error App::retryJob(const std::string& id) {
  std::shared_ptr<Job> job;
  std::string src;
  {
    MutexLock lock(mu);
    job = findJobLocked(id);
    if (!job || job->cancel) return Error();
    src = job->Src;
  }
  const bool stored = fileExists(src);
  {
    MutexLock lock(mu);
    // Removed, started or queued again meanwhile: nothing is left to retry.
    if (job->cancel || std::find(jobs.begin(), jobs.end(), job) == jobs.end()) return Error();
    if (!stored) return Error::fail(ErrorCode::kGone);
    job->Status = JobStatus::waiting;
    job->Failure = Error();
    job->Done = 0;
    job->Interrupted = 0;  // the user asks for it: it gets its chances again
    saveLocked();
  }
  poke();
  return Error();
}

void App::removeJob(const std::string& id) {
  std::vector<std::string> files;
  {
    MutexLock lock(mu);
    if (auto job = findJobLocked(id)) files = takeOutLocked(job);
    saveLocked();
  }
  deleteFiles(files);
}

int64_t App::clearHistory() {
  std::vector<std::string> files;
  int64_t removed = 0;
  {
    MutexLock lock(mu);
    auto copy = jobs;
    for (const auto& job : copy) {
      if (!finished(*job)) continue;
      std::vector<std::string> own = takeOutLocked(job);
      files.insert(files.end(), own.begin(), own.end());
      ++removed;
    }
    saveLocked();
  }
  deleteFiles(files);
  return removed;
}

Result<Settings> App::changeSettings(const SettingsChange& change) {
  if (change.dir && (!platform::isAbsolutePath(*change.dir) || !folderCheck(*change.dir))) {
    return Error::fail(ErrorCode::kDir);
  }
  MutexLock lock(mu);
  if (change.dir) settings.Dir = *change.dir;
  if (change.keepText) settings.KeepText = *change.keepText;
  if (change.lang && knownPageLanguage(*change.lang)) settings.Lang = *change.lang;
  if (change.pageTasks) settings.PageTasks = *change.pageTasks;
  saveLocked();
  return settings;
}

void App::fallBackToDir(const std::string& chosen, const std::string& fallback) {
  MutexLock lock(mu);
  // The user chose another folder while this one was tested: that choice stands.
  if (settings.Dir != chosen) return;
  log.line("dossier " + chosen + " bloqué par Windows, les résultats vont dans " + fallback);
  settings.Dir = fallback;
  saveLocked();
}

void App::cancelRunsLocked() {
  for (const auto& job : jobs) {
    if (job->cancel) job->cancel();
  }
}

void App::setPageCount(Job& job, int64_t pages) {
  MutexLock lock(mu);
  job.Pages = pages;
}

void App::setPageTasks(Job& job, int64_t tasks) {
  MutexLock lock(mu);
  job.tasks = tasks;
}

void App::countPage(Job& job, bool kept) {
  MutexLock lock(mu);
  job.Done += 1;
  if (kept) job.Kept += 1;
}

void App::noteImageFrame(Job& job, bool reduced, bool firstFrameOnly) {
  MutexLock lock(mu);
  job.Reduced = job.Reduced || reduced;
  job.FirstFrameOnly = job.FirstFrameOnly || firstFrameOnly;
}

namespace {

void insertPage(std::vector<int64_t>& pages, int64_t page) {
  auto at = std::lower_bound(pages.begin(), pages.end(), page);
  if (at == pages.end() || *at != page) pages.insert(at, page);
}

}  // namespace

void App::noteMissingFont(Job& job, int64_t page) {
  MutexLock lock(mu);
  insertPage(job.MissingFontPages, page);
}

void App::noteTurned(Job& job, int64_t page) {
  MutexLock lock(mu);
  insertPage(job.TurnedPages, page);
}

void App::setResults(Job& job, const JobResults& r) {
  MutexLock lock(mu);
  job.OutPDF = r.outPDF;
  job.OutDOCX = r.outDOCX;
  job.OutTXT = r.outTXT;
  job.Chars = r.chars;
  job.NumReview = r.numReview;
  job.NumChanges = r.numChanges;
}

}  // namespace zimbrel
