// The review endpoints: what reaches the review of a job, and what is
// refused before anything is read or written.
#include <gtest/gtest.h>

#include "common/scratch.h"
#include "web/http.h"

namespace zimbrel::web {
namespace {

using nlohmann::json;

// Calls the review handlers directly, without a server, on an App that lists one finished and one
// running job. The constructor replaces the three review functions with lambdas that give fixed
// answers and note each call in `asked`. A test reads the handler's JSON or error code, then
// compares `asked` to learn what got through and in which order.
struct ReviewEndpoints : ::testing::Test {
  ReviewEndpoints() : app(dir.path(), std::string(32, '0')) {
    add("0123456789ab", JobStatus::done);
    add("ba9876543210", JobStatus::running);
    app.review.document = [this](const std::shared_ptr<Job>& job) -> Result<std::string> {
      asked.push_back("document " + job->ID);
      return std::string(R"({"pages":[]})");
    };
    app.review.pageImage = [this](const std::shared_ptr<Job>& job, int64_t page) -> Result<std::string> {
      asked.push_back("page " + job->ID + " " + std::to_string(page));
      return std::string("\xFF\xD8\xFF");
    };
    app.review.rewrite = [this](const std::shared_ptr<Job>& job,
                                const std::vector<int64_t>& refused) -> Result<JobResults> {
      std::string list;
      // Each number brings its own leading blank, so an empty list leaves just "rewrite" and the
      // ID.
      for (int64_t n : refused) list += " " + std::to_string(n);
      asked.push_back("rewrite " + job->ID + list);
      JobResults written;
      written.outPDF = "a (OCR) (2).pdf";
      written.outDOCX = "a (OCR) (2).docx";
      written.outTXT = "a (OCR) (2).txt";
      return written;
    };
  }
  void add(const std::string& id, JobStatus status) {
    JobRecord r;
    r.ID = id;
    r.Name = "a.pdf";
    r.Status = status;
    MutexLock lock(app.mu);
    app.jobs.push_back(std::make_shared<Job>(r));
  }
  // Success gives "", which equals no error code, so an unexpected success fails the comparison.
  static std::string code(const Answer& a) { return a.ok() ? "" : std::string(errorCodeName(a.error().code())); }

  // Declared before app, whose construction needs its path.
  testing::ScratchDir dir;
  App app;
  std::vector<std::string> asked;
};

TEST_F(ReviewEndpoints, AFinishedJobIsReviewedPageByPageAndWrittenAgain) {
  EXPECT_EQ(handleReview(app, {{"id", "0123456789ab"}}).value(), R"({"pages":[]})");
  EXPECT_EQ(handleReviewPage(app, {{"id", "0123456789ab"}, {"page", 3}}).value(),
            R"({"page":3,"image":"data:image/jpeg;base64,/9j/"})");
  // 0 is a valid number to refuse, and the list arrives in the order sent, not sorted.
  EXPECT_EQ(handleReviewSave(app, {{"id", "0123456789ab"}, {"refused", {4, 0}}}).value(),
            R"({"outPdf":"a (OCR) (2).pdf","outTxt":"a (OCR) (2).txt","outDocx":"a (OCR) (2).docx"})");
  // A request without "refused" is accepted and reaches the rewrite with an empty list.
  EXPECT_EQ(handleReviewSave(app, {{"id", "0123456789ab"}}).value().substr(0, 9), R"({"outPdf")");
  EXPECT_EQ(asked, (std::vector<std::string>{"document 0123456789ab", "page 0123456789ab 3",
                                             "rewrite 0123456789ab 4 0", "rewrite 0123456789ab"}));
}

TEST_F(ReviewEndpoints, BadIdsPagesAndNumbersAreRefusedBeforeTheReviewIsAsked) {
  // The rows with a good ID show that a page must be a whole number of at least 1, and that 2 to
  // the 40th is too large although the review function takes an int64_t.
  const struct {
    json request;
    const char* code;
  } pages[] = {
      {{{"id", "0123456789ab"}}, "E_NOT_FOUND"},
      {{{"id", "0123456789ab"}, {"page", 0}}, "E_NOT_FOUND"},
      {{{"id", "0123456789ab"}, {"page", -1}}, "E_NOT_FOUND"},
      {{{"id", "0123456789ab"}, {"page", 1.5}}, "E_NOT_FOUND"},
      {{{"id", "0123456789ab"}, {"page", "1"}}, "E_NOT_FOUND"},
      {{{"id", "0123456789ab"}, {"page", 1ll << 40}}, "E_NOT_FOUND"},
      {{{"id", "../0123456789ab"}, {"page", 1}}, "E_NOT_FOUND"},
      {{{"id", ""}, {"page", 1}}, "E_NOT_FOUND"},
      {{{"page", 1}}, "E_NOT_FOUND"},
      {{{"id", "ba9876543210"}, {"page", 1}}, "E_GONE"},  // still running: nothing kept yet
  };
  for (const auto& c : pages) EXPECT_EQ(code(handleReviewPage(app, c.request)), c.code) << c.request.dump();
  // One bad element, or a "refused" that is no array, turns down the whole save.
  const json saves[] = {
      {{"id", "0123456789ab"}, {"refused", 1}},
      {{"id", "0123456789ab"}, {"refused", {-1}}},
      {{"id", "0123456789ab"}, {"refused", {"1"}}},
      {{"id", "0123456789ab"}, {"refused", {0.5}}},
      {{"id", "nope"}, {"refused", json::array()}},
  };
  for (const json& r : saves) EXPECT_EQ(code(handleReviewSave(app, r)), "E_NOT_FOUND") << r.dump();
  // The ID is known but the job is not done, hence a code other than that of an unknown ID.
  EXPECT_EQ(code(handleReviewSave(app, {{"id", "ba9876543210"}})), "E_GONE");
  EXPECT_EQ(code(handleReview(app, {{"id", "0123456789ab/.."}})), "E_NOT_FOUND");
  EXPECT_EQ(code(handleReview(app, {{"id", "ba9876543210"}})), "E_GONE");
  // The error codes alone would not show this: a handler could call the review first and refuse
  // afterwards.
  EXPECT_TRUE(asked.empty()) << ::testing::PrintToString(asked);
}

}  // namespace
}  // namespace zimbrel::web
