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

bool finished(const JobState& job) { return job.Status != JobStatus::waiting && job.Status != JobStatus::running; }

}  // namespace

std::shared_ptr<Job> App::findJobLocked(const std::string& id) {
  for (const auto& job : jobs) {
    if (job->ID == id) return job;
  }
  return nullptr;
}

std::vector<std::string> App::takeOutLocked(const std::shared_ptr<Job>& job) {
  JobState& st = state(*job);
  // A running job's work folder is its run's, which removes it as it ends.
  const bool underWay = static_cast<bool>(st.cancel);
  if (st.cancel) {
    st.Status = JobStatus::removed;
    st.cancel();
  }
  std::vector<std::string> paths;
  if (auto folder = ownSourceFolder(dataDir, *job)) paths.push_back(*folder);
  if (validJobID(job->ID)) {
    paths.push_back(DataDir(dataDir).textFile(job->ID));
    // The page results and images its review kept, or the pages a
    // cancelled run kept for the next.
    if (!underWay) paths.push_back(platform::joinPath(workDir, job->ID));
  }
  std::erase(jobs, job);
  return paths;
}

void App::deleteFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::error_code ec;
    fs::remove_all(platform::fsPath(path), ec);
  }
}

Error App::addJobs(const std::vector<std::shared_ptr<Job>>& added, const Settings& options) {
  // Only documents that are kept make their options the new defaults: a
  // refused upload changes nothing.
  if (added.empty()) return Error();
  Settings before;
  {
    MutexLock lock(mu);
    before = settings;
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
  // The caller tells the user the documents are kept: the list holding them
  // must be on disk first, or a kill right after it loses them.
  Error saved = flushSave();
  if (saved.ok()) return saved;
  std::vector<std::string> files;
  {
    MutexLock lock(mu);
    for (const auto& job : added) {
      if (std::find(jobs.begin(), jobs.end(), job) == jobs.end()) continue;
      std::vector<std::string> own = takeOutLocked(job);
      files.insert(files.end(), own.begin(), own.end());
      log.line("[" + job->ID + "] " + job->Name + " non ajouté : la liste n'a pas pu être enregistrée");
    }
    settings.Langs = before.Langs;
    settings.DPI = before.DPI;
    settings.Rotate = before.Rotate;
    settings.Outputs = before.Outputs;
    saveLocked();
  }
  deleteFiles(files);
  return saved;
}

void App::noteRefusal(std::string name, std::string reason) {
  MutexLock lock(mu);
  if (launchRefusals.size() >= kKeptRefusals) launchRefusals.erase(launchRefusals.begin());
  launchRefusals.push_back({++lastRefusalSeq, std::move(name), std::move(reason), clock.now()});
}

void App::cancelJob(const std::string& id) {
  MutexLock lock(mu);
  if (auto job = findJobLocked(id)) {
    JobState& st = state(*job);
    if (st.cancel) {
      st.cancel();
    } else if (st.Status == JobStatus::waiting) {
      st.Status = JobStatus::cancelled;
    }
  }
  saveLocked();
}

Error App::retryJob(const std::string& id, std::string password) {
  std::shared_ptr<Job> job;
  std::string src;
  {
    MutexLock lock(mu);
    job = findJobLocked(id);
    if (!job) return Error::fail(ErrorCode::kNotFound);
    if (state(*job).cancel) return Error();
    src = job->Src;
  }
  const bool stored = fileExists(src);
  {
    MutexLock lock(mu);
    // Removed, started or queued again meanwhile: nothing is left to retry.
    if (state(*job).cancel || std::find(jobs.begin(), jobs.end(), job) == jobs.end()) return Error();
    if (!stored) return Error::fail(ErrorCode::kGone);
    JobState& st = state(*job);
    st.Status = JobStatus::waiting;
    st.Failure = Error();
    st.Done = 0;
    st.Interrupted = 0;  // the user asks for it: it gets its chances again
    st.password = std::move(password);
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
      if (!finished(state(*job))) continue;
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
  if (change.dir) {
    settings.Dir = *change.dir;
    dirFallback = DirFallback{};  // tested just now: it takes files
  }
  if (change.keepText) settings.KeepText = *change.keepText;
  if (change.lang && knownPageLanguage(*change.lang)) settings.Lang = *change.lang;
  if (change.pageTasks) settings.PageTasks = *change.pageTasks;
  if (change.pdfa) settings.Pdfa = *change.pdfa;
  saveLocked();
  return settings;
}

namespace {

// The system as the journal names it: "Linux", "Windows".
std::string systemName() {
  std::string name = platform::osName();
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

}  // namespace

void App::fallBackToDir(Job& job, const std::string& chosen, const std::string& fallback, const std::string& why) {
  MutexLock lock(mu);
  JobState& st = state(job);
  st.DirRefused = chosen;
  st.DirWhy = why;
  st.DirUsed = fallback;
  // The user chose another folder while this one was tested: the next run
  // tries that one.
  if (settings.Dir != chosen) return;
  DirFallback now{chosen, fallback, why};
  if (dirFallback == now) return;
  dirFallback = now;
  log.line("dossier " + chosen + " bloqué par " + systemName() + " (" +
           (why == "readonly" ? "aucun fichier ne peut y être créé" : "introuvable et impossible à créer") +
           "), les résultats vont dans " + fallback);
}

void App::dirUsable(const std::string& chosen) {
  MutexLock lock(mu);
  if (dirFallback.chosen == chosen) dirFallback = DirFallback{};
}

void App::cancelRunsLocked() {
  for (const auto& job : jobs) {
    if (state(*job).cancel) state(*job).cancel();
  }
}

void App::setPageCount(Job& job, int64_t pages) {
  MutexLock lock(mu);
  state(job).Pages = pages;
}

void App::setPageTasks(Job& job, int64_t tasks) {
  MutexLock lock(mu);
  state(job).tasks = tasks;
}

void App::countPage(Job& job, bool kept) {
  MutexLock lock(mu);
  JobState& st = state(job);
  st.Done += 1;
  if (kept) st.Kept += 1;
}

void App::noteImageFrame(Job& job, bool reduced, bool firstFrameOnly) {
  MutexLock lock(mu);
  JobState& st = state(job);
  st.Reduced = st.Reduced || reduced;
  st.FirstFrameOnly = st.FirstFrameOnly || firstFrameOnly;
}

namespace {

void insertPage(std::vector<int64_t>& pages, int64_t page) {
  auto at = std::lower_bound(pages.begin(), pages.end(), page);
  if (at == pages.end() || *at != page) pages.insert(at, page);
}

}  // namespace

void App::noteMissingFont(Job& job, int64_t page) {
  MutexLock lock(mu);
  insertPage(state(job).MissingFontPages, page);
}

void App::noteTurned(Job& job, int64_t page) {
  MutexLock lock(mu);
  insertPage(state(job).TurnedPages, page);
}

void App::noteEarlierRun(Job& job, int64_t pages, std::string restarted) {
  MutexLock lock(mu);
  JobState& st = state(job);
  st.Resumed = pages;
  st.Restarted = std::move(restarted);
}

void App::notePagesCut(Job& job) {
  MutexLock lock(mu);
  state(job).PagesCut = true;
}

bool App::removed(Job& job) {
  MutexLock lock(mu);
  return state(job).Status == JobStatus::removed;
}

void App::setResults(Job& job, const JobResults& r) {
  MutexLock lock(mu);
  JobState& st = state(job);
  st.OutPDF = r.outPDF;
  st.OutDOCX = r.outDOCX;
  st.OutTXT = r.outTXT;
  st.Chars = r.chars;
  st.NumReview = r.numReview;
  st.NumChanges = r.numChanges;
  st.Pdfa = r.pdfa;
  st.PdfaRefused = r.pdfaRefused;
  st.Protection = r.protection;
}

}  // namespace zimbrel
