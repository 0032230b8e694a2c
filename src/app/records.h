// The records every subsystem shares, their JSON form, the status words, the
// table from file extension to job kind.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace zimbrel {

// Job status words.
namespace status {
inline constexpr const char* kWaiting = "attente";
inline constexpr const char* kRunning = "encours";
inline constexpr const char* kDone = "termine";
inline constexpr const char* kFailed = "erreur";
inline constexpr const char* kCancelled = "annule";
inline constexpr const char* kRemoved = "supprime";
}  // namespace status

// The saved fields of one uploaded document and its results: the one list
// that the saved list, the state document and the state cache follow (JSON
// members in this order; "src" only on disk).
struct JobRecord {
  std::string ID;
  std::string Name;
  std::string Src;  // stored upload; on disk only, never in the state document
  std::string Kind;
  std::string Status;
  int64_t Pages = 0;
  int64_t Done = 0;
  int64_t Kept = 0;
  std::string Langs;
  int64_t DPI = 0;
  bool Rotate = false;
  std::vector<std::string> Outputs;
  std::string OutPDF;
  std::string OutDOCX;
  std::string OutTXT;
  int64_t Chars = 0;
  // The last run's failure: "error" (its code) and "errorDetail" in JSON.
  Error Failure;
  bool NumReview = false;
  int64_t NumChanges = 0;
  int64_t Added = 0;
  int64_t Secs = 0;
  // An image job's page was read from a copy scaled down to the pixel cap,
  // or from the first of its several frames only.
  bool Reduced = false;
  bool FirstFrameOnly = false;
  // The PDF pages, numbered from 1 in ascending order, whose text the
  // renderer could not draw for want of a font: it is missing from their
  // image, hence from their recognised text.
  std::vector<int64_t> MissingFontPages;
  // Runs of this job that the program did not outlive ("encours" in the
  // saved list at a start); reset when a run ends or the user retries.
  int64_t Interrupted = 0;

  bool operator==(const JobRecord&) const = default;
};

// A job: its saved fields and what only a running job has. Shared by
// reference; every field is changed only with App::mu held. While a job is
// "encours" the fields set at upload (ID to Outputs) do not change and
// processing reads them unlocked.
struct Job : JobRecord {
  std::function<void()> cancel;  // set exactly while the job's run is in progress
  // Of the run in progress: when it started on the App's clock, and how many
  // page tasks recognise its pages (0 until the pages are counted).
  std::chrono::steady_clock::time_point started{};
  int64_t tasks = 0;
};

struct Settings {
  std::string Dir;
  std::string Langs = "fra+ara+eng";
  int64_t DPI = 300;
  std::vector<std::string> Outputs{"pdf", "docx", "txt"};
  bool Rotate = false;
  bool KeepText = true;
  std::string Lang = "fr";
  int64_t PageTasks = 0;  // pages recognised at once; 0 is "auto"
};

// A page-task setting as it is kept: `value` when it is one of the counts
// the user may choose on a machine with `processors` logical processors (1
// to the larger of 8 and `processors`), otherwise 0 ("auto").
int64_t pageTasksSetting(int64_t value, int processors);

// The engine record. Its JSON form also carries "step" ("") and "percent"
// (0), which the page's repair banner reads: the repair reports no steps.
struct Setup {
  bool Running = false;
  std::string Error;
  std::string Tesseract;
  std::string TessData;
  std::string Poppler;
  std::string Version;
  std::string Langs;
  // What keeps the engine from being complete, in this order: "tesseract",
  // "poppler", then the required languages not installed. Set by detection.
  std::vector<std::string> Missing;
};

// The state document's "update": whether the program starts with the user's
// session. No update is ever looked for, so its "checked" (false),
// "available", "installed" and "error" ("") never change; they are kept for
// the readers of the state document.
struct UpdateInfo {
  bool Autostart = false;
};

// The job kind ("pdf" or "image") for a file name, from its lower-cased
// extension; "" when the extension is not accepted.
std::string kindByExt(std::string_view fileName);
// The lower-cased extension of a file name with its dot (".pdf"), or "".
std::string lowerExt(std::string_view fileName);

// ---- JSON ------------------------------------------------------------------
//
// Writing: every key, in field order. `indent` < 0 gives the compact form;
// 1 gives one blank per level, a member per line, no final line end.
// Reading: keys match without regard to case, unknown keys are ignored, a
// missing key or one of the wrong type leaves the field as it was.

class JsonWriter;

void writeJob(JsonWriter& w, const JobRecord& job, bool withSrc);
void writeSettings(JsonWriter& w, const Settings& s);
void writeSetup(JsonWriter& w, const Setup& s);
void writeUpdate(JsonWriter& w, const UpdateInfo& u);

// Reads the members of `obj` (a JSON object; anything else changes nothing).
void readJob(const nlohmann::ordered_json& obj, JobRecord& job, bool withSrc);
void readSettings(const nlohmann::ordered_json& obj, Settings& s);
// Puts back, from `defaults`, every setting that the settings endpoint or
// the upload would not have accepted: a "dir" that is blank or not
// absolute, a "lang" other than "fr", "ar" or "en", a "dpi" other than 200,
// 300 or 400, a "langs" that is not language codes joined by "+", and
// outputs other than "pdf", "docx" and "txt" (none left gives the default).
void checkSettings(Settings& s, const Settings& defaults);

// ---- Accepted values ---------------------------------------------------------
//
// The one check of each value, whichever way it comes in: the saved files,
// the settings endpoint or an upload.

// "fr", "ar" or "en": the languages of the page.
bool knownPageLanguage(const std::string& lang);
// 200, 300 or 400: the resolutions a page may be rendered at.
bool knownDpi(double dpi);
// "pdf", "docx" or "txt": the outputs a job may make.
bool knownOutput(std::string_view output);

inline constexpr std::size_t kMaxLangCode = 8;
inline constexpr std::size_t kMaxLangs = 256;
// A Tesseract language code ("fra", "chi_sim"): 1 to kMaxLangCode ASCII
// letters, digits or "_". Codes end up in a file name and on Tesseract's
// command line, so none may reach outside the tessdata folder ("../x") or
// read as an option.
bool languageCode(std::string_view code);
// Language codes joined by "+", at most kMaxLangs bytes in all.
bool languageCodes(std::string_view langs);

// A job ID as an upload makes it: 12 lower-case hexadecimal digits. An ID
// names the job's folder and text file; only such an ID may steer a path.
bool validJobID(std::string_view id);

// The member of an object whose key equals `key` without regard to ASCII
// case; nullptr when there is none or `obj` is not an object.
const nlohmann::ordered_json* findKey(const nlohmann::ordered_json& obj, std::string_view key);

}  // namespace zimbrel
