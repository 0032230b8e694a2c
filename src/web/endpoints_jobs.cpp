// Endpoints that act on single jobs, and clearing the history.
#include <filesystem>

#include "platform/paths.h"
#include "platform/platform.h"
#include "web/http.h"

namespace zimbrel::web {
namespace {

namespace fs = std::filesystem;

// The folder holding the job's stored document, but only when it is the
// job's own folder under "entrees": a record that names any other place
// (edited by hand, or from an older layout) makes nothing be deleted.
std::optional<fs::path> ownSourceFolder(const App& app, const Job& job) {
  if (job.Src.empty() || !validJobID(job.ID)) return std::nullopt;
  fs::path own = platform::fsPath(DataDir(app.dataDir).documentFolder(job.ID)).lexically_normal();
  fs::path holder = platform::fsPath(job.Src).lexically_normal().parent_path();
  if (holder != own) return std::nullopt;
  return own;
}

std::string readText(const std::string& path) {
  Result<std::string> text = platform::readFile(path);
  return text.ok() ? std::move(text).value() : std::string();
}

// The output that "open" shows for `kind`: the one asked for, else the first
// that exists in the order PDF, DOCX, TXT.
std::string chosenOutput(const std::string& kind, const std::string& pdf, const std::string& docx,
                         const std::string& txt) {
  std::string asked = kind == "pdf" ? pdf : kind == "docx" ? docx : kind == "txt" ? txt : "";
  if (!asked.empty()) return asked;
  for (const std::string* p : {&pdf, &docx, &txt}) {
    if (!p->empty()) return *p;
  }
  return "";
}

}  // namespace

std::shared_ptr<Job> findJobLocked(App& app, const nlohmann::json& request) {
  std::string id = stringField(request, "id");
  for (const auto& job : app.jobs) {
    if (job->ID == id) return job;
  }
  return nullptr;
}

void removeJobLocked(App& app, const std::shared_ptr<Job>& job) {
  if (job->cancel) {
    job->Status = status::kRemoved;
    job->cancel();
  }
  std::error_code ec;
  if (auto folder = ownSourceFolder(app, *job)) fs::remove_all(*folder, ec);
  if (validJobID(job->ID)) fs::remove(platform::fsPath(DataDir(app.dataDir).textFile(job->ID)), ec);
  std::erase(app.jobs, job);
}

Answer handleCancel(App& app, const nlohmann::json& request) {
  MutexLock lock(app.mu);
  if (auto job = findJobLocked(app, request)) {
    if (job->cancel) {
      job->cancel();
    } else if (job->Status == status::kWaiting) {
      job->Status = status::kCancelled;
    }
  }
  app.saveLocked();
  return okAnswer();
}

Answer handleRetry(App& app, const nlohmann::json& request) {
  {
    MutexLock lock(app.mu);
    auto job = findJobLocked(app, request);
    if (job && !job->cancel) {
      if (!fileExists(job->Src)) return Error::fail(ErrorCode::kGone);
      job->Status = status::kWaiting;
      job->Failure = Error();
      job->Done = 0;
      job->Interrupted = 0;  // the user asks for it: it gets its chances again
    }
    app.saveLocked();
  }
  app.poke();
  return okAnswer();
}

Answer handleRemove(App& app, const nlohmann::json& request) {
  MutexLock lock(app.mu);
  if (auto job = findJobLocked(app, request)) removeJobLocked(app, job);
  app.saveLocked();
  return okAnswer();
}

// The answer counts the jobs taken away, so the page can say what it did.
Answer handleClear(App& app) {
  MutexLock lock(app.mu);
  auto copy = app.jobs;
  int64_t removed = 0;
  for (const auto& job : copy) {
    if (job->Status != status::kWaiting && job->Status != status::kRunning) {
      removeJobLocked(app, job);
      ++removed;
    }
  }
  app.saveLocked();
  return jsonObject("ok", true, "removed", removed);
}

Answer handleText(App& app, const nlohmann::json& request) {
  std::string id;
  std::string name;
  {
    MutexLock lock(app.mu);
    auto job = findJobLocked(app, request);
    if (!job) return Error::fail(ErrorCode::kNotFound);
    id = job->ID;
    name = job->Name;
  }
  std::string text = validJobID(id) ? readText(DataDir(app.dataDir).textFile(id)) : "";
  return jsonObject("text", text, "name", name);
}

Answer handleOpen(App& app, const nlohmann::json& request) {
  std::string dir;
  std::string path;
  std::string kind = stringField(request, "kind");
  {
    MutexLock lock(app.mu);
    dir = app.settings.Dir;
    if (auto job = findJobLocked(app, request)) path = chosenOutput(kind, job->OutPDF, job->OutDOCX, job->OutTXT);
  }
  if (!path.empty() && !fileExists(path)) return Error::fail(ErrorCode::kGone);
  std::error_code ec;
  fs::create_directories(platform::fsPath(dir), ec);
  Error err = kind == "dir" || path.empty() ? platform::revealPath(path, dir) : platform::openPath(path);
  if (!err.ok()) return err;
  // The page names what it asked the desktop to show: the file, or the
  // results folder when there was no file.
  return jsonObject("ok", true, "path", path.empty() ? dir : path);
}

}  // namespace zimbrel::web
