// The review of a finished run: what it keeps, what it shows, and the
// outputs written again with the user's choices.
#include "pipeline/review.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_tools.h"
#include "pipeline/assemble.h"
#include "pipeline/page_layout.h"
#include "pipeline/text_layer.h"

namespace zimbrel::pipeline {
namespace {

using namespace testing;
using arabic_digits::ReviewChange;

// A page of 200 x 100 pixels with one line: "المبلغ", then two numbers the
// digit review read again.
constexpr const char* kTable =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
    "1\t1\t0\t0\t0\t0\t0\t0\t200\t100\t-1\t\n"
    "4\t1\t1\t1\t1\t0\t10\t20\t180\t20\t-1\t\n"
    "5\t1\t1\t1\t1\t1\t140\t20\t50\t20\t95\tالمبلغ\n"
    "5\t1\t1\t1\t1\t2\t80\t20\t40\t20\t60\t128\n"
    "5\t1\t1\t1\t1\t3\t10\t20\t30\t20\t60\t45/\n";

// A finished one-page run of an Arabic PDF, its outputs written and its
// results kept as a run keeps them.
struct ReviewedRun {
  ReviewedRun() : job(f.job("facture.pdf", "pdf", "ara")), run(*f.app, job, {}, tools.runner(), 1) {
    run.jobDir = f.workDir(*job);
    fs::create_directories(run.jobDir);
    fs::create_directories(f.outDir);
    run.reviewed[0] = 1;
    run.changes[0] = {{"128", "١٢٨", 1}, {"45", "٤٥", 2}};
    run.tables[0] = kTable;
    run.blocks[0] = pageBlocks(kTable, run.changes[0], "المبلغ ١٢٨ ٤٥/");
    run.texts[0] = blocksText(run.blocks[0]);
    run.pages[0].kind = pdf::PageSpec::Kind::overlay;
    run.pages[0].layer = layerFromTable(kTable, run.changes[0]);
    EXPECT_FALSE(run.blocks[0].empty());
    EXPECT_TRUE(assembleResults(*f.app, job, run, f.outDir).ok());
    writeBytes(run.jobDir + "/p00001.tsv", kTable);  // as Tesseract leaves it
    EXPECT_TRUE(keepForReview(run).ok());
  }
  Result<JobResults> rewrite(const std::vector<int64_t>& refused) {
    return rewriteOutputs(*f.app, job, refused, tools.runner());
  }
  PipelineFixture f;
  FakeTools tools;
  std::shared_ptr<Job> job;
  PageRun run;
};

TEST(Review, ShowsEachProposalWithItsBoxInFractionsOfThePage) {
  ReviewedRun r;
  // The record is all the run keeps of its work.
  EXPECT_TRUE(fs::exists(r.run.jobDir + "/" + kReviewRecord));
  EXPECT_FALSE(fs::exists(r.run.jobDir + "/p00001.tsv"));
  Result<std::string> doc = reviewDocument(*r.f.app, *r.job);
  ASSERT_TRUE(doc.ok()) << doc.error().describe();
  const nlohmann::json j = nlohmann::json::parse(doc.value());
  ASSERT_EQ(j["pages"].size(), 1u);
  EXPECT_EQ(j["pages"][0]["text"], r.run.texts[0]);
  EXPECT_EQ(j["pages"][0]["proposals"],
            nlohmann::json::parse(R"([{"n":0,"old":"128","new":"١٢٨","box":[0.4,0.2,0.6,0.4]},)"
                                  R"( {"n":1,"old":"45","new":"٤٥","box":[0.05,0.2,0.2,0.4]}])"));
}

TEST(Review, WritesNewOutputsWithTheRefusedProposalPutBackAndLeavesTheFirstOnes) {
  ReviewedRun r;
  const std::string firstTxt = readBytes(r.f.outDir + "/facture (OCR).txt");
  const std::string firstDocx = readBytes(r.f.outDir + "/facture (OCR).docx");
  ASSERT_NE(firstTxt.find("Lectures proposées"), std::string::npos);
  Result<JobResults> w = r.rewrite({1});
  ASSERT_TRUE(w.ok()) << w.error().describe();
  EXPECT_EQ(w.value().outTXT, r.f.outDir + "/facture (OCR) (2).txt");
  EXPECT_EQ(w.value().outDOCX, r.f.outDir + "/facture (OCR) (2).docx");
  EXPECT_EQ(w.value().outPDF, r.f.outDir + "/facture (OCR) (2).pdf");
  EXPECT_EQ(readBytes(w.value().outTXT), "\xEF\xBB\xBF" "المبلغ ١٢٨ 45/\r\n");
  EXPECT_EQ(readBytes(r.f.outDir + "/facture (OCR).txt"), firstTxt);
  EXPECT_EQ(readBytes(r.f.outDir + "/facture (OCR).docx"), firstDocx);

  // Accepting every proposal gives the first page text, without the list.
  Result<JobResults> all = r.rewrite({});
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value().outTXT, r.f.outDir + "/facture (OCR) (3).txt");
  EXPECT_EQ(readBytes(all.value().outTXT), "\xEF\xBB\xBF" "المبلغ ١٢٨ ٤٥/\r\n");
  // Refusing both gives the engine's reading.
  Result<JobResults> none = r.rewrite({0, 1});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(readBytes(none.value().outTXT), "\xEF\xBB\xBF" "المبلغ 128 45/\r\n");
}

TEST(Review, RefusesNumbersThatAreNoProposalOrPage) {
  ReviewedRun r;
  for (const std::vector<int64_t>& bad : {std::vector<int64_t>{2}, std::vector<int64_t>{-1}, std::vector<int64_t>{0, 7}}) {
    Result<JobResults> w = r.rewrite(bad);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().code(), ErrorCode::kNotFound);
  }
  EXPECT_FALSE(fs::exists(r.f.outDir + "/facture (OCR) (2).txt"));
  for (int64_t page : {0, 2, -5}) {
    Result<std::string> image = reviewPageImage(*r.f.app, r.job, page, r.tools.runner());
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().code(), ErrorCode::kNotFound) << page;
  }
  EXPECT_EQ(r.tools.count("pdftoppm"), 0);
}

TEST(Review, RendersAPageOnceAtScreenResolution) {
  ReviewedRun r;
  Result<std::string> first = reviewPageImage(*r.f.app, r.job, 1, r.tools.runner());
  ASSERT_TRUE(first.ok()) << first.error().describe();
  Result<std::string> again = reviewPageImage(*r.f.app, r.job, 1, r.tools.runner());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), first.value());
  ASSERT_EQ(r.tools.count("pdftoppm"), 1);
  const std::vector<std::string> args = r.tools.calls()[0].args;
  EXPECT_EQ(args, engine::pdftoppmArgs(1, kViewDpi, r.job->Src, r.run.jobDir + "/vue-1"));
}

TEST(Review, ServesADrawnPageWithoutReadingTheRecordAgain) {
  ReviewedRun r;
  Result<std::string> first = reviewPageImage(*r.f.app, r.job, 1, r.tools.runner());
  ASSERT_TRUE(first.ok()) << first.error().describe();
  // A record that no longer parses shows the drawn page was not read from it.
  writeBytes(r.run.jobDir + "/" + kReviewRecord, "{");
  Result<std::string> again = reviewPageImage(*r.f.app, r.job, 1, r.tools.runner());
  ASSERT_TRUE(again.ok()) << again.error().describe();
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(r.tools.count("pdftoppm"), 1);
  // A page never drawn still needs the record.
  EXPECT_EQ(reviewPageImage(*r.f.app, r.job, 2, r.tools.runner()).error().code(), ErrorCode::kGone);
  // Without the record, the drawn page goes with the review.
  fs::remove(r.run.jobDir + "/" + kReviewRecord);
  EXPECT_EQ(reviewPageImage(*r.f.app, r.job, 1, r.tools.runner()).error().code(), ErrorCode::kGone);
}

TEST(Review, WithoutItsRecordTheJobHasNoReview) {
  ReviewedRun r;
  fs::remove_all(r.run.jobDir);
  for (ErrorCode code : {reviewDocument(*r.f.app, *r.job).error().code(), r.rewrite({}).error().code(),
                         reviewPageImage(*r.f.app, r.job, 1, r.tools.runner()).error().code()}) {
    EXPECT_EQ(code, ErrorCode::kGone);
  }
  // A damaged record is no crash either.
  fs::create_directories(r.run.jobDir);
  writeBytes(r.run.jobDir + "/" + kReviewRecord, R"({"pages":[{"text":1}]})");
  EXPECT_EQ(reviewDocument(*r.f.app, *r.job).error().code(), ErrorCode::kGone);
  EXPECT_EQ(r.rewrite({}).error().code(), ErrorCode::kGone);
}

}  // namespace
}  // namespace zimbrel::pipeline
