// Endpoints that act on single jobs.
#include "web/http.h"

namespace zimbrel::web {

std::shared_ptr<Job> findJobLocked(App& app, const nlohmann::json& request) {
  std::string id = stringField(request, "id");
  for (const auto& job : app.jobs) {
    if (job->ID == id) return job;
  }
  return nullptr;
}

Answer handleCancel(App& app, const nlohmann::json& request) {
  std::lock_guard<std::mutex> lock(app.mu);
  if (auto job = findJobLocked(app, request)) {
    if (job->cancel) {
      job->cancel();
    } else if (job->Status == status::kWaiting) {
      job->Status = status::kCancelled;
    }
  }
  app.saveLocked();
  return okAnswer();
}

}  // namespace zimbrel::web
