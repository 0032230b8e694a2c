// Upload intake: the documents of one multipart POST to "/api/upload" go
// from the request stream straight into their own folders under "entrees"
// and become waiting jobs with the request's options.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <httplib.h>

#include "app/app.h"

namespace zimbrel::web {

inline constexpr std::size_t kMaxListedRefusals = 100;

struct UploadLimits {
  uint64_t body = 2ull << 30;   // the whole request body, counted as it is read
  std::size_t opts = 64 << 10;  // the part of an "opts" part that is decoded
};

// The request handler of "/api/upload" (POST only): guard, multipart stream,
// documents stored, options checked, jobs appended in part order, their
// options remembered as the new defaults, the worker woken. Answers
// {"added":N}, 400 {"error":"E_TYPE"} when no document was accepted; either
// with "refused": [{"name", "reason"}] for the documents left out (the first
// kMaxListedRefusals, in part order) when there are any. Only an upload that
// adds a job changes the defaults. Answers 400 {"error":"E_LANG"} when the
// "langs" sent are not language codes (see languageCodes), or 400 plain text
// "E_UPLOAD" when the body is not multipart, cannot be read or exceeds
// `limits.body`; in these cases nothing of the request stays on disk and the
// settings are unchanged. "added" is answered only once the job list holding
// the new jobs is on disk (App::addJobs); when it cannot be written the
// answer is 500 {"error":"E_DISK_FULL"} or {"error":"E_SAVE"} with the
// save's detail, and nothing of the request stays either. Takes App::mu
// briefly; never while writing a document.
void handleUpload(App& app, int port, const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& read, const UploadLimits& limits = {});

// Why a document part was not accepted, as the upload answer lists it.
namespace refusal {
inline constexpr const char* kType = "type";        // no name, or an extension not accepted
inline constexpr const char* kNotPdf = "notpdf";    // a ".pdf" that does not start with "%PDF"
inline constexpr const char* kEmpty = "empty";      // no byte at all
inline constexpr const char* kStorage = "storage";  // its folder or file could not be made or written
}  // namespace refusal

// One document part being stored as it streams in (the part's side of the
// upload): a folder named by a new job ID under dataDir/"entrees", holding
// "source" plus the lower-cased extension. Takes no lock.
class UploadPart {
 public:
  // `fileName` is the part's file name as sent (any folder part is dropped).
  UploadPart(const std::string& dataDir, const std::string& fileName);
  ~UploadPart();  // a part that was never finished is deleted
  UploadPart(const UploadPart&) = delete;
  UploadPart& operator=(const UploadPart&) = delete;

  // Takes the next bytes of the part; a refused part swallows them.
  void write(const char* data, std::size_t size);
  // Closes the file and gives the new job ("attente", Added now, no
  // options yet) when the document is accepted: stored whole, not empty, and
  // for a PDF starting with "%PDF". Otherwise deletes the folder and gives
  // null. Call once.
  std::shared_ptr<Job> finish();
  // After `finish` gave null: the refusal code above. The name is the
  // document's, reduced as for a job.
  const std::string& refusal() const { return refusal_; }
  const std::string& name() const { return name_; }

 private:
  void drop(const char* reason);
  bool makeOwnFolder(const DataDir& data);

  std::string name_;
  std::optional<JobKind> kind_;  // nothing: not a document the program takes
  std::string id_;
  std::string folder_;
  std::string path_;
  std::ofstream file_;
  std::string head_;  // the first bytes, for the signature test
  uint64_t size_ = 0;
  bool failed_ = false;
  bool finished_ = false;
  std::string refusal_;
};

// The upload's file name with the browser's "%22", "%0D" and "%0A" read back
// as the double quote, CR and LF they stand for, then reduced to its last
// element; "\" counts as "/".
std::string uploadName(const std::string& fileName);

}  // namespace zimbrel::web
