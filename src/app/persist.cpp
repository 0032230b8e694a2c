// Saved state: "liste.json" (the jobs) and "reglages.json" (the settings).
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <string_view>

#include "app/app.h"
#include "app/json_writer.h"
#include "app/records_json.h"
#include "base/text.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel {
namespace {

using ojson = nlohmann::ordered_json;

constexpr int kFileIndent = 1;
constexpr unsigned kPrivateMode = 0600;
// Runs of one job that may end with the program before the job fails.
constexpr int64_t kMaxInterruptedRuns = 2;
// Far beyond any real job list; a larger file is not ours to parse.
constexpr std::uintmax_t kMaxStateFile = std::uintmax_t{64} << 20;
// The list nests three levels (list, record, outputs), the settings two; a
// little room for what a later version may add, and no more, so that a file
// of brackets cannot make the parser build a tower.
constexpr int kMaxStateDepth = 8;

ojson parseQuietly(std::string_view text) { return ojson::parse(text, nullptr, /*allow_exceptions=*/false); }

// One pass over a JSON text that builds nothing: whether it nests deeper
// than `maxDepth`, and the members of its outermost array or object that
// are followed by a comma or the closing bracket (array elements, or
// "key": value pairs), up to where the text breaks off.
struct TopLevel {
  bool tooDeep = false;
  std::vector<std::string_view> members;
};

TopLevel scanTopLevel(std::string_view text, int maxDepth) {
  TopLevel out;
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    std::string_view m = trimAscii(text.substr(start, end - start));
    if (!m.empty()) out.members.push_back(m);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) {
        out.tooDeep = true;
        return out;
      }
      if (depth == 1) start = i + 1;
    } else if (c == ']' || c == '}') {
      if (depth == 1) {
        take(i);
        return out;
      }
      depth = std::max(depth - 1, 0);
    } else if (c == ',' && depth == 1) {
      take(i);
      start = i + 1;
    }
  }
  return out;
}

// The complete members of a damaged array or object, each parsed alone;
// pieces that do not parse are left out.
ojson salvage(const TopLevel& scan, bool object) {
  ojson out = object ? ojson::object() : ojson::array();
  for (std::string_view m : scan.members) {
    ojson piece = parseQuietly(object ? "{" + std::string(m) + "}" : std::string(m));
    if (piece.is_discarded()) continue;
    if (object && piece.is_object()) {
      for (auto& [k, v] : piece.items()) out[k] = v;
    } else if (!object) {
      out.push_back(std::move(piece));
    }
  }
  return out;
}

// "20261230-140509" for now, in local time.
std::string fileStamp() {
  std::string s = Log::stamp(static_cast<long long>(std::time(nullptr)));
  std::string out;
  for (char c : s) {
    if (c == ' ') out.push_back('-');
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

// Moves a damaged state file out of the way of the next save, under a name
// no earlier damaged copy has; gives that name, or "" when it stays.
std::string setAside(const std::string& path) {
  std::string stem = path + ".endommage-" + fileStamp();
  std::string target = stem;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(platform::fsPath(target), ec); ++n) target = stem + "-" + std::to_string(n);
  std::filesystem::rename(platform::fsPath(path), platform::fsPath(target), ec);
  return ec ? std::string() : target;
}

// Reads one saved state file as JSON of the wanted kind. A file that is too
// large, nests too deep, does not parse or is of the wrong kind is set aside
// beside itself (so that the next save cannot replace it) and what can be
// read from it is given: nothing when it was not parsed at all, else its
// complete members. A missing or unreadable file gives nothing, silently.
// `intact` tells whether the file was missing or read whole.
ojson readStateFile(const std::string& path, bool object, Log& log, bool& intact) {
  intact = false;
  const char* kind = object ? "réglages" : "enregistrements";
  std::string name = platform::pathText(platform::fsPath(path).filename());
  auto aside = [&](const std::string& why, std::size_t kept) {
    std::string moved = setAside(path);
    log.line(name + " " + why +
             (moved.empty() ? ", impossible de le mettre de côté"
                            : ", mis de côté sous " + platform::pathText(platform::fsPath(moved).filename())) +
             " ; " + std::to_string(kept) + " " + kind + " repris");
  };
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(platform::fsPath(path), ec);
  if (ec) {
    intact = !std::filesystem::exists(platform::fsPath(path), ec) && !ec;
    return nullptr;
  }
  if (size > kMaxStateFile) {
    aside("trop grand (" + std::to_string(size) + " octets)", 0);
    return nullptr;
  }
  Result<std::string> text = platform::readFile(path, kMaxStateFile);
  if (!text.ok()) return nullptr;
  TopLevel scan = scanTopLevel(text.value(), kMaxStateDepth);
  if (scan.tooDeep) {
    aside("trop imbriqué", 0);
    return nullptr;
  }
  ojson whole = parseQuietly(text.value());
  if (!whole.is_discarded() && (object ? whole.is_object() : whole.is_array())) {
    intact = true;
    return whole;
  }
  ojson kept = salvage(scan, object);
  aside("illisible", kept.size());
  return kept;
}

Settings defaultSettings() {
  Settings s;
  std::string documents = platform::documentsDir();
  s.Dir = documents.empty() ? std::string("Documents/Zimbrel PDF OCR") : platform::joinPath(documents, kTitle);
  return s;
}

// The records of the saved list, each checked (its options as an upload's
// are, from `settings`); a run the program did not outlive is counted, and
// a waiting job whose stored document is gone is dropped.
std::vector<std::shared_ptr<Job>> readJobs(const ojson& list, const Settings& settings, Log& log) {
  std::vector<std::shared_ptr<Job>> jobs;
  if (!list.is_array()) return jobs;
  for (const auto& record : list) {
    if (!record.is_object()) continue;
    JobRecord rec;
    // A record without a status word of ours is not run again unasked, and
    // one without a kind is taken for an image, as before the words were
    // checked.
    rec.Status = JobStatus::failed;
    rec.Kind = JobKind::image;
    readJob(record, rec, /*withSrc=*/true);
    checkJobOptions(rec, settings);
    if (!validJobID(rec.ID)) {
      log.line(std::string(DataDir::kJobList) + " : enregistrement ignoré, identifiant invalide");
      continue;
    }
    if (rec.Status == JobStatus::running) {
      // The program ended while this job ran. Once may be anything (a power
      // cut); twice in a row is the document, and a third run would only
      // end the program again.
      rec.Interrupted = std::max<int64_t>(rec.Interrupted, 0) + 1;
      rec.Done = 0;
      if (rec.Interrupted >= kMaxInterruptedRuns) {
        rec.Status = JobStatus::failed;
        rec.Failure = Error::fail(ErrorCode::kStopped);
        log.line("[" + rec.ID + "] " + rec.Failure.describe());
      } else {
        rec.Status = JobStatus::waiting;
      }
    }
    if (rec.Status == JobStatus::waiting && !fileExists(rec.Src)) continue;
    jobs.push_back(std::make_shared<Job>(rec));
  }
  return jobs;
}

// Deletes the stored documents, text copies and kept reviews that none of
// `jobs` refers to.
void removeOrphans(const std::string& dataDir, const std::vector<std::shared_ptr<Job>>& jobs, Log& log) {
  std::set<std::string> kept;
  for (const auto& job : jobs) {
    kept.insert(job->ID);
    kept.insert(platform::pathText(platform::fsPath(job->Src).parent_path().filename()));
  }
  auto sweep = [&](const std::string& folder, bool byStem) {
    std::size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(platform::fsPath(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
      auto name = byStem ? it->path().stem() : it->path().filename();
      if (kept.count(platform::pathText(name))) continue;
      std::error_code gone;
      if (std::filesystem::remove_all(it->path(), gone) > 0 && !gone) ++removed;
    }
    return removed;
  };
  const DataDir data(dataDir);
  if (std::size_t n = sweep(data.documents(), false)) {
    log.line(std::string(DataDir::kDocuments) + " : " + std::to_string(n) + " documents sans tâche supprimés");
  }
  if (std::size_t n = sweep(data.texts(), true)) {
    log.line(std::string(DataDir::kTexts) + " : " + std::to_string(n) + " textes sans tâche supprimés");
  }
  if (std::size_t n = sweep(data.work(), false)) {
    log.line(std::string(DataDir::kWork) + " : " + std::to_string(n) + " revues sans tâche supprimées");
  }
}

}  // namespace

void App::load() {
  // Read and checked without the lock; only the result is put in place
  // under it.
  const Settings defaults = defaultSettings();
  Settings loaded = defaults;
  bool intact = false;
  readSettings(readStateFile(DataDir(dataDir).settings(), /*object=*/true, log, intact), loaded);
  checkSettings(loaded, defaults);

  std::vector<std::shared_ptr<Job>> list =
      readJobs(readStateFile(DataDir(dataDir).jobList(), /*object=*/false, log, intact), loaded, log);
  // With a list that was not read whole, a stored document may belong to a
  // record still in the damaged copy.
  if (intact) removeOrphans(dataDir, list, log);

  MutexLock lock(mu);
  settings = std::move(loaded);
  jobs.insert(jobs.end(), list.begin(), list.end());
}

std::string App::encodeJobsLocked() const {
  JsonWriter w(kFileIndent);
  w.beginArray();
  for (const auto& job : jobs) writeJob(w, recordLocked(*job), /*withSrc=*/true);
  w.endArray();
  return w.take();
}

std::string App::encodeSettingsLocked() const {
  JsonWriter w(kFileIndent);
  writeSettings(w, settings);
  return w.take();
}

Error App::writeSave() {
  std::string list;
  std::string prefs;
  {
    MutexLock lock(mu);
    list = encodeJobsLocked();
    prefs = encodeSettingsLocked();
  }
  // A failure keeps the previous file; the next change tries again.
  const DataDir data(dataDir);
  Error err = platform::writeFileAtomic(data.jobList(), list, kPrivateMode);
  if (Error prefsErr = platform::writeFileAtomic(data.settings(), prefs, kPrivateMode); err.ok()) err = prefsErr;
  if (!err.ok() && err.code() != ErrorCode::kDiskFull) err = Error::fail(ErrorCode::kSave, err.detail());
  // A full disk fails every save alike: the journal hears of it once, not
  // at each change.
  if (err.describe() != saveFailure_) {
    log.line(err.ok() ? "enregistrement de l'état rétabli" : "enregistrement de l'état impossible : " + err.describe());
    saveFailure_ = err.describe();
  }
  return err;
}

}  // namespace zimbrel
