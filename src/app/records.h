// The records every subsystem shares, the kind, status and output values
// with their words, the error codes, the table from file extension to job
// kind and the checks of accepted values. Their JSON form is in
// app/records_json.h, for the saved files and the web service alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


#include "base/error.h"

namespace zimbrel {

// What a job is, where it stands, and what it makes. Inside the program they
// are these values; only the saved files, the JSON of the API and the page
// spell them as words (see `word`).
enum class JobKind { pdf, image };  // "pdf", "image"
// "attente", "encours", "termine", "erreur", "annule", "supprime"
enum class JobStatus { waiting, running, done, failed, cancelled, removed };
enum class Output { pdf, docx, txt };  // "pdf", "docx", "txt"; also the file extensions

std::string_view word(JobKind kind);
std::string_view word(JobStatus status);
std::string_view word(Output output);
// The value a word spells, or nothing for any other word.
std::optional<JobKind> kindFromWord(std::string_view w);
std::optional<JobStatus> statusFromWord(std::string_view w);
std::optional<Output> outputFromWord(std::string_view w);

// The saved fields of one uploaded document and its results: the one list
// that the saved list, the state document and the state cache follow (JSON
// members in the order of the table in records.cpp; "src" only on disk).
// They come in two parts: what the upload fixes, and what changes while the
// job is listed.
struct JobUpload {
  std::string ID;
  std::string Name;
  std::string Src;  // stored upload; on disk only, never in the state document
  JobKind Kind = JobKind::pdf;
  std::string Langs;
  int64_t DPI = 0;
  bool Rotate = false;
  std::vector<Output> Outputs;

  bool operator==(const JobUpload&) const = default;
};

struct JobProgress {
  JobStatus Status = JobStatus::waiting;
  int64_t Pages = 0;
  int64_t Done = 0;
  int64_t Kept = 0;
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
  // The PDF pages, numbered from 1 in ascending order, that read so badly
  // as they were that they were recognised again turned, and are shown so.
  std::vector<int64_t> TurnedPages;
  // The searchable PDF claims PDF/A-2b; or, when PDF/A was asked for, why
  // it is a plain PDF (Written::pdfaRefused in pdf/pdf.h).
  bool Pdfa = false;
  std::string PdfaRefused;
  // The source PDF's protection, which the searchable PDF keeps: "copy"
  // when it forbids copying its text, "kept" for any other; "" for none.
  std::string Protection;
  // Runs of this job that the program did not outlive ("encours" in the
  // saved list at a start); reset when a run ends or the user retries.
  int64_t Interrupted = 0;
  // The results folder of the settings could not take this run's outputs:
  // that folder, why ("missing": absent and cannot be made, "readonly": there
  // but takes no file) and the folder used instead. Empty when it could.
  std::string DirRefused;
  std::string DirWhy;
  std::string DirUsed;
  // The pages of the last run taken from the run before it, which was
  // cancelled or interrupted; and, when that run's pages could not be taken,
  // why: "document", "langs" or "settings" (what differed), else "".
  int64_t Resumed = 0;
  std::string Restarted;
  // An image job's TIFF was cut short: the pages after those read (`Pages`)
  // are lost.
  bool PagesCut = false;

  bool operator==(const JobProgress&) const = default;
};

struct JobRecord : JobUpload, JobProgress {
  bool operator==(const JobRecord&) const = default;
};

// What changes in a listed job: its saved progress and what only a running
// job has.
struct JobState : JobProgress {
  std::function<void()> cancel;  // set exactly while the job's run is in progress
  // Of the run in progress: when it started on the App's clock, and how many
  // page tasks recognise its pages (0 until the pages are counted).
  std::chrono::steady_clock::time_point started{};
  int64_t tasks = 0;
  // The password the user gave for a protected PDF, for its next run alone:
  // the run takes it when it starts, and it is never saved, sent or logged.
  std::string password;
};

class App;

// A job, shared by reference. Its upload fields are set before it is listed
// (by the upload, or read from the saved list) and never change afterwards,
// so any task reads them without a lock. Its state is App::mu's: it is only
// reached through App::state, which needs the lock held, so that the lock
// analysis checks every use.
class Job : public JobUpload {
 public:
  Job() = default;
  explicit Job(const JobRecord& record) : JobUpload(record) { static_cast<JobProgress&>(state_) = record; }

 private:
  friend class App;
  JobState state_;
};

struct Settings {
  std::string Dir;
  std::string Langs = "fra+ara+eng";
  int64_t DPI = 300;
  std::vector<Output> Outputs{Output::pdf, Output::docx, Output::txt};
  bool Rotate = false;
  bool KeepText = true;
  std::string Lang = "fr";
  int64_t PageTasks = 0;  // pages recognised at once; 0 is "auto"
  bool Pdfa = false;      // searchable PDFs written as PDF/A-2b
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

// The job kind for a file name, from its lower-cased extension; nothing
// when the extension is not accepted.
std::optional<JobKind> kindByExt(std::string_view fileName);
// The lower-cased extension of a file name with its dot (".pdf"), or "".
std::string lowerExt(std::string_view fileName);

// ---- Accepted values ---------------------------------------------------------
//
// The one check of each value, whichever way it comes in: the saved files,
// the settings endpoint or an upload.

// "fr", "ar" or "en": the languages of the page.
bool knownPageLanguage(const std::string& lang);
// 200, 300 or 400: the resolutions a page may be rendered at.
bool knownDpi(double dpi);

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

// Puts back, from `defaults`, every setting that the settings endpoint or
// the upload would not have accepted: a "dir" that is blank or not
// absolute, a "lang" other than "fr", "ar" or "en", a "dpi" other than 200,
// 300 or 400, a "langs" that is not language codes joined by "+", and no
// outputs at all (reading keeps only the words "pdf", "docx" and "txt").
void checkSettings(Settings& s, const Settings& defaults);
// The same for the options a saved job runs with: its "langs", "dpi" and
// outputs, put back from the settings `defaults` as an upload would have
// taken them.
void checkJobOptions(JobRecord& j, const Settings& defaults);

}  // namespace zimbrel
