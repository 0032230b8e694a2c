// Endpoints that act on single jobs, and clearing the history.
#include <filesystem>

#include "platform/paths.h"
#include "platform/platform.h"
#include "web/http.h"

namespace zimbrel::web {
namespace {

namespace fs = std::filesystem;

std::string readText(const std::string& path) {
  Result<std::string> text = platform::readFile(path);
  return text.ok() ? std::move(text).value() : std::string();
}

// The output that "open" shows: the one asked for, else the first that
// exists in the order PDF, DOCX, TXT.
std::string chosenOutput(std::optional<Output> kind, const std::string& pdf, const std::string& docx,
                         const std::string& txt) {
  std::string asked = kind == Output::pdf ? pdf : kind == Output::docx ? docx : kind == Output::txt ? txt : "";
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

Answer handleCancel(App& app, const nlohmann::json& request) {
  app.cancelJob(stringField(request, "id"));
  return okAnswer();
}

Answer handleRetry(App& app, const nlohmann::json& request) {
  if (Error err = app.retryJob(stringField(request, "id"), stringField(request, "password")); !err.ok()) return err;
  return okAnswer();
}

Answer handleRemove(App& app, const nlohmann::json& request) {
  app.removeJob(stringField(request, "id"));
  return okAnswer();
}

// The answer counts the jobs taken away, so the page can say what it did.
Answer handleClear(App& app) { return jsonObject("ok", true, "removed", app.clearHistory()); }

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
    if (auto job = findJobLocked(app, request)) {
      const JobState& st = app.state(*job);
      path = chosenOutput(outputFromWord(kind), st.OutPDF, st.OutDOCX, st.OutTXT);
    }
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
