// The state document and quitting.
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/startup.h"
#include "platform/platform.h"
#include "web/http.h"
#include "web/web.h"

namespace zimbrel::web {
namespace {

// Restart and quit answer first and act this much later, so that the answer
// reaches the page.
constexpr auto kEndDelay = std::chrono::milliseconds(300);
// How long an ending asked by the system waits for the stopped run to
// record its outcome; the system gives a few seconds before it kills us.
constexpr auto kEndWait = std::chrono::seconds(3);
// The same for a quit: nothing kills us, but the user waits for the window
// to go. The tools die at once; what is left is the job task noticing.
constexpr auto kQuitWait = std::chrono::seconds(10);
// A quit lasts at least this long, so that every other tab, polling every
// 800 ms, learns from "quitting" that the program ends before it is gone.
constexpr auto kQuitNotice = std::chrono::milliseconds(800);

// The last changes may still wait for their delayed save: they are written
// before the process ends with `code`.
[[noreturn]] void endSaved(App& app, int code) {
  (void)app.flushSave();  // a failure is in the journal; the quit goes on
  removeInstanceFile(app.dataDir);
  platform::endProcess(code);
}

// Stops the runs and ends the process once the job task has recorded its
// outcome and `least` has passed, or after `most` in any case: a run that
// does not stop in time is saved "encours" and runs again at the next start
// all the same.
[[noreturn]] void endAfterRuns(App& app, std::chrono::milliseconds least, std::chrono::milliseconds most, int code) {
  {
    MutexLock lock(app.mu);
    app.cancelRunsLocked();
  }
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto passed = std::chrono::steady_clock::now() - start;
    if (passed >= most) break;
    if (passed >= least) {
      MutexLock lock(app.mu);
      if (!app.running) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  endSaved(app, code);
}

// Not the user's doing: the job that was stopped waits again.
[[noreturn]] void endNotAsked(App& app, int code) {
  {
    MutexLock lock(app.mu);
    app.ending = true;
  }
  endAfterRuns(app, std::chrono::milliseconds(0), kEndWait, code);
}

// The run in progress, for the page's time estimate: how long it has run
// (milliseconds on the program's clock, so the page's clock does not matter)
// and its page tasks.
void appendRun(std::string& out, App& app, const Job* job) REQUIRES(app.mu) {
  out += ",\"run\":{\"id\":";
  appendJsonString(out, job ? job->ID : std::string());
  int64_t ms = 0;
  int64_t tasks = 0;
  if (job) {
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(app.clock.now() - app.state(*job).started).count();
    tasks = app.state(*job).tasks;
  }
  out += ",\"ms\":" + std::to_string(std::max<int64_t>(ms, 0));
  out += ",\"tasks\":" + std::to_string(tasks) + "}";
}

// The record is passed rather than captured in a callback, so that the lock
// analysis sees it read under App::mu.
template <class Record>
void appendCompact(std::string& out, const Record& record, void (*write)(JsonWriter&, const Record&)) {
  JsonWriter w;
  write(w, record);
  out += w.str();
}

// The refusals of starts from the command line that are recent enough for a
// page that opens now to name them; the page names each once, by "n".
void appendRefusalsLocked(std::string& out, App& app) REQUIRES(app.mu) {
  out += ",\"refused\":[";
  auto since = app.clock.now() - App::kRefusalShown;
  bool first = true;
  for (const auto& r : app.launchRefusals) {
    if (r.at < since) continue;
    if (!first) out += ",";
    first = false;
    out += "{\"n\":" + std::to_string(r.seq) + ",\"name\":";
    appendJsonString(out, r.name);
    out += ",\"reason\":";
    appendJsonString(out, r.reason);
    out += "}";
  }
  out += "]";
}

// The results folder the last run could not use and what it used instead,
// for the page to keep saying while it lasts.
void appendDirFallbackLocked(std::string& out, App& app) REQUIRES(app.mu) {
  out += ",\"dirFallback\":{\"chosen\":";
  appendJsonString(out, app.dirFallback.chosen);
  out += ",\"used\":";
  appendJsonString(out, app.dirFallback.used);
  out += ",\"why\":";
  appendJsonString(out, app.dirFallback.why);
  out += "}";
}

constexpr std::size_t kMaxRefusalsPerRequest = 100;
constexpr std::size_t kMaxRefusedName = 1024;

}  // namespace

Answer handleRefused(App& app, const nlohmann::json& request) {
  static constexpr std::string_view kReasons[] = {"type", "notpdf", "empty", "storage", "missing", "unreadable"};
  auto it = request.find("refused");
  if (it == request.end() || !it->is_array()) return okAnswer();
  std::size_t taken = 0;
  for (const auto& entry : *it) {
    if (taken == kMaxRefusalsPerRequest) break;
    if (!entry.is_object()) continue;
    auto name = entry.find("name");
    auto reason = entry.find("reason");
    if (name == entry.end() || reason == entry.end() || !name->is_string() || !reason->is_string()) continue;
    const std::string& why = reason->get_ref<const std::string&>();
    if (std::find(std::begin(kReasons), std::end(kReasons), why) == std::end(kReasons)) continue;
    std::string shown = name->get<std::string>();
    if (shown.empty() || shown.size() > kMaxRefusedName) continue;
    app.noteRefusal(std::move(shown), why);
    ++taken;
  }
  return okAnswer();
}

Answer handleState(App& app, StateCache& cache) {
  // Encoding under the lock is the copy: the answer is built from records
  // no other thread can change meanwhile, and the lock is released before
  // anything is sent. It is written straight into the one buffer that goes
  // out, since a long job list makes megabytes.
  std::string out;
  {
    MutexLock lock(app.mu);
    out.reserve(4096 + app.jobs.size() * 400);
    out += "{\"jobs\":[";
    const Job* runningJob = cache.appendJobsLocked(out, app);
    out += "]";
    appendRun(out, app, runningJob);
    out += ",\"quitting\":";
    out += app.quitting ? "true" : "false";
    out += ",\"settings\":";
    appendCompact(out, app.settings, writeSettings);
    out += ",\"setup\":";
    appendCompact(out, app.setup, writeSetup);
    out += ",\"update\":";
    appendCompact(out, app.upd, writeUpdate);
    appendRefusalsLocked(out, app);
    appendDirFallbackLocked(out, app);
  }
  out += ",\"version\":";
  appendJsonString(out, kVersion);
  out += ",\"os\":";
  appendJsonString(out, platform::osName());
  // The page offers the processor count as a choice of page tasks.
  out += ",\"processors\":" + std::to_string(platform::processorCount());
  out += "}";
  return out;
}

void endForSystem(App& app) { endNotAsked(app, 0); }

void endForFailure(App& app, const Error& why) {
  app.log.line(why.describe());
  endNotAsked(app, 1);
}

Answer handleQuit(App& app) {
  {
    // Other tabs learn from their next poll that the program is ending.
    MutexLock lock(app.mu);
    app.quitting = true;
  }
  std::thread([&app] {
    std::this_thread::sleep_for(kEndDelay);
    // The cancelled job is saved "annule" once its task has said so; the
    // save of an earlier moment would show it running at the next start.
    endAfterRuns(app, kQuitNotice, kQuitWait, 0);
  }).detach();
  return okAnswer();
}

}  // namespace zimbrel::web
