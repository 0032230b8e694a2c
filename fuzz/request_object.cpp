// The request object of the JSON endpoints, and the job endpoints that read
// it, against a few jobs of each kind.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "web/http.h"

namespace {

using namespace zimbrel;

std::shared_ptr<Job> job(const std::string& id, JobStatus status, const std::string& src) {
  JobRecord j;
  j.ID = id;
  j.Name = id + ".pdf";
  j.Src = src;
  j.Kind = JobKind::pdf;
  j.Status = status;
  return std::make_shared<Job>(j);
}

// Puts the same four jobs back for each input, since the App outlives a call and the handlers
// change its list. The IDs are a plain one, a short one, an empty one and one holding a path.
void resetJobs(App& app) {
  MutexLock lock(app.mu);
  app.jobs = {job("0123456789ab", JobStatus::waiting, app.dataDir + "/entrees/0123456789ab/source.pdf"),
              job("a", JobStatus::done, app.dataDir + "/gone.pdf"), job("", JobStatus::failed, ""),
              job("../x", JobStatus::cancelled, "/nonexistent/../x/source.pdf")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static fuzz::ScratchDir dir("request");
  static App app(dir.path(), std::string(32, '0'));
  std::string_view body(reinterpret_cast<const char*>(data), size);

  nlohmann::json request = web::requestObject(body);
  FUZZ_CHECK(request.is_object());
  (void)web::stringField(request, "id");
  (void)web::stringField(request, "kind");

  resetJobs(app);
  // The handlers share one list, so each meets what those before it left: retry sees a job that
  // cancel has just stopped, and removal comes last.
  for (auto* handler : {&web::handleText, &web::handleCancel, &web::handleRetry, &web::handleRemove}) {
    web::Answer answer = handler(app, request);
    // A refusal is a valid outcome; only an accepted request must answer with JSON that parses.
    if (answer.ok()) FUZZ_CHECK(nlohmann::json::accept(answer.value()));
  }
  return 0;
}
