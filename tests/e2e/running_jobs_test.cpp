// Endpoints acting on a job that is being processed. The job's page count
// is asked of a stand-in pdfinfo that never answers, so the job stays
// "encours" until it is cancelled.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "common/standins.h"
#include "harness.h"
#include "seed.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::StandIns;
using Args = std::vector<std::string>;

class Running : public ::testing::Test {
 protected:
  void seed(std::vector<json> jobs) {
    slowPoppler(s);
    seedSettings(p.dataDir(), {{"dir", results.path()}});
    seedJobs(p.dataDir(), jobs);
    ASSERT_TRUE(p.start());
  }
  json job(const std::string& id, const std::string& status, json extra = json::object()) {
    return seededJob(p.dataDir(), id, status, std::move(extra));
  }
  bool becomes(const std::string& id, const std::string& status, std::chrono::milliseconds t = 10s) {
    return eventually([&] { return statusOf(p, id) == status; }, t);
  }
  // The pid of the stand-in pdfinfo that is running for the job.
  int pdfinfoPid() {
    for (const auto& e : fs::directory_iterator(s.rec())) {
      std::string name = e.path().filename().string();
      if (name.rfind("pdfinfo.", 0) == 0 && name.find(".part") == std::string::npos) {
        return std::stoi(name.substr(8));
      }
    }
    return -1;
  }

  StandIns s;
  ScratchDir base;
  ScratchDir results;
  Program p{base.path(), engineEnv(s.bin(), s.path())};
};

TEST_F(Running, CancelOfTheRunningJobEndsItAndTheNextOneStarts) {
  seed({job("111111111111", "attente"), job("222222222222", "attente")});
  ASSERT_TRUE(becomes("111111111111", "encours"));
  ASSERT_TRUE(s.waitCalls("pdfinfo", 1));
  EXPECT_EQ(s.calls("pdfinfo")[0].back(), p.dataDir() + "/entrees/111111111111/source.pdf");
  EXPECT_EQ(statusOf(p, "222222222222"), "attente");

  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(p.call("cancel", {{"id", "111111111111"}}), json({{"ok", true}}));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);  // a request, never a wait
  ASSERT_TRUE(becomes("111111111111", "annule"));
  EXPECT_TRUE(becomes("222222222222", "encours"));
  json first = p.state()["jobs"][0];
  EXPECT_EQ(first["error"], "");
}

TEST_F(Running, ARetriedJobKeepsItsPlaceAndRunsBeforeLaterUploads) {
  seed({job("333333333333", "erreur", {{"error", "E_PDF"}}), job("444444444444", "attente")});
  ASSERT_TRUE(becomes("444444444444", "encours"));

  httplib::MultipartFormDataItems form = {{"files", "%PDF-1.4\n", "later.pdf", "application/pdf"}};
  auto up = p.client()->Post("/api/upload", {{"X-Token", p.token()}}, form);
  ASSERT_TRUE(up);
  ASSERT_EQ(up->status, 200) << up->body;
  ASSERT_EQ(p.state()["jobs"].size(), 3u);
  std::string later = jobIds(p.state())[2];

  EXPECT_EQ(p.call("retry", {{"id", "333333333333"}}), json({{"ok", true}}));
  EXPECT_EQ(jobIds(p.state()), Args({"333333333333", "444444444444", later}));
  EXPECT_EQ(p.call("cancel", {{"id", "444444444444"}}), json({{"ok", true}}));
  ASSERT_TRUE(becomes("333333333333", "encours"));
  EXPECT_EQ(statusOf(p, later), "attente");
}

TEST_F(Running, RetryWhileRunningChangesNothing) {
  seed({job("555555555555", "attente")});
  ASSERT_TRUE(becomes("555555555555", "encours"));
  EXPECT_EQ(p.call("retry", {{"id", "555555555555"}}), json({{"ok", true}}));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(statusOf(p, "555555555555"), "encours");
  ASSERT_TRUE(s.waitCalls("pdfinfo", 1));
  EXPECT_EQ(s.calls("pdfinfo").size(), 1u);
}

TEST_F(Running, RemoveOfTheRunningJobTakesItOutAtOnceAndKeepsItsOutputs) {
  std::string old = results.path() + "/earlier run.pdf";
  writeBytes(old, "%PDF-1.4 earlier");
  writeBytes(p.dataDir() + "/textes/666666666666.txt", "earlier text");
  seed({job("666666666666", "attente", {{"outPdf", old}}), job("777777777777", "attente")});
  ASSERT_TRUE(becomes("666666666666", "encours"));
  ASSERT_TRUE(s.waitCalls("pdfinfo", 1));
  int tool = pdfinfoPid();

  EXPECT_EQ(p.call("remove", {{"id", "666666666666"}}), json({{"ok", true}}));
  EXPECT_EQ(jobIds(p.state()), Args({"777777777777"}));
  EXPECT_FALSE(fs::exists(p.dataDir() + "/entrees/666666666666"));
  EXPECT_FALSE(fs::exists(p.dataDir() + "/textes/666666666666.txt"));
  EXPECT_TRUE(fs::exists(old));
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(tool)); }, 5s));

  // The run's end neither puts it back nor saves it.
  ASSERT_TRUE(becomes("777777777777", "encours"));
  EXPECT_EQ(jobIds(p.state()), Args({"777777777777"}));
  EXPECT_TRUE(eventually(
      [&] {
        json saved = json::parse(readBytes(p.dataDir() + "/liste.json"), nullptr, false);
        return saved.is_array() && saved.size() == 1 && saved[0]["id"] == "777777777777";
      },
      3s));
}

TEST_F(Running, ClearLeavesWaitingAndRunningJobsInOrder) {
  seed({job("888888888881", "attente"), job("888888888882", "attente"), job("888888888883", "termine"),
        job("888888888884", "attente"), job("888888888885", "erreur")});
  ASSERT_TRUE(becomes("888888888881", "encours"));
  EXPECT_EQ(p.call("clear"), json({{"ok", true}, {"removed", 2}}));
  EXPECT_EQ(jobIds(p.state()), Args({"888888888881", "888888888882", "888888888884"}));
  EXPECT_EQ(statusOf(p, "888888888881"), "encours");
}

TEST_F(Running, RestartWhileAJobRunsSaysSoAndDoesNothing) {
  seed({job("999999999999", "attente")});
  ASSERT_TRUE(becomes("999999999999", "encours"));
  std::string instance = readBytes(p.dataDir() + "/instance.txt");
  auto res = p.post("restart");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(json::parse(res->body), json({{"error", "E_BUSY"}}));
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(p.running());
  EXPECT_EQ(readBytes(p.dataDir() + "/instance.txt"), instance);
  EXPECT_EQ(statusOf(p, "999999999999"), "encours");
}

TEST_F(Running, QuitDuringProcessingStopsTheJobAndEndsWithStatusZero) {
  seed({job("aaaaaaaaaaaa", "attente"), job("bbbbbbbbbbbb", "attente")});
  ASSERT_TRUE(becomes("aaaaaaaaaaaa", "encours"));
  ASSERT_TRUE(s.waitCalls("pdfinfo", 1));
  int tool = pdfinfoPid();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(p.call("quit"), json({{"ok", true}}));
  auto status = p.wait(10s);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_GE(took, 1050ms);  // 300 ms, then the stop request, then at least 800 ms
  EXPECT_LT(took, 3s);      // the killed tool ends the run at once
  EXPECT_FALSE(fs::exists(p.dataDir() + "/instance.txt"));
  // Only the stop request can have ended the tool: it outlives its parent.
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(tool)); }, 5s));
  // The next job was not started in the program's last moments, where its
  // tool would have outlived the program.
  EXPECT_EQ(s.calls("pdfinfo").size(), 1u);
  json saved = json::parse(readBytes(p.dataDir() + "/liste.json"));
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0]["status"], "annule");
  EXPECT_EQ(saved[1]["status"], "attente");
}

// A run that takes its time to notice the cancel (here: its stored document
// is a pipe that the test feeds only later, so the job task is held in its
// own reading, past any fixed wait) is still saved "annule" by quit: the
// program waits for the job's end before its last save. A run saved
// "encours" would count as one the program did not outlive.
TEST_F(Running, QuitWaitsForTheCancelledJobToRecordItsEnd) {
  s.add("pdfinfo", "echo 'Pages:          1'");
  s.add("pdftoppm", "exit 1");
  s.add("pdftotext", "exit 1");
  const std::string src = p.dataDir() + "/entrees/cccccccccccc/source.pdf";
  fs::create_directories(fs::path(src).parent_path());
  ASSERT_EQ(::mkfifo(src.c_str(), 0600), 0);
  seedSettings(p.dataDir(), {{"dir", results.path()}});
  seedJobs(p.dataDir(), {job("cccccccccccc", "attente", {{"src", src}})});
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(becomes("cccccccccccc", "encours"));
  ASSERT_TRUE(s.waitCalls("pdfinfo", 1));
  std::this_thread::sleep_for(300ms);  // the job task is now held opening the pipe
  EXPECT_EQ(p.call("quit"), json({{"ok", true}}));
  std::this_thread::sleep_for(1500ms);  // past the 300 ms and any wait of a second or so
  EXPECT_TRUE(p.running()) << "ended before its job did";
  // Lets the job task read on (the document is no PDF). Without a reader
  // left, the open fails at once instead of waiting for one.
  int feed = ::open(src.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (feed >= 0) {
    EXPECT_EQ(::write(feed, "not a PDF\n", 10), 10);
    ::close(feed);
  }
  auto status = p.wait(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  json saved = json::parse(readBytes(p.dataDir() + "/liste.json"));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["status"], "annule");
  EXPECT_EQ(saved[0]["interrupted"], 0);
}

// A logout, Ctrl-C or shutdown ends the program as quit does, but the job
// it interrupted is the user's still: it waits again at the next start. Each
// round's start takes up the job the previous round's signal stopped.
TEST_F(Running, EndSignalsKillTheToolSaveAndLeaveTheJobWaiting) {
  seed({job("aaaaaaaaaaaa", "attente"), job("bbbbbbbbbbbb", "attente")});
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    if (!p.running()) {
      ASSERT_TRUE(p.start());
    }
    ASSERT_TRUE(becomes("aaaaaaaaaaaa", "encours"));
    ASSERT_TRUE(s.waitCalls("pdfinfo", 1));
    int tool = pdfinfoPid();
    ASSERT_EQ(::kill(p.pid(), sig), 0);
    auto status = p.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(fs::exists(p.dataDir() + "/instance.txt"));
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(tool)); }, 5s));
    // No run started while the program was ending: the next job waits too.
    EXPECT_EQ(s.calls("pdfinfo").size(), 1u);
    json saved = json::parse(readBytes(p.dataDir() + "/liste.json"));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]["status"], "attente");
    EXPECT_EQ(saved[0]["done"], 0);
    EXPECT_EQ(saved[0]["interrupted"], 0);  // not counted as a run the program did not outlive
    EXPECT_EQ(saved[1]["status"], "attente");
    s.clearCalls();
  }
}

}  // namespace
}  // namespace zimbrel::e2e
