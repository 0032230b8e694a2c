// Saved state written before a start, so that the program comes up with jobs
// in given states, and a stand-in Poppler whose page count never ends, so
// that a job stays "encours" until it is cancelled.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/standins.h"
#include "harness.h"

namespace zimbrel::e2e {

// One record of "liste.json". `src` empty: the job's own stored document,
// dataDir/entrees/ID/source.pdf, is created.
inline nlohmann::json seededJob(const std::string& dataDir, const std::string& id, const std::string& status,
                                nlohmann::json extra = nlohmann::json::object()) {
  std::string src = dataDir + "/entrees/" + id + "/source.pdf";
  nlohmann::json j = {{"id", id},
                      {"name", id + ".pdf"},
                      {"kind", "pdf"},
                      {"status", status},
                      {"pages", 1},
                      {"done", 0},
                      {"kept", 0},
                      {"langs", "fra"},
                      {"dpi", 300},
                      {"rotate", false},
                      {"outputs", {"pdf"}},
                      {"outPdf", ""},
                      {"outDocx", ""},
                      {"outTxt", ""},
                      {"chars", 0},
                      {"error", ""},
                      {"numReview", false},
                      {"numChanges", 0},
                      {"added", 1700000000000},
                      {"secs", 0},
                      {"src", src}};
  for (auto& [k, v] : extra.items()) j[k] = v;
  if (!extra.contains("src")) writeBytes(src, "%PDF-1.4\n");
  return j;
}

inline void seedJobs(const std::string& dataDir, const std::vector<nlohmann::json>& jobs) {
  writeBytes(dataDir + "/liste.json", nlohmann::json(jobs).dump(1));
}

inline void seedSettings(const std::string& dataDir, const nlohmann::json& settings) {
  writeBytes(dataDir + "/reglages.json", settings.dump(1));
}

// The ids of the state's jobs, in order.
inline std::vector<std::string> jobIds(const nlohmann::json& state) {
  std::vector<std::string> ids;
  if (state.is_object() && state["jobs"].is_array()) {
    for (const auto& j : state["jobs"]) ids.push_back(j["id"]);
  }
  return ids;
}

// The status of job `id` in a fresh state document, "" when it is not there.
inline std::string statusOf(const Program& p, const std::string& id) {
  nlohmann::json s = p.state();
  if (!s.is_object() || !s["jobs"].is_array()) return "";
  for (const auto& j : s["jobs"]) {
    if (j["id"] == id) return j["status"];
  }
  return "";
}

// A Poppler folder whose pdfinfo runs until it is killed; the other tools
// are there only so that the engine counts as complete.
inline void slowPoppler(testing::StandIns& s) {
  s.add("pdfinfo", "exec sleep 20");
  s.add("pdftoppm", "exit 1");
  s.add("pdftotext", "exit 1");
}

// The environment of a program whose engine is complete (the system's
// Tesseract) but whose Poppler is `poppler`.
inline std::map<std::string, std::string> engineEnv(const std::string& poppler, const std::string& path) {
  return {{"ZEROVO_POPPLER", poppler}, {"ZEROVO_TESSERACT", "/usr/bin/tesseract"}, {"PATH", path}};
}

}  // namespace zimbrel::e2e
