// Job processing and page OCR behind the runner seam: which programs run for
// which page, what the job records, and what is left on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "engine/commands.h"
#include "fake_tools.h"
#include "pipeline/memory_budget.h"
#include "pipeline/orientation.h"
#include "pipeline/page.h"
#include "pipeline/page_limits.h"
#include "pipeline/pipeline.h"

namespace zimbrel::pipeline {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using zimbrel::testing::buildPdf;

// The job's stored PDF as pages of the sizes the fake pdfinfo reports: a
// stored document that differs from what Poppler says would be rebuilt.
void storePagesOf(const Job& job, const std::vector<std::pair<int, int>>& sizes) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (auto [w, h] : sizes) {
    kids += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                      "] >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(sizes.size()) + " >>";
  writeBytes(job.Src, buildPdf(objects, "/Root 1 0 R"));
}

Error runJob(PipelineFixture& f, FakeTools& tools, const std::shared_ptr<Job>& job, int tasks = 2,
             std::stop_token stop = {}) {
  return process(*f.app, stop, job, tools.runner(), tasks);
}

// The pages whose results a run left in the work folder `dir`.
std::vector<int> savedPages(const std::string& dir) {
  std::vector<int> pages;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".page") pages.push_back(pageOfWork(e.path().stem().string()));
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// A run of `job` that is cancelled as the recognition of page `at` starts:
// the pages before it are read.
Error cancelledAt(PipelineFixture& f, FakeTools& tools, const std::shared_ptr<Job>& job, int at) {
  std::stop_source cancel;
  tools.before = [&](const Call& c, std::stop_token) {
    if (c.program == "tesseract" && pageOfWork(c.args[1]) == at) cancel.request_stop();
  };
  Error e = runJob(f, tools, job, 1, cancel.get_token());
  tools.before = nullptr;
  return e;
}

// The pages Tesseract recognised, in the order of the runs.
std::vector<int> recognised(FakeTools& tools) {
  std::vector<int> pages;
  for (const Call& c : tools.calls()) {
    if (c.program == "tesseract") pages.push_back(pageOfWork(c.args[1]));
  }
  return pages;
}

// The text file of pages that read `texts` (one line each).
std::string textFile(const std::vector<std::string>& texts) {
  std::string out = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "\r\n\f\r\n" : "") + texts[i] + "\r\n";
  return out;
}

// A new run of the job, as the worker starts it.
void restart(PipelineFixture& f, const std::shared_ptr<Job>& job) {
  MutexLock lock(f.app->mu);
  f.app->state(*job).Done = 0;
  f.app->state(*job).Kept = 0;
  f.app->state(*job).TurnedPages.clear();
}

// A run cancelled after three pages of six leaves them in the work folder;
// the next run of the same job takes them and recognises only the other
// three, and the outputs hold all six pages in order.
TEST(Resume, TheNextRunGoesOnFromThePagesAlreadyRead) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 6\n";
  tools.ocrText[2] = "\xD8\xB5 invalid \xFF byte kept\n";
  auto job = f.job("long.pdf", "pdf", "fra", 6);
  EXPECT_EQ(cancelledAt(f, tools, job, 4).code(), ErrorCode::kCancelled);
  EXPECT_EQ(savedPages(f.workDir(*job)), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(f.outputs().empty());

  restart(f, job);
  FakeTools again;
  again.pdfinfoOutput = tools.pdfinfoOutput;
  again.ocrText = tools.ocrText;
  ASSERT_TRUE(runJob(f, again, job, 1).ok());
  EXPECT_EQ(recognised(again), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(f.app->state(*job).Done, 6);
  EXPECT_EQ(f.app->state(*job).Resumed, 3);
  EXPECT_EQ(f.app->state(*job).Restarted, "");
  EXPECT_EQ(readBytes(f.app->state(*job).OutTXT),
            textFile({"page 1", "\xD8\xB5 invalid \xFF byte kept", "page 3", "page 4", "page 5", "page 6"}));
  EXPECT_EQ(pdfText(f.app->state(*job).OutPDF).substr(0, 8), "page 1\n\n");
  // The finished run's folder keeps what its review reads, no saved page.
  EXPECT_TRUE(savedPages(f.workDir(*job)).empty());
  EXPECT_FALSE(fs::exists(f.workDir(*job) + "/reprise"));
  EXPECT_TRUE(fs::exists(f.workDir(*job) + "/revue.json"));
}

// The pages of a cancelled run are taken only when the next run reads the
// same document with the same languages and settings; otherwise the job
// starts over and says why. A saved page that does not read is read again.
TEST(Resume, AnotherBasisStartsOverAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(PipelineFixture&, const Job&)> change;
    std::vector<int> recognised;
    const char* restarted;
  } cases[] = {
      {"the same", [](PipelineFixture&, const Job&) {}, {3, 4}, ""},
      {"a damaged page",
       [](PipelineFixture& f, const Job& job) { writeBytes(f.workDir(job) + "/p00001.page", "\xA1garbage"); },
       {1, 3, 4},
       ""},
      {"another document",
       [](PipelineFixture&, const Job& job) { writeBytes(job.Src, readBytes(job.Src) + "\n% changed\n"); },
       {1, 2, 3, 4},
       "document"},
      {"another setting",
       [](PipelineFixture& f, const Job&) {
         MutexLock lock(f.app->mu);
         f.app->settings.KeepText = !f.app->settings.KeepText;
       },
       {1, 2, 3, 4},
       "settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineFixture f;
    FakeTools tools;
    tools.pdfinfoOutput = "Pages: 4\n";
    auto job = f.job("four.pdf", "pdf", "fra", 4);
    ASSERT_EQ(cancelledAt(f, tools, job, 3).code(), ErrorCode::kCancelled);
    c.change(f, *job);
    restart(f, job);
    FakeTools again;
    again.pdfinfoOutput = tools.pdfinfoOutput;
    ASSERT_TRUE(runJob(f, again, job, 1).ok());
    EXPECT_EQ(recognised(again), c.recognised);
    EXPECT_EQ(f.app->state(*job).Done, 4);
    EXPECT_EQ(f.app->state(*job).Resumed, 4 - static_cast<int64_t>(c.recognised.size()));
    EXPECT_EQ(f.app->state(*job).Restarted, c.restarted);
    EXPECT_EQ(readBytes(f.app->state(*job).OutTXT), textFile({"page 1", "page 2", "page 3", "page 4"}));
  }
}

// An image job whose stored image Tesseract cannot read (cut short, a
// compressed BMP, a PDF named .png) fails as an image that does not decode,
// named by its file; any other failure of the tool stays what it is.
TEST(Process, AnImageTesseractCannotReadIsTheImagesFault) {
  struct Case {
    const char* kind;
    std::string output;
    ErrorCode code;
  } cases[] = {
      {"image", "Error in pixReadStream: Pdf reading is not supported\nError in pixRead: pix not read\nError during processing.\n",
       ErrorCode::kImage},
      {"image", "Failed loading language 'fra'\nCould not initialize tesseract.\n", ErrorCode::kTool},
      {"pdf", "Error in pixRead: pix not read\nError during processing.\n", ErrorCode::kTool},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    PipelineFixture f;
    FakeTools tools;
    tools.ocrFails = {1};
    tools.ocrFailure = c.output;
    auto job = f.job("scan été.png", c.kind);
    Error e = runJob(f, tools, job);
    EXPECT_EQ(e.code(), c.code) << e.describe();
    if (c.code == ErrorCode::kImage) {
      EXPECT_EQ(e.detail(), "scan été.png : the image does not decode");
    }
  }
}

TEST(PageTaskCount, FollowsProcessorsPagesSettingAndMemory) {
  constexpr uint64_t kGiB = 1ull << 30;
  const uint64_t forThree = kSystemReserve + 3 * kTaskMemory + kTaskMemory / 2;
  struct Case {
    int processors;
    uint64_t memory;  // 0: the system does not tell
    int64_t pages;
    int64_t setting;  // 0: auto
    int tasks;
  } cases[] = {
      {1, 16 * kGiB, 40, 0, 1},        // one processor: one task, as always
      {2, 16 * kGiB, 40, 0, 1},        // one processor left free
      {4, 16 * kGiB, 40, 0, 3},        //
      {15, 16 * kGiB, 40, 0, 14},      // no cap of four any more
      {15, 16 * kGiB, 5, 0, 5},        // never more tasks than pages
      {15, 16 * kGiB, 1, 0, 1},        //
      {15, forThree, 40, 0, 3},        // memory for three Tesseract runs
      {15, kSystemReserve, 40, 0, 1},  // nothing to spare still runs one
      {15, kSystemReserve / 2, 40, 0, 1},
      {15, 0, 40, 0, 14},         // memory unknown: processors decide
      {15, 16 * kGiB, 40, 2, 2},  // the setting replaces the processor rule
      {4, 16 * kGiB, 40, 8, 8},   // also above it: the user asked for it
      {15, 16 * kGiB, 3, 8, 3},   // but never beyond the pages
      {15, forThree, 40, 8, 3},   // nor beyond the memory
      {0, 0, 40, 0, 1},           //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pageTaskCount(Machine{c.processors, c.memory}, c.pages, c.setting), c.tasks)
        << c.processors << " processors, " << c.memory << " bytes, " << c.pages << " pages, setting " << c.setting;
  }
}

// Holds the first renders until `wanted` of them run at once (or a generous
// deadline passes) and notes the most seen at once and the threads that ran
// them.
struct Overlap {
  explicit Overlap(int want) : wanted(want) {}
  void enter() {
    std::unique_lock<std::mutex> lock(mu);
    threads.insert(std::this_thread::get_id());
    peak = std::max(peak, ++inFlight);
    cv.notify_all();
    cv.wait_for(lock, 10s, [&] { return inFlight >= wanted || released; });
    released = true;
    cv.notify_all();
    --inFlight;
  }
  int wanted;
  std::mutex mu;
  std::condition_variable cv;
  int inFlight = 0;
  int peak = 0;
  bool released = false;
  std::set<std::thread::id> threads;
};

TEST(Process, FivePagesOnFifteenProcessorsRunAtOnce) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 5\n";
  Overlap overlap(5);
  tools.before = [&](const Call& c, std::stop_token) {
    if (c.program == "pdftoppm") overlap.enter();
  };
  auto job = f.job("scan.pdf", "pdf", "fra", 5);
  ASSERT_TRUE(process(*f.app, {}, job, tools.runner(), Machine{15, 16ull << 30}).ok());
  EXPECT_EQ(overlap.peak, 5);
  EXPECT_EQ(f.app->state(*job).Done, 5);
  EXPECT_EQ(pdfText(f.app->state(*job).OutPDF), "page 1\n\n\fpage 2\n\n\fpage 3\n\n\fpage 4\n\n\fpage 5\n\n\f");
}

TEST(Process, PageTaskSettingIsHonoured) {
  PipelineFixture f;
  f.app->settings.PageTasks = 2;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 6\n";
  Overlap overlap(2);
  tools.before = [&](const Call& c, std::stop_token) {
    if (c.program == "pdftoppm") overlap.enter();
  };
  auto job = f.job("scan.pdf", "pdf");
  ASSERT_TRUE(process(*f.app, {}, job, tools.runner(), Machine{15, 16ull << 30}).ok());
  EXPECT_EQ(overlap.peak, 2);
  // Pages 3 to 6 arrive while the first two tasks still recognise theirs:
  // any third task would have taken one.
  EXPECT_EQ(overlap.threads.size(), 2u);
  EXPECT_EQ(f.app->state(*job).Done, 6);
}

TEST(MemoryBudget, RunsStartOnlyWhileTheirCeilingsFit) {
  MemoryBudget budget(100);
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_EQ(budget.reserve(60, {}), 60u);
  EXPECT_EQ(budget.reserve(60, stopped.get_token()), 0u);   // does not fit: not reserved
  EXPECT_EQ(budget.reserve(40, stopped.get_token()), 40u);  // fits: reserved at once
  budget.release(40);
  // A waiting run starts once the first one gives its share back.
  std::atomic<uint64_t> got{0};
  std::jthread waiting([&] { got = budget.reserve(60, {}); });
  budget.release(60);
  waiting.join();
  EXPECT_EQ(got, 60u);
  budget.release(60);
  // A ceiling larger than the whole budget waits until nothing else runs.
  EXPECT_EQ(budget.reserve(500, {}), 100u);
  budget.release(100);
  MemoryBudget unbounded(0);
  EXPECT_EQ(unbounded.reserve(uint64_t{1} << 40, {}), 0u);
}

TEST(Ceilings, SizedFromThePageAndItsQuality) {
  using std::chrono::minutes;
  EXPECT_EQ(pageTimeLimit(200), minutes(10));
  EXPECT_EQ(pageTimeLimit(300), minutes(15));
  EXPECT_EQ(pageTimeLimit(400), minutes(20));
  EXPECT_EQ(pageTimeLimit(0), minutes(10));
  EXPECT_EQ(tesseractMemory(0), kTesseractMemory);  // unknown size: the full ceiling
  const uint64_t a4 = tesseractMemory(2480 * 3508);
  EXPECT_GT(a4, uint64_t{512} << 20);
  EXPECT_LT(a4, uint64_t{1} << 30);
  EXPECT_LT(tesseractMemory(int64_t{50'000'000}), kTesseractMemory);
  EXPECT_EQ(tesseractMemory(int64_t{100'000'000}), kTesseractMemory);
  EXPECT_EQ(memoryBudget(Machine{4, 0}), 0u);
  EXPECT_EQ(memoryBudget(Machine{4, kSystemReserve + 1000}), 1000u);
  EXPECT_EQ(memoryBudget(Machine{4, kSystemReserve / 2}), 1u);
}

TEST(Process, EveryToolRunOfAPageHasItsCeilings) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 2\n";
  tools.existingText[1] = std::string(100, 'x');
  tools.ocrConfidence[2] = 30;
  tools.osdAngle = 90;
  auto job = f.job("scan.pdf", "pdf", "fra", 2);
  job->Rotate = true;
  ASSERT_TRUE(runJob(f, tools, job).ok());
  ASSERT_EQ(f.app->state(*job).Kept, 1);
  int bounded = 0;
  for (const Call& c : tools.calls()) {
    if (c.program == "pdfinfo" || c.program == "pdfunite") continue;
    ++bounded;
    EXPECT_GT(c.options.memoryLimit, 0u) << c.program;
    EXPECT_LE(c.options.memoryLimit, kTesseractMemory) << c.program;
    EXPECT_GT(c.options.timeLimit.count(), 0) << c.program;
    EXPECT_LE(c.options.timeLimit, pageTimeLimit(job->DPI)) << c.program;
    if (c.program == "pdftoppm") {
      EXPECT_EQ(c.options.memoryLimit, kRenderMemory);
    }
  }
  // The texts of both pages in one run; the second page, without text of its
  // own: rendered, recognised, its orientation read, recognised again turned.
  EXPECT_EQ(bounded, 5);
}

TEST(PageDpis, APageLargerThanThePixelCapIsRenderedCoarser) {
  const std::string info =
      "Pages:          4\n"
      "Page    1 size: 612 x 792 pts (letter)\n"
      "Page    1 rot:  0\n"
      "Page    2 size: 3600 x 3600 pts\n"             // 50 x 50 inches: 400 megapixels at 400 DPI
      "Page    4 size: 2383.94 x 3370.39 pts (A0)\n"  // 62 megapixels at 200 DPI
      "Page    5 size: 14400 x 144 pts\n"             // 200 x 2 inches: 40,000 pixels long at 200 DPI
      "Page    9 size: 3600 x 3600 pts\n"             // not a page of the job
      "Page    3 size: huge\n";
  EXPECT_EQ(pageDpis(info, 5, 400), (std::vector<int>{400, 141, 400, 179, 163}));
  EXPECT_EQ(pageDpis(info, 5, 200), (std::vector<int>{200, 141, 200, 179, 163}));
  EXPECT_EQ(pageDpis("", 2, 300), (std::vector<int>{300, 300}));
}

TEST(CropAreas, TheCropBoxWithinTheMediaBoxAsThePageIsTurned) {
  struct Case {
    const char* media;
    const char* crop;
    int rotate;
    std::optional<engine::PageArea> area;
  };
  const Case cases[] = {
      {"0.00 0.00 612.00 792.00", "0.00 400.00 612.00 792.00", 0, engine::PageArea{0, 0, 612, 392}},
      {"0.00 0.00 612.00 792.00", "0.00 400.00 612.00 792.00", 90, engine::PageArea{400, 0, 392, 612}},
      {"0.00 0.00 612.00 792.00", "0.00 400.00 612.00 792.00", 180, engine::PageArea{0, 400, 612, 392}},
      {"0.00 0.00 612.00 792.00", "0.00 400.00 612.00 792.00", 270, engine::PageArea{0, 0, 392, 612}},
      {"0.00 0.00 612.00 792.00", "0.00 400.00 612.00 792.00", 450, engine::PageArea{400, 0, 392, 612}},
      {"0.00 0.00 612.00 792.00", "250.00 0.00 612.00 500.00", 270, engine::PageArea{292, 0, 500, 362}},
      // Measured from the media box's corner, widened to whole points.
      {"-50.00 -100.00 612.00 792.00", "10.40 100.50 300.60 700.25", 0, engine::PageArea{60, 91, 291, 601}},
      {"0.00 0.00 612.00 792.00", "0.00 0.00 612.00 792.00", 90, std::nullopt},
      {"0.00 0.00 612.00 792.00", "0.00 0.00 612.00 792.001", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string info = std::string("Pages:           2\nPage    1 size:  1 x 1 pts\nPage    1 rot:   ") +
                             std::to_string(c.rotate) + "\nPage    1 MediaBox:    " + c.media +
                             "\nPage    1 CropBox:     " + c.crop + "\nPage    1 BleedBox:    " + c.media + "\n";
    std::vector<std::optional<engine::PageArea>> areas = cropAreas(info, 2);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0], c.area) << info;
    EXPECT_FALSE(areas[1]) << "a page without boxes";
  }
  // Without the media box, or with a box of no area, nothing is known.
  EXPECT_FALSE(cropAreas("Page    1 CropBox:  0 400 612 792\n", 1)[0]);
  EXPECT_FALSE(cropAreas("Page    1 MediaBox:  0 0 612 792\nPage    1 CropBox:  0 400 612 400\n", 1)[0]);
  EXPECT_TRUE(cropAreas("", 0).empty());
  // Beyond what pdftotext's area takes, the page is read whole.
  EXPECT_FALSE(cropAreas("Page    1 MediaBox:  0 0 1e300 1e300\nPage    1 CropBox:  0 400 612 1e300\n", 1)[0]);
  EXPECT_FALSE(cropAreas("Page    1 MediaBox:  0 0 612 inf\nPage    1 CropBox:  0 400 612 792\n", 1)[0]);
}

// A cropped page reads its text alone, limited to its crop box; the chunk's
// run still reads the others.
TEST(Process, ACroppedPageIsReadWithinItsCropBoxAndNotFromItsChunk) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput =
      "Pages: 3\n"
      "Page    2 rot:   0\n"
      "Page    2 MediaBox:      0.00     0.00   612.00   792.00\n"
      "Page    2 CropBox:       0.00   400.00   612.00   792.00\n"
      "Page    3 MediaBox:      0.00     0.00   612.00   792.00\n"
      "Page    3 CropBox:       0.00     0.00   612.00   792.00\n";
  const std::string shown = "what the crop box shows of the second page, long enough\n";
  for (int n = 1; n <= 3; ++n) tools.existingText[n] = "whole text of page " + std::to_string(n) + std::string(40, '.');
  tools.croppedText[2] = shown;
  auto job = f.job("cropped.pdf", "pdf", "fra", 3);
  ASSERT_TRUE(runJob(f, tools, job).ok());
  EXPECT_EQ(f.app->state(*job).Kept, 3);
  std::vector<std::vector<std::string>> runs;
  for (const Call& c : tools.calls()) {
    if (c.program == "pdftotext") runs.push_back(c.args);
  }
  std::sort(runs.begin(), runs.end());
  std::vector<std::vector<std::string>> want = {engine::pdftotextRangeArgs(1, 3, job->Src),
                                                engine::pdftotextAreaArgs(2, {0, 0, 612, 392}, job->Src)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(runs, want);
  std::string text = readBytes(f.app->dataDir + "/textes/" + job->ID + ".txt");
  EXPECT_NE(text.find("whole text of page 1"), std::string::npos) << text;
  EXPECT_NE(text.find(shown), std::string::npos) << text;
  EXPECT_EQ(text.find("whole text of page 2"), std::string::npos) << text;
  EXPECT_NE(text.find("whole text of page 3"), std::string::npos) << text;
}

TEST(Process, EachPageIsRenderedAndRecognisedAtItsOwnResolution) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 2\nPage    1 size: 612 x 792 pts\nPage    2 size: 3600 x 3600 pts\n";
  auto job = f.job("big.pdf", "pdf");
  storePagesOf(*job, {{612, 792}, {3600, 3600}});
  job->DPI = 400;
  ASSERT_TRUE(runJob(f, tools, job).ok());
  std::map<std::string, std::string> dpiOf;  // work name -> "-r" of pdftoppm, "--dpi" of Tesseract
  for (const Call& c : tools.calls()) {
    for (std::size_t i = 0; i + 1 < c.args.size(); ++i) {
      if ((c.program == "pdftoppm" && c.args[i] == "-r") || (c.program == "tesseract" && c.args[i] == "--dpi")) {
        dpiOf[c.program + " " +
              std::to_string(c.program == "pdftoppm" ? std::stoi(c.args[1]) : pageOfWork(c.args[1]))] = c.args[i + 1];
      }
    }
  }
  EXPECT_EQ(dpiOf, (std::map<std::string, std::string>{
                       {"pdftoppm 1", "400"}, {"pdftoppm 2", "141"}, {"tesseract 1", "400"}, {"tesseract 2", "141"}}));
}

// One pdfinfo run, to the last page there may be, gives the count and the
// sizes; when it fails the count is asked for alone and every page gets the
// job's DPI.
TEST(Process, OnePdfinfoRunGivesCountAndSizes) {
  for (bool sizesFail : {false, true}) {
    SCOPED_TRACE(sizesFail ? "sizes run fails" : "one run");
    PipelineFixture f;
    FakeTools tools;
    tools.pdfinfoOutput = "Pages: 2\nPage    1 size: 612 x 792 pts\nPage    2 size: 3600 x 3600 pts\n";
    tools.pdfinfoSizesFail = sizesFail;
    auto job = f.job("big.pdf", "pdf");
    storePagesOf(*job, {{612, 792}, {3600, 3600}});
    ASSERT_TRUE(runJob(f, tools, job).ok());
    EXPECT_EQ(f.app->state(*job).Pages, 2);
    std::vector<std::vector<std::string>> pdfinfo, pdftoppm;
    for (const Call& c : tools.calls()) {
      if (c.program == "pdfinfo") {
        pdfinfo.push_back(c.args);
        // The count asked for alone runs under a time ceiling too.
        EXPECT_GT(c.options.timeLimit.count(), 0) << c.args.size();
      }
      EXPECT_EQ(c.options.stallLimit, kToolStallLimit) << c.program;
      if (c.program == "pdftoppm") pdftoppm.push_back({c.args[1], c.args[5]});  // page, "-r"
    }
    std::vector<std::vector<std::string>> expected = {{"-f", "1", "-l", std::to_string(kMaxPages), "-box", job->Src}};
    if (sizesFail) expected.push_back({job->Src});
    EXPECT_EQ(pdfinfo, expected);
    std::sort(pdftoppm.begin(), pdftoppm.end());
    EXPECT_EQ(pdftoppm, (std::vector<std::vector<std::string>>{{"1", "300"}, {"2", sizesFail ? "300" : "141"}}));
  }
}

TEST(Process, NoInstalledLanguageIsELangAndTouchesNothing) {
  PipelineFixture f({"eng"});
  FakeTools tools;
  auto job = f.job("scan.pdf", "pdf", "fra+ara");
  Error e = runJob(f, tools, job);
  EXPECT_EQ(e.code(), ErrorCode::kLang);
  EXPECT_TRUE(tools.calls().empty());
  EXPECT_FALSE(fs::exists(f.workDir(*job)));
  EXPECT_FALSE(fs::exists(f.outDir));
}

TEST(Process, PageCountFromPdfinfo) {
  struct Case {
    const char* name;
    std::string output;
    bool fails;
    ErrorCode error;  // kNone for success
    int64_t pages;
  } cases[] = {
      {"plain", "Title: x\nPages:          3\nEncrypted: no\n", false, ErrorCode::kNone, 3},
      {"last line wins", "Pages: 2\nPages: 4\n", false, ErrorCode::kNone, 4},
      {"no line is one page", "Title: x\n", false, ErrorCode::kNone, 1},
      {"zero", "Pages: 0\n", false, ErrorCode::kPdf, 0},
      {"not a number", "Pages: many\n", false, ErrorCode::kPdf, 0},
      {"lower case does not count", "pages: 7\n", false, ErrorCode::kNone, 1},
      {"beyond the bound", "Pages: " + std::to_string(kMaxPages + 1) + "\n", false, ErrorCode::kPdf, 0},
      {"password", "Command Line Error: Incorrect password\n", true, ErrorCode::kPass, 0},
      {"encryption in capitals", "Syntax Error: ENCRYPTED stream\n", true, ErrorCode::kPass, 0},
      {"damaged", "Syntax Error: Couldn't find trailer dictionary\n", true, ErrorCode::kPdf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineFixture f;
    FakeTools tools;
    tools.pdfinfoOutput = c.output;
    tools.pdfinfoFails = c.fails;
    auto job = f.job("scan.pdf", "pdf");
    Error e = runJob(f, tools, job);
    EXPECT_EQ(e.code(), c.error);
    // A failed run is followed by one asking for the count alone.
    EXPECT_EQ(tools.count("pdfinfo"), c.fails ? 2 : 1);
    if (c.pages > 0) {
      EXPECT_EQ(f.app->state(*job).Pages, c.pages);
      EXPECT_EQ(f.app->state(*job).Done, c.pages);
      EXPECT_EQ(tools.count("pdftoppm"), c.pages);
    } else {
      EXPECT_EQ(tools.count("pdftoppm"), 0);
    }
    // A finished run keeps its page results for the review; any other leaves nothing.
    EXPECT_EQ(fs::exists(f.workDir(*job)), c.pages > 0);
    EXPECT_EQ(fs::exists(f.workDir(*job) + "/revue.json"), c.pages > 0);
  }
}

TEST(Process, ImageJobIsOnePageWithoutPdfinfoOrRendering) {
  PipelineFixture f;
  FakeTools tools;
  auto job = f.job("photo.png", "image");
  job->Rotate = true;
  ASSERT_TRUE(runJob(f, tools, job).ok());
  EXPECT_EQ(f.app->state(*job).Pages, 1);
  EXPECT_EQ(f.app->state(*job).Done, 1);
  std::vector<Call> calls = tools.calls();
  ASSERT_EQ(calls.size(), 1u);  // recognition only: no orientation run for a page that reads well
  EXPECT_EQ(calls[0].program, "tesseract");
  EXPECT_EQ(calls[0].args[0], job->Src);
  // Read as a PDF page is: the orientation is the orientation check's.
  auto psm = std::find(calls[0].args.begin(), calls[0].args.end(), "--psm");
  ASSERT_NE(psm, calls[0].args.end());
  EXPECT_EQ(*(psm + 1), "3");
  // The image has no resolution of its own: Tesseract and the page take the job's.
  auto dpi = std::find(calls[0].args.begin(), calls[0].args.end(), "--dpi");
  ASSERT_NE(dpi, calls[0].args.end());
  EXPECT_EQ(*(dpi + 1), "300");
  EXPECT_NE(pdfInfo(f.app->state(*job).OutPDF).find("Page size:       3.84 x 1.92 pts"), std::string::npos)
      << pdfInfo(f.app->state(*job).OutPDF);
}

// A JPEG stored turned, its EXIF orientation saying how to show it: it is
// read from an upright copy, and its page shows its own data turned the same
// way.
TEST(Process, JpegIsReadAndShownAsItsExifOrientationSays) {
  for (auto [orientation, turn] : {std::pair{6, 90}, std::pair{3, 180}, std::pair{1, 0}}) {
    SCOPED_TRACE(orientation);
    PipelineFixture f;
    FakeTools tools;
    auto job = f.job("photo.jpg", "image");
    const std::string jpeg = zimbrel::testing::exifJpeg("II", {{274, 3, orientation}});
    writeBytes(job->Src, jpeg);
    ASSERT_TRUE(runJob(f, tools, job).ok());
    std::vector<Call> calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], turn ? f.workDir(*job) + "/p00001e.png" : job->Src);
    const std::string info = pdfInfo(f.app->state(*job).OutPDF);
    EXPECT_NE(info.find("Page rot:        " + std::to_string(turn)), std::string::npos) << info;
    EXPECT_EQ(f.app->state(*job).TurnedPages, std::vector<int64_t>{});
  }
}

// A PDF of `pages` pages, each one JPEG of 16 x 8 pixels drawn over the
// whole page of 7.68 x 3.84 points: 150 dots an inch.
std::string scanPages(int pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const std::string page = std::to_string(3 + 3 * i), image = std::to_string(4 + 3 * i),
                      content = std::to_string(5 + 3 * i);
    kids += page + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 7.68 3.84] /Resources << /XObject << /Im0 " + image +
                      " 0 R >> >> /Contents " + content + " 0 R >>");
    objects.push_back(zimbrel::testing::streamObject(
        "/Type /XObject /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8"
        " /Filter /DCTDecode",
        tinyImage(IFF_JFIF_JPEG)));
    objects.push_back(zimbrel::testing::streamObject("", "q 7.68 0 0 3.84 0 0 cm /Im0 Do Q"));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return zimbrel::testing::buildPdf(objects, "/Root 1 0 R");
}

TEST(Process, APageOfOneImageIsReadAsStoredAndRenderedOnlyWhenThatFails) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 2\n";
  tools.ocrFailsOnce = {2};
  auto job = f.job("scan.pdf", "pdf", "fra", 2);
  writeBytes(job->Src, scanPages(2));
  ASSERT_TRUE(runJob(f, tools, job, 1).ok());
  EXPECT_EQ(f.app->state(*job).Done, 2);
  std::vector<std::string> recognised, rendered;
  for (const Call& c : tools.calls()) {
    if (c.program == "pdftoppm") rendered.push_back(c.args[1]);
    if (c.program != "tesseract") continue;
    auto dpi = std::find(c.args.begin(), c.args.end(), "--dpi");
    ASSERT_NE(dpi, c.args.end());
    recognised.push_back(fs::path(c.args[0]).filename().string() + " at " + *(dpi + 1));
  }
  // Page 1's image at its own resolution; page 2's too, then, as Tesseract
  // did not read it, its render at the job's.
  EXPECT_EQ(recognised, (std::vector<std::string>{"p00001.jpg at 150", "p00002.jpg at 150", "p00002.jpg at 300"}));
  EXPECT_EQ(rendered, std::vector<std::string>{"2"});
  EXPECT_EQ(pdfText(f.app->state(*job).OutPDF), "page 1\n\n\fpage 2\n\n\f");
}

TEST(Process, PagesRunInParallelAndMergeInPageOrder) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 7\n";
  auto job = f.job("scan.pdf", "pdf", "fra", 7);
  ASSERT_TRUE(runJob(f, tools, job, 3).ok());
  EXPECT_EQ(f.app->state(*job).Done, 7);
  EXPECT_EQ(f.app->state(*job).Kept, 0);
  EXPECT_EQ(pdfText(f.app->state(*job).OutPDF),
            "page 1\n\n\fpage 2\n\n\fpage 3\n\n\fpage 4\n\n\fpage 5\n\n\fpage 6\n\n\fpage 7\n\n\f");
  EXPECT_TRUE(fs::exists(f.workDir(*job) + "/revue.json"));
}

TEST(Process, LowestFailingPageGivesTheErrorAndNoOutput) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 6\n";
  tools.ocrFails = {5, 3};
  auto job = f.job("scan.pdf", "pdf");
  Error e = runJob(f, tools, job, 3);
  EXPECT_EQ(e.code(), ErrorCode::kTool);
  EXPECT_EQ(e.detail(), "tesseract : exit status 1 Error during processing of page 3");
  EXPECT_EQ(f.app->state(*job).Done, 4);
  EXPECT_TRUE(f.app->state(*job).OutPDF.empty());
  EXPECT_TRUE(f.outputs().empty());
  EXPECT_FALSE(fs::exists(f.workDir(*job)));
}

// A fault that throws inside one page's work fails that page, hence the
// job, with an error that says so; the other pages and the program go on.
TEST(Process, AnExceptionInAPageFailsTheJobNotTheProgram) {
  struct Case {
    const char* what;
    std::function<void()> raise;
    std::string error;
  };
  const Case cases[] = {
      {"runtime error", [] { throw std::runtime_error("bad table"); }, "page 3 : erreur interne (bad table)"},
      {"length error", [] { throw std::length_error("basic_string::_M_create"); },
       "page 3 : erreur interne (basic_string::_M_create)"},
      {"not a std::exception", [] { throw 42; }, "page 3 : erreur interne (exception inconnue)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipelineFixture f;
    FakeTools tools;
    tools.pdfinfoOutput = "Pages: 5\n";
    tools.before = [&](const Call& call, std::stop_token) {
      if (call.program == "tesseract" && pageOfWork(call.args[1]) == 3) c.raise();
    };
    auto job = f.job("scan.pdf", "pdf", "fra", 5);
    Error e = runJob(f, tools, job, 2);
    EXPECT_EQ(e.code(), ErrorCode::kOther);
    EXPECT_EQ(e.detail(), c.error);
    EXPECT_EQ(tools.count("tesseract"), 5) << "the other pages still ran";
    EXPECT_TRUE(f.outputs().empty());
    EXPECT_FALSE(fs::exists(f.workDir(*job)));
  }
}

TEST(Process, LeftoverWorkFolderIsEmptiedBeforeTheRun) {
  PipelineFixture f;
  FakeTools tools;
  auto job = f.job("scan.pdf", "pdf");
  writeBytes(f.workDir(*job) + "/p00001.txt", "stale text of an interrupted run");
  bool sawStale = true;
  tools.before = [&](const Call& c, std::stop_token) {
    if (c.program == "pdftoppm") sawStale = fs::exists(f.workDir(*job) + "/p00001.txt");
  };
  ASSERT_TRUE(runJob(f, tools, job).ok());
  EXPECT_FALSE(sawStale);
  EXPECT_EQ(readBytes(f.app->dataDir + "/textes/" + job->ID + ".txt"), "page 1\n");
}

TEST(Process, CancellationStopsFeedingAndRunsNothingAfterIt) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 50\n";
  std::stop_source cancel;
  std::atomic<int> renders{0};
  tools.before = [&](const Call& c, std::stop_token stop) {
    if (c.program != "pdftoppm") return;
    ++renders;
    // A program that runs until it is killed.
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, stop, 10s, [] { return false; });
  };
  std::jthread canceller([&] {
    while (renders < 2) std::this_thread::sleep_for(1ms);
    cancel.request_stop();
  });
  auto job = f.job("scan.pdf", "pdf");
  auto t0 = std::chrono::steady_clock::now();
  Error e = runJob(f, tools, job, 2, cancel.get_token());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_FALSE(e.ok());
  // Two tasks held pages 1 and 2; the index handed out meanwhile is skipped.
  EXPECT_EQ(tools.count("pdftoppm"), 2);
  EXPECT_EQ(tools.count("tesseract"), 0);
  EXPECT_EQ(f.app->state(*job).Done, 0);
  EXPECT_TRUE(f.outputs().empty());
  EXPECT_FALSE(fs::exists(f.workDir(*job)));
}

TEST(Process, KeptPagesNeedFortyBytesOfTheirOwnTextOnStandardOutput) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 3\n";
  const std::string forty(40, 'x');
  tools.existingText[1] = "  \n" + std::string(39, 'y') + "\n\n";  // 39 after trimming
  tools.existingText[2] = "\n" + forty + "\n";
  tools.existingText[3] = "";
  tools.ocrText[1] = tools.ocrText[3] = "\xD8\xB5\xD9\x81\xD8\xAD\xD8\xA9\n";  // Arabic: reviewed
  // Warnings about a damaged file must neither count nor reach the text.
  tools.pdftotextWarnings = "Syntax Warning: May not be a PDF file (continuing anyway)\n";
  auto job = f.job("mixed.pdf", "pdf", "fra+ara", 3);
  ASSERT_TRUE(runJob(f, tools, job).ok());
  EXPECT_EQ(f.app->state(*job).Done, 3);
  EXPECT_EQ(f.app->state(*job).Kept, 1);
  EXPECT_EQ(tools.count("pdftoppm"), 2);
  // One run reads the three pages' texts; one more the words of the page
  // recognised over its short text, for its layer to leave them out.
  std::vector<std::vector<std::string>> runs;
  for (const Call& c : tools.calls()) {
    if (c.program == "pdftotext") {
      EXPECT_TRUE(c.options.separateStderr);
      runs.push_back(c.args);
    }
  }
  EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{engine::pdftotextRangeArgs(1, 3, job->Src),
                                                         engine::pdftotextBoxesArgs(1, job->Src)}));
  // The kept page is the stored one as it was: no text layer added.
  EXPECT_EQ(pdfText(f.app->state(*job).OutPDF), "page 1\n\n\f\fpage 3\n\n\f");
  // The kept text is the tool's output untrimmed; the recognised pages are
  // reviewed (Arabic) and carry the note, the kept page never does.
  std::string text = readBytes(f.app->dataDir + "/textes/" + job->ID + ".txt");
  EXPECT_EQ(text.find("Syntax Warning"), std::string::npos);
  EXPECT_NE(text.find("\n\f\n\n" + forty + "\n\n\f\n"), std::string::npos) << text;
  EXPECT_TRUE(f.app->state(*job).NumReview);
  EXPECT_EQ(f.app->state(*job).NumChanges, 0);
}

// Tools write the line ends of the system they run on: pdftotext and
// Tesseract write CRLF on Windows, and a lone CR may end a line of an old
// document's text.
TEST(Process, ToolLineEndsGiveOneLineEndPerLineInEveryOutput) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 2\n";
  tools.existingText[1] = "kept line one, long enough to be kept\r\nkept two\rkept three\r\n";
  tools.ocrText[2] = "read one\r\nread two\r";
  auto job = f.job("ends.pdf", "pdf", "fra", 2);
  ASSERT_TRUE(runJob(f, tools, job).ok());
  ASSERT_EQ(f.app->state(*job).Kept, 1);
  EXPECT_EQ(readBytes(f.app->state(*job).OutTXT),
            "\xEF\xBB\xBFkept line one, long enough to be kept\r\nkept two\r\nkept three\r\n\r\n\f\r\n"
            "read one\r\nread two\r\n");
  EXPECT_EQ(readBytes(f.app->dataDir + "/textes/" + job->ID + ".txt"),
            "kept line one, long enough to be kept\nkept two\nkept three\n\n\f\nread one\nread two\n");
  const std::string xml = commandOutput("unzip -p '" + f.app->state(*job).OutDOCX + "' word/document.xml");
  ASSERT_NE(xml.find("kept three"), std::string::npos) << xml;
  EXPECT_EQ(xml.find('\r'), std::string::npos);
  EXPECT_EQ(xml.find("twokept"), std::string::npos) << "a lone CR ended no line: " << xml;
  EXPECT_EQ(xml.find("oneread"), std::string::npos) << xml;
}

TEST(Process, PagesRenderedWithoutAFontAreListedInPageOrderAndTheJobFinishes) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 4\n";
  const std::string lost = "Syntax Error: Couldn't find a font for 'Helvetica'\n";
  tools.renderMessages[4] = lost;
  tools.renderMessages[2] = "Syntax Warning: May not be a PDF file (continuing anyway)\n" + lost;
  tools.renderMessages[3] = "Syntax Warning: May not be a PDF file (continuing anyway)\n";
  auto job = f.job("fonts.pdf", "pdf", "fra", 4);
  ASSERT_TRUE(runJob(f, tools, job, 4).ok());
  EXPECT_EQ(f.app->state(*job).Done, 4);
  EXPECT_EQ(f.app->state(*job).MissingFontPages, (std::vector<int64_t>{2, 4}));
}

TEST(Process, PageWithMoreTextThanAnyPageHoldsIsRecognisedInstead) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 2\n";
  tools.existingText[1] = std::string(kMaxPageTextBytes + 1, 'x');
  tools.existingText[2] = std::string(kMaxPageTextBytes, 'y');
  auto job = f.job("bomb.pdf", "pdf", "fra", 2);
  ASSERT_TRUE(runJob(f, tools, job).ok());
  EXPECT_EQ(f.app->state(*job).Kept, 1);
  EXPECT_EQ(tools.count("pdftoppm"), 1);
  EXPECT_EQ(pdfText(f.app->state(*job).OutPDF), "page 1\n\n\f\f");
  // The two pages print more than two pages may: each is read alone.
  EXPECT_EQ(tools.count("pdftotext"), 3);
  for (const Call& c : tools.calls()) {
    if (c.program == "pdftotext" && c.args[1] == c.args[3]) {
      EXPECT_EQ(c.options.keepOutput, kMaxPageTextBytes + 1);  // the page and its form feed
    }
  }
}

TEST(Process, TextBombPageInsideAChunkIsRecognisedAndItsNeighboursKept) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 3\n";
  tools.existingText[1] = std::string(100, 'a');
  tools.existingText[2] = std::string(kMaxPageTextBytes + 1, 'x');
  tools.existingText[3] = std::string(kMaxPageTextBytes, 'z');
  auto job = f.job("bomb.pdf", "pdf", "fra", 3);
  ASSERT_TRUE(runJob(f, tools, job).ok());
  EXPECT_EQ(tools.count("pdftotext"), 1);
  EXPECT_EQ(f.app->state(*job).Kept, 2);
  EXPECT_EQ(tools.count("pdftoppm"), 1);
  std::string text = readBytes(f.app->dataDir + "/textes/" + job->ID + ".txt");
  EXPECT_EQ(text.find('x'), std::string::npos);
  EXPECT_NE(text.find(std::string(100, 'a') + "\n\f\npage 2"), std::string::npos);
  EXPECT_NE(text.find(std::string(kMaxPageTextBytes, 'z')), std::string::npos);
}

// A chunk whose run fails or gives another page count is read page by page,
// with the decisions a chunk would have given.
TEST(Process, DamagedChunkIsReadPageByPage) {
  struct Case {
    const char* what;
    bool fails;
    int loses;
  };
  for (const Case& c : {Case{"run fails", true, 0}, Case{"a page missing", false, 1}}) {
    SCOPED_TRACE(c.what);
    PipelineFixture f;
    FakeTools tools;
    tools.pdftotextRangeFails = c.fails;
    tools.pdftotextRangeLoses = c.loses;
    tools.pdfinfoOutput = "Pages: 3\n";
    tools.existingText[1] = std::string(39, 'y');
    tools.existingText[2] = std::string(40, 'k');
    auto job = f.job("damaged.pdf", "pdf", "fra", 3);
    ASSERT_TRUE(runJob(f, tools, job).ok());
    EXPECT_EQ(f.app->state(*job).Done, 3);
    EXPECT_EQ(f.app->state(*job).Kept, 1);
    EXPECT_EQ(tools.count("pdftotext"), 5);  // the chunk, then each page, and page 1's words
    EXPECT_EQ(tools.count("pdftoppm"), 2);
    std::string text = readBytes(f.app->dataDir + "/textes/" + job->ID + ".txt");
    EXPECT_EQ(text, "page 1\n\n\f\n" + std::string(40, 'k') + "\n\f\npage 3\n") << text;
  }
}

// Chunks cover the document in order, the last one shorter; pages of
// several tasks wait for the chunk another task reads.
TEST(Process, ChunksCoverTheDocumentAndEachPageTakesItsOwnText) {
  PipelineFixture f;
  FakeTools tools;
  constexpr int kPages = 201;
  tools.pdfinfoOutput = "Pages: " + std::to_string(kPages) + "\n";
  for (int p = 1; p <= kPages; ++p)
    tools.existingText[p] = "own text of page " + std::to_string(p) + std::string(30, '.');
  tools.existingText[150] = "";
  auto job = f.job("long.pdf", "pdf", "fra", kPages);
  ASSERT_TRUE(runJob(f, tools, job, 4).ok());
  EXPECT_EQ(f.app->state(*job).Done, kPages);
  EXPECT_EQ(f.app->state(*job).Kept, kPages - 1);
  std::vector<std::vector<std::string>> texts;
  for (const Call& c : tools.calls())
    if (c.program == "pdftotext") texts.push_back(c.args);
  EXPECT_EQ(texts, (std::vector<std::vector<std::string>>{engine::pdftotextRangeArgs(1, 200, job->Src),
                                                          engine::pdftotextRangeArgs(201, 201, job->Src)}));
  std::string text = readBytes(f.app->dataDir + "/textes/" + job->ID + ".txt");
  EXPECT_NE(text.find("\nown text of page 149" + std::string(30, '.') + "\n\f\npage 150\n\n\f\nown text of page 151"),
            std::string::npos);
  EXPECT_NE(text.find("\f\nown text of page 201" + std::string(30, '.')), std::string::npos);
}

TEST(Process, KeepTextOffRendersEveryPage) {
  PipelineFixture f;
  f.app->settings.KeepText = false;
  FakeTools tools;
  tools.existingText[1] = std::string(100, 'x');
  auto job = f.job("scan.pdf", "pdf");
  ASSERT_TRUE(runJob(f, tools, job).ok());
  // The page's text is read only to find where its words stand, which its
  // layer leaves out.
  EXPECT_EQ(tools.count("pdftotext"), 2);
  EXPECT_EQ(tools.count("pdftoppm"), 1);
  EXPECT_EQ(f.app->state(*job).Kept, 0);
}

TEST(Process, RotateRunsOrientationOnTheRenderedPdfPage) {
  PipelineFixture f;
  FakeTools tools;
  tools.osdAngle = 90;
  tools.ocrConfidence[1] = 30;
  auto job = f.job("scan.pdf", "pdf");
  job->Rotate = true;
  ASSERT_TRUE(runJob(f, tools, job).ok());
  // The page turned for recognition is shown turned the same way.
  EXPECT_NE(pdfInfo(f.app->state(*job).OutPDF).find("Page rot:        90"), std::string::npos)
      << pdfInfo(f.app->state(*job).OutPDF);
  std::vector<std::string> order;
  for (const Call& c : tools.calls())
    order.push_back(c.program + (c.args.size() > 1 && c.args[1] == "-" ? " osd" : ""));
  EXPECT_EQ(order,
            (std::vector<std::string>{"pdfinfo", "pdftotext", "pdftoppm", "tesseract", "tesseract osd", "tesseract"}));
  EXPECT_EQ(f.app->state(*job).Done, 1);
}

TEST(Process, APageIsTurnedOnlyWhenItReadsBadlyAndTheTurnReadsBetter) {
  struct Case {
    const char* name;
    bool rotate;
    int confidence;        // of the words as the page stands
    int angle;             // the orientation answer
    double osdConfidence;  // and how sure it is
    int turnedConfidence;  // of the words read turned
    bool osd;              // the orientation is checked
    int turn;              // the page's /Rotate
  } cases[] = {
      {"reads well, straightening asked", true, 95, 180, 5, 95, false, 0},
      {"reads fairly, straightening not asked", false, 70, 180, 5, 95, false, 0},
      {"reads fairly, straightening asked", true, 70, 90, 5, 95, true, 90},
      {"reads badly, straightening not asked", false, 30, 180, 5, 95, true, 180},
      {"unsure answer", true, 30, 180, kTurnConfidence - 0.3, 95, true, 0},
      {"the turned page reads worse", true, 30, 270, 5, 20, true, 0},
      {"no turn asked for", false, 10, 0, 5, 95, true, 0},
  };
  // A PDF page and an image take the same decisions.
  for (const Case& c : cases)
    for (const char* kind : {"pdf", "image"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind);
      PipelineFixture f;
      FakeTools tools;
      tools.ocrConfidence[1] = c.confidence;
      tools.osdAngle = c.angle;
      tools.osdConfidence = c.osdConfidence;
      tools.turnedConfidence = c.turnedConfidence;
      auto job = std::string(kind) == "pdf" ? f.job("scan.pdf", "pdf") : f.job("photo.png", "image");
      job->Rotate = c.rotate;
      ASSERT_TRUE(runJob(f, tools, job).ok());
      int osd = 0;
      for (const Call& call : tools.calls()) osd += call.program == "tesseract" && call.args[1] == "-";
      EXPECT_EQ(osd, c.osd ? 1 : 0);
      EXPECT_EQ(tools.count("tesseract"), 1 + osd + (c.osd && c.angle != 0 && c.osdConfidence >= kTurnConfidence));
      const std::string info = pdfInfo(f.app->state(*job).OutPDF);
      EXPECT_NE(info.find("Page rot:        " + std::to_string(c.turn)), std::string::npos) << info;
      EXPECT_EQ(f.app->state(*job).TurnedPages, c.turn ? std::vector<int64_t>{1} : std::vector<int64_t>{});
      EXPECT_EQ(f.app->state(*job).Done, 1);
    }
}

TEST(Process, RenderedJpegIsDeletedOnceRecognisedAndKeptWhenRecognitionFails) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 2\n";
  tools.ocrFails = {2};
  auto job = f.job("scan.pdf", "pdf", "fra", 2);
  std::map<int, bool> jpegAtFinish;
  tools.before = [&](const Call& c, std::stop_token) {
    // The recognition of page 2 starts after page 1 was finished (one task).
    if (c.program == "tesseract" && c.args[1].ends_with("p00002")) {
      jpegAtFinish[1] = fs::exists(f.workDir(*job) + "/p00001.jpg");
    }
  };
  EXPECT_FALSE(runJob(f, tools, job, 1).ok());
  EXPECT_FALSE(jpegAtFinish[1]);
  EXPECT_EQ(f.app->state(*job).Done, 1);
}

TEST(Process, ArabicAddsTheWordTableAndReviewsTheRecognisedPagesInArabicScript) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 4\n";
  tools.ocrText[1] = "Montant \xD9\xA1\xD9\xA2\xD9\xA4\n";                      // Arabic-Indic digits only
  tools.ocrText[2] = "Facture du mois, 124 euros\n";                            // Latin only
  tools.ocrText[3] = "\xD8\xA7\xD9\x84\xD9\x85\xD8\xA8\xD9\x84\xD8\xBA 124\n";  // an Arabic word
  tools.ocrText[4] = "\n";
  auto job = f.job("facture.pdf", "pdf", "ara+deu");  // deu is not installed
  ASSERT_TRUE(runJob(f, tools, job).ok());
  for (const Call& c : tools.calls()) {
    if (c.program != "tesseract") continue;
    auto l = std::find(c.args.begin(), c.args.end(), "-l");
    EXPECT_EQ(*(l + 1), "ara");
    EXPECT_NE(std::find(c.args.begin(), c.args.end(), "tessedit_create_tsv=1"), c.args.end());
  }
  EXPECT_TRUE(f.app->state(*job).NumReview);
  EXPECT_EQ(fs::path(f.app->state(*job).OutPDF).filename(), "facture (OCR).pdf");
  EXPECT_EQ(fs::path(f.app->state(*job).OutTXT).filename(), "facture (OCR).txt");
  std::string text = readBytes(f.app->dataDir + "/textes/" + job->ID + ".txt");
  std::vector<std::string> pages;
  for (std::size_t start = 0;;) {
    std::size_t ff = text.find('\f', start);
    pages.push_back(text.substr(start, ff == std::string::npos ? std::string::npos : ff - start));
    if (ff == std::string::npos) break;
    start = ff + 1;
  }
  ASSERT_EQ(pages.size(), 4u) << text;
  const std::string note = "Contr\xC3\xB4le des nombres";
  // Reviewed pages without a proposal get no note: the text is the pages' own.
  EXPECT_EQ(text.find(note), std::string::npos) << text;
  EXPECT_EQ(f.app->state(*job).NumChanges, 0);
}

TEST(Process, PdfThatDoesNotOpenIsRebuiltFromItsRenderedPages) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 2\n";
  tools.existingText[1] = std::string(100, 'x');  // not kept: there is no page to keep
  auto job = f.job("broken.pdf", "pdf");
  writeBytes(job->Src, "%PDF-1.4\nnot a PDF that opens\n");
  ASSERT_TRUE(runJob(f, tools, job).ok());
  EXPECT_EQ(f.app->state(*job).Kept, 0);
  EXPECT_EQ(tools.count("pdftoppm"), 2);
  EXPECT_EQ(pdfText(f.app->state(*job).OutPDF), "page 1\n\n\fpage 2\n\n\f");
  // Each page is its rendered image at the job's resolution.
  EXPECT_NE(pdfInfo(f.app->state(*job).OutPDF).find("Page size:       3.84 x 1.92 pts"), std::string::npos);
  EXPECT_TRUE(fs::exists(f.workDir(*job) + "/revue.json"));
}

// A page qpdf cannot parse whole (an unterminated string in its dictionary,
// which Poppler reads past) would be written as an empty page: the document
// is rebuilt from its rendered pages, as one that does not open.
TEST(Process, APageTheWriterCannotTakeWholeIsRebuiltFromItsRenderedImage) {
  PipelineFixture f;
  FakeTools tools;
  // The fake renders 16 x 8 pixels: 3.84 x 1.92 points at 300 DPI.
  tools.pdfinfoOutput = "Pages: 1\nPage    1 size: 3.84 x 1.92 pts\nPage    1 rot:   0\n";
  auto job = f.job("page.pdf", "pdf");
  writeBytes(job->Src, buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 3.84 1.92] /Z (abc >>"},
                                "/Root 1 0 R"));
  Error e = runJob(f, tools, job);
  ASSERT_TRUE(e.ok()) << e.describe();
  EXPECT_EQ(pdfText(f.app->state(*job).OutPDF), "page 1\n\n\f");
  EXPECT_NE(pdfInfo(f.app->state(*job).OutPDF).find("Page size:       3.84 x 1.92 pts"), std::string::npos);
  EXPECT_EQ(commandOutput("qpdf --check '" + f.app->state(*job).OutPDF + "' >/dev/null 2>&1; echo $?"), "0\n");
}

// The written PDF is checked against the pages Poppler shows before the job
// is done: here the page's render is far smaller than the page (a tool that
// misbehaved), and the job fails with nothing left behind.
TEST(Process, AWrittenPdfThatDoesNotShowThePagesIsNeverDone) {
  PipelineFixture f;
  FakeTools tools;
  tools.pdfinfoOutput = "Pages: 1\nPage    1 size: 612 x 792 pts\nPage    1 rot:   0\n";
  auto job = f.job("page.pdf", "pdf");
  writeBytes(job->Src, "%PDF-1.4\nnot a PDF that opens\n");
  Error e = runJob(f, tools, job);
  EXPECT_EQ(e.code(), ErrorCode::kOutput) << e.describe();
  EXPECT_NE(e.detail().find("page 1 is 3.8 x 1.9 pt instead of 612.0 x 792.0"), std::string::npos) << e.detail();
  EXPECT_EQ(f.outputs(), std::vector<std::string>{});
  EXPECT_EQ(f.app->state(*job).OutPDF, "");
}

TEST(PopplerSizes, EachPageAsPopplerShowsIt) {
  const std::string info =
      "Pages:          3\n"
      "Page    1 size: 612 x 792 pts (letter)\n"
      "Page    1 rot:  90\n"
      "Page    2 size: 1.0368e+06 x 200 pts\n"
      "Page    2 rot:  135\n"  // no quarter turn: Poppler renders it upright
      "Page    9 size: 3600 x 3600 pts\n";
  const std::vector<pdf::PageSize> sizes = popplerSizes(info, 3);
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[0].width, 612);
  EXPECT_EQ(sizes[0].height, 792);
  EXPECT_EQ(sizes[0].rotate, 90);
  EXPECT_EQ(sizes[1].width, 1036800);
  EXPECT_EQ(sizes[1].rotate, 0);
  EXPECT_EQ(sizes[2].width, 0);  // no size line
}

}  // namespace
}  // namespace zimbrel::pipeline
