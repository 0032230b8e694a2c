// The review endpoints: a finished job's proposals and page texts, its page
// images, and its outputs written again with the user's choices. The job is
// found by its ID in the list, never by a path; page and proposal numbers
// are whole numbers checked against the job's own record.
#include <limits>

#include "web/http.h"

namespace zimbrel::web {
namespace {

// The finished job the request names; "E_NOT_FOUND" for an ID of no job,
// "E_GONE" for a job that is not finished (its review is not kept).
Result<std::shared_ptr<Job>> finishedJob(App& app, const nlohmann::json& request) {
  MutexLock lock(app.mu);
  std::shared_ptr<Job> job = findJobLocked(app, request);
  if (!job || !validJobID(job->ID)) return Error::fail(ErrorCode::kNotFound);
  if (app.state(*job).Status != JobStatus::done) return Error::fail(ErrorCode::kGone, "review: not finished");
  return job;
}

// A whole number of the request in [low, high]; nothing for any other value.
std::optional<int64_t> wholeNumber(const nlohmann::json& value, int64_t low, int64_t high) {
  if (!value.is_number_integer()) return std::nullopt;
  const auto n = value.get<int64_t>();
  if (n < low || n > high) return std::nullopt;
  return n;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

}  // namespace

Answer handleReview(App& app, const nlohmann::json& request) {
  Result<std::shared_ptr<Job>> job = finishedJob(app, request);
  if (!job.ok()) return job.error();
  if (!app.review.document) return Error::fail(ErrorCode::kGone, "review: not available");
  return app.review.document(job.value());
}

Answer handleReviewPage(App& app, const nlohmann::json& request) {
  Result<std::shared_ptr<Job>> job = finishedJob(app, request);
  if (!job.ok()) return job.error();
  std::optional<int64_t> page =
      wholeNumber(request.contains("page") ? request["page"] : nlohmann::json(), 1, std::numeric_limits<int>::max());
  if (!page) return Error::fail(ErrorCode::kNotFound, "page");
  if (!app.review.pageImage) return Error::fail(ErrorCode::kGone, "review: not available");
  Result<std::string> image = app.review.pageImage(job.value(), *page);
  if (!image.ok()) return image.error();
  return jsonObject("page", *page, "image", "data:image/jpeg;base64," + base64(image.value()));
}

Answer handleReviewSave(App& app, const nlohmann::json& request) {
  Result<std::shared_ptr<Job>> job = finishedJob(app, request);
  if (!job.ok()) return job.error();
  const nlohmann::json refusedList = request.contains("refused") ? request["refused"] : nlohmann::json::array();
  if (!refusedList.is_array()) return Error::fail(ErrorCode::kNotFound, "refused");
  std::vector<int64_t> refused;
  for (const nlohmann::json& n : refusedList) {
    std::optional<int64_t> number = wholeNumber(n, 0, std::numeric_limits<int64_t>::max());
    if (!number) return Error::fail(ErrorCode::kNotFound, "refused");
    refused.push_back(*number);
  }
  if (!app.review.rewrite) return Error::fail(ErrorCode::kGone, "review: not available");
  Result<JobResults> written = [&] {
    MutexLock lock(app.rewriting);
    return app.review.rewrite(job.value(), refused);
  }();
  if (!written.ok()) return written.error();
  const JobResults& w = written.value();
  return jsonObject("outPdf", w.outPDF, "outTxt", w.outTXT, "outDocx", w.outDOCX);
}

}  // namespace zimbrel::web
