// Saved state: "liste.json" (the jobs) and "reglages.json" (the settings).
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/json_writer.h"
#include "platform/platform.h"

namespace zimbrel {
namespace {

constexpr int kFileIndent = 1;

bool readWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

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
  std::string text;
  if (readWholeFile(dataDir + "/reglages.json", text)) readSettings(parseQuietly(text), settings);

  if (!readWholeFile(dataDir + "/liste.json", text)) return;
  nlohmann::ordered_json list = parseQuietly(text);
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
      job->Status = status::kWaiting;
      job->Done = 0;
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
  (void)writeAtomic(dataDir + "/liste.json", list);
  (void)writeAtomic(dataDir + "/reglages.json", prefs);
}

}  // namespace zimbrel
