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

// Compares the text the state cache gives for the listed jobs with a fresh encoding of the same
// records. encoded() makes the expected text, cached() asks the cache, and assign() changes a
// listed job in place between two polls. No job is really run: the tests set or clear a job's
// cancel function, which is what the cache takes as a run in progress.
std::string encoded(const JobRecord& job) {
  JsonWriter w;
  writeJob(w, job, /*withSrc=*/false);
  return w.take();
}

// The cache's records of the jobs listed in `app` (which writes nothing
// unless asked to save).
std::string cached(StateCache& cache, App& app) {
  // appendJobsLocked takes no lock itself; its caller has to hold app.mu.
  MutexLock lock(app.mu);
  std::string out;
  cache.appendJobsLocked(out, app);
  return out;
}

// Gives the listed `job` the fields of `record`, in place.
void assign(App& app, Job& job, const JobRecord& record) {
  MutexLock lock(app.mu);
  // A job's data is in two parts, the upload in the Job and the progress behind app.state(). Each
  // assignment copies only its own part of the record, so both are needed for a change to any
  // field to arrive.
  static_cast<JobUpload&>(job) = record;
  static_cast<JobProgress&>(app.state(job)) = record;
}

struct Change {
  const char* field;
  std::function<void(JobRecord&)> apply;
};

// Whatever field changes, the next poll sends the new record, never the one
// cached before the change.
TEST(StateCache, EveryChangedFieldGivesTheNewRecord) {
  // Each value must differ from the starting record below. A field added to the record is covered
  // only once it has a row here.
  const std::vector<Change> changes = {
      {"ID", [](JobRecord& j) { j.ID = "b2"; }},
      {"Name", [](JobRecord& j) { j.Name = "autre.pdf"; }},
      {"Kind", [](JobRecord& j) { j.Kind = JobKind::image; }},
      {"Status", [](JobRecord& j) { j.Status = JobStatus::done; }},
      {"Pages", [](JobRecord& j) { j.Pages = 9; }},
      {"Done", [](JobRecord& j) { j.Done = 2; }},
      {"Kept", [](JobRecord& j) { j.Kept = 1; }},
      {"Langs", [](JobRecord& j) { j.Langs = "ara"; }},
      {"DPI", [](JobRecord& j) { j.DPI = 200; }},
      {"Rotate", [](JobRecord& j) { j.Rotate = true; }},
      {"Outputs", [](JobRecord& j) { j.Outputs = {Output::txt}; }},
      {"OutPDF", [](JobRecord& j) { j.OutPDF = "/o/a.pdf"; }},
      {"OutDOCX", [](JobRecord& j) { j.OutDOCX = "/o/a.docx"; }},
      {"OutTXT", [](JobRecord& j) { j.OutTXT = "/o/a.txt"; }},
      {"Chars", [](JobRecord& j) { j.Chars = 1234; }},
      {"Failure", [](JobRecord& j) { j.Failure = Error::fail(ErrorCode::kPdf); }},
      {"NumReview", [](JobRecord& j) { j.NumReview = true; }},
      {"NumChanges", [](JobRecord& j) { j.NumChanges = 3; }},
      {"Added", [](JobRecord& j) { j.Added = 1700000000000; }},
      {"Secs", [](JobRecord& j) { j.Secs = 61; }},
      {"Reduced", [](JobRecord& j) { j.Reduced = true; }},
      {"FirstFrameOnly", [](JobRecord& j) { j.FirstFrameOnly = true; }},
      {"MissingFontPages", [](JobRecord& j) { j.MissingFontPages = {3}; }},
  };
  for (const auto& c : changes) {
    // A new cache and App for each row, so that one field alone differs between the two polls.
    StateCache cache;
    App app("/nonexistent/zimbrel-state-cache", "t");
    JobRecord record;
    record.ID = "a1";
    record.Name = "doc.pdf";
    record.Kind = JobKind::pdf;
    record.Status = JobStatus::running;
    record.Outputs = {Output::pdf, Output::docx};
    auto job = std::make_shared<Job>(record);
    {
      MutexLock lock(app.mu);
      app.jobs = {job};
    }
    // This first poll fills the cache; without it the second one would have nothing stale to give.
    ASSERT_EQ(cached(cache, app), encoded(record));
    const std::string before = encoded(record);
    c.apply(record);
    // Guards the row itself: if the change did not alter the text, the last check would pass even
    // with the old record.
    ASSERT_NE(encoded(record), before) << c.field << " must show in the record";
    // The Job object stays the same, so the cache cannot notice the change by its address.
    assign(app, *job, record);
    EXPECT_EQ(cached(cache, app), encoded(record)) << c.field;
  }
}

TEST(StateCache, RecordLeavesOutTheStoredUploadAndTheCancelFunction) {
  StateCache cache;
  App app("/nonexistent/zimbrel-state-cache", "t");
  JobRecord record;
  record.ID = "a1";
  record.Src = "/donnees/televersements/a1.pdf";
  auto job = std::make_shared<Job>(record);
  // Held to the end of the test, which is why appendJobsLocked is called directly and not through
  // cached(), which locks app.mu itself.
  MutexLock lock(app.mu);
  app.jobs = {job};
  app.state(*job).cancel = [] {};
  std::string out;
  cache.appendJobsLocked(out, app);
  EXPECT_EQ(out, encoded(record));
  EXPECT_EQ(out.find("televersements"), std::string::npos) << out;
  // Setting and clearing the function must both leave the text as it was.
  app.state(*job).cancel = nullptr;
  std::string again;
  cache.appendJobsLocked(again, app);
  EXPECT_EQ(again, out);
}

// The same pass that encodes the list finds the job whose run is in
// progress, wherever it stands, and none when no job runs.
TEST(StateCache, ReturnsTheJobWhoseRunIsInProgress) {
  App app("/nonexistent/zimbrel-state-cache", "t");
  MutexLock lock(app.mu);
  std::string all;
  for (const char* id : {"a1", "b2", "c3"}) {
    JobRecord record;
    record.ID = id;
    // The cache joins the records with commas and adds no brackets, so the expected text is built
    // likewise.
    if (!all.empty()) all += ",";
    all += encoded(record);
    app.jobs.push_back(std::make_shared<Job>(record));
  }
  StateCache cache;
  // -1 is the round in which no job runs; 0 to 2 then try the first, middle and last place with
  // the same cache.
  for (int running = -1; running < 3; ++running) {
    for (int i = 0; i < 3; ++i) {
      // Each round sets every job, so the function of the round before is cleared: with running at
      // 1 only "b2" has one.
      app.state(*app.jobs[i]).cancel = i == running ? std::function<void()>([] {}) : nullptr;
    }
    std::string out;
    const Job* found = cache.appendJobsLocked(out, app);
    EXPECT_EQ(found, running < 0 ? nullptr : app.jobs[running].get()) << "running " << running;
    EXPECT_EQ(out, all) << "running " << running;
  }
}

}  // namespace
}  // namespace zimbrel::web
