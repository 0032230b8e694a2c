// The state cache: a job's cached record is the record its fields give now.
#include "web/state_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/json_writer.h"
#include "app/records_json.h"

namespace zimbrel::web {
namespace {

std::string encoded(const Job& job) {
  JsonWriter w;
  writeJob(w, job, /*withSrc=*/false);
  return w.take();
}

// The cache's record of `job`, listed alone in an App (which writes nothing
// unless asked to save).
std::string cached(StateCache& cache, const std::shared_ptr<Job>& job) {
  App app("/nonexistent/zimbrel-state-cache", "t");
  MutexLock lock(app.mu);
  app.jobs = {job};
  std::string out;
  cache.appendJobsLocked(out, app);
  return out;
}

struct Change {
  const char* field;
  std::function<void(Job&)> apply;
};

// Whatever field changes, the next poll sends the new record, never the one
// cached before the change.
TEST(StateCache, EveryChangedFieldGivesTheNewRecord) {
  const std::vector<Change> changes = {
      {"ID", [](Job& j) { j.ID = "b2"; }},
      {"Name", [](Job& j) { j.Name = "autre.pdf"; }},
      {"Kind", [](Job& j) { j.Kind = JobKind::image; }},
      {"Status", [](Job& j) { j.Status = JobStatus::done; }},
      {"Pages", [](Job& j) { j.Pages = 9; }},
      {"Done", [](Job& j) { j.Done = 2; }},
      {"Kept", [](Job& j) { j.Kept = 1; }},
      {"Langs", [](Job& j) { j.Langs = "ara"; }},
      {"DPI", [](Job& j) { j.DPI = 200; }},
      {"Rotate", [](Job& j) { j.Rotate = true; }},
      {"Outputs", [](Job& j) { j.Outputs = {Output::txt}; }},
      {"OutPDF", [](Job& j) { j.OutPDF = "/o/a.pdf"; }},
      {"OutDOCX", [](Job& j) { j.OutDOCX = "/o/a.docx"; }},
      {"OutTXT", [](Job& j) { j.OutTXT = "/o/a.txt"; }},
      {"Chars", [](Job& j) { j.Chars = 1234; }},
      {"Failure", [](Job& j) { j.Failure = Error::fail(ErrorCode::kPdf); }},
      {"NumReview", [](Job& j) { j.NumReview = true; }},
      {"NumChanges", [](Job& j) { j.NumChanges = 3; }},
      {"Added", [](Job& j) { j.Added = 1700000000000; }},
      {"Secs", [](Job& j) { j.Secs = 61; }},
      {"Reduced", [](Job& j) { j.Reduced = true; }},
      {"FirstFrameOnly", [](Job& j) { j.FirstFrameOnly = true; }},
      {"MissingFontPages", [](Job& j) { j.MissingFontPages = {3}; }},
  };
  for (const auto& c : changes) {
    StateCache cache;
    auto ptr = std::make_shared<Job>();
    Job& job = *ptr;
    job.ID = "a1";
    job.Name = "doc.pdf";
    job.Kind = JobKind::pdf;
    job.Status = JobStatus::running;
    job.Outputs = {Output::pdf, Output::docx};
    ASSERT_EQ(cached(cache, ptr), encoded(job));
    const std::string before = encoded(job);
    c.apply(job);
    ASSERT_NE(encoded(job), before) << c.field << " must show in the record";
    EXPECT_EQ(cached(cache, ptr), encoded(job)) << c.field;
  }
}

TEST(StateCache, RecordLeavesOutTheStoredUploadAndTheCancelFunction) {
  StateCache cache;
  auto ptr = std::make_shared<Job>();
  Job& job = *ptr;
  job.ID = "a1";
  job.Src = "/donnees/televersements/a1.pdf";
  job.cancel = [] {};
  std::string out = cached(cache, ptr);
  EXPECT_EQ(out, encoded(job));
  EXPECT_EQ(out.find("televersements"), std::string::npos) << out;
  job.cancel = nullptr;
  EXPECT_EQ(cached(cache, ptr), out);
}

// The same pass that encodes the list finds the job whose run is in
// progress, wherever it stands, and none when no job runs.
TEST(StateCache, ReturnsTheJobWhoseRunIsInProgress) {
  App app("/nonexistent/zimbrel-state-cache", "t");
  MutexLock lock(app.mu);
  std::string all;
  for (const char* id : {"a1", "b2", "c3"}) {
    auto job = std::make_shared<Job>();
    job->ID = id;
    if (!all.empty()) all += ",";
    all += encoded(*job);
    app.jobs.push_back(job);
  }
  StateCache cache;
  for (int running = -1; running < 3; ++running) {
    for (int i = 0; i < 3; ++i) app.jobs[i]->cancel = i == running ? std::function<void()>([] {}) : nullptr;
    std::string out;
    const Job* found = cache.appendJobsLocked(out, app);
    EXPECT_EQ(found, running < 0 ? nullptr : app.jobs[running].get()) << "running " << running;
    EXPECT_EQ(out, all) << "running " << running;
  }
}

}  // namespace
}  // namespace zimbrel::web
