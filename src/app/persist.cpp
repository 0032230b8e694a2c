// Saved state: "liste.json" (the jobs) and "reglages.json" (the settings).
#include <algorithm>

#include "app/app.h"
#include "app/json_writer.h"
#include "platform/platform.h"

namespace zimbrel {
namespace {

constexpr int kFileIndent = 1;
// Runs of one job that may end with the program before the job fails.
constexpr int64_t kMaxInterruptedRuns = 2;

nlohmann::ordered_json parseQuietly(const std::string& text) {
  return nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// A job ID names the job's folders; only what an upload could have made
// (12 lower-case hexadecimal digits) may steer a path.
bool validJobID(const std::string& id) {
  if (id.size() != 12) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Settings defaultSettings() {
  Settings s;
  std::string home = platform::homeDir();
  s.Dir = home.empty() ? std::string("Documents/Zimbrel PDF OCR") : home + "/Documents/Zimbrel PDF OCR";
  return s;
}

}  // namespace

void App::load() {
  settings = defaultSettings();
  Result<std::string> prefs = platform::readFile(dataDir + "/reglages.json");
  if (prefs.ok()) readSettings(parseQuietly(prefs.value()), settings);

  Result<std::string> text = platform::readFile(dataDir + "/liste.json");
  if (!text.ok()) return;
  nlohmann::ordered_json list = parseQuietly(text.value());
  if (!list.is_array()) return;
  for (const auto& record : list) {
    if (!record.is_object()) continue;
    auto job = std::make_shared<Job>();
    readJob(record, *job, /*withSrc=*/true);
    if (!validJobID(job->ID)) {
      log.line("liste.json : enregistrement ignoré, identifiant invalide");
      continue;
    }
    if (job->Status == status::kRunning) {
      // The program ended while this job ran. Once may be anything (a power
      // cut); twice in a row is the document, and a third run would only
      // end the program again.
      job->Interrupted = std::max<int64_t>(job->Interrupted, 0) + 1;
      job->Done = 0;
      if (job->Interrupted >= kMaxInterruptedRuns) {
        job->Status = status::kFailed;
        job->Error = failtext::kStoppedProgram;
        log.line("[" + job->ID + "] " + job->Error);
      } else {
        job->Status = status::kWaiting;
      }
    }
    if (job->Status == status::kWaiting && !fileExists(job->Src)) continue;
    jobs.push_back(std::move(job));
  }
}

std::string App::encodeJobsLocked() const {
  JsonWriter w(kFileIndent);
  w.beginArray();
  for (const auto& job : jobs) writeJob(w, *job, /*withSrc=*/true);
  w.endArray();
  return w.take();
}

std::string App::encodeSettingsLocked() const {
  JsonWriter w(kFileIndent);
  writeSettings(w, settings);
  return w.take();
}

void App::writeSave() {
  std::string list;
  std::string prefs;
  {
    std::lock_guard<std::mutex> lock(mu);
    list = encodeJobsLocked();
    prefs = encodeSettingsLocked();
  }
  // Failures keep the previous file; the next change tries again.
  (void)platform::writeFileAtomic(dataDir + "/liste.json", list);
  (void)platform::writeFileAtomic(dataDir + "/reglages.json", prefs);
}

}  // namespace zimbrel
