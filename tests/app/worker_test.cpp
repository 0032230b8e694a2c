#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.h"
#include "common/scratch.h"
#include "common/test_clock.h"

namespace zimbrel {
namespace {

using namespace std::chrono_literals;
using testing::ScratchDir;
using testing::TestClock;

// A stand-in for document processing that records the order of its runs and
// does what each job's name asks: "ok", "fail", or "block" (until released
// or cancelled).
class FakeProcess {
 public:
  Error operator()(std::stop_token stop, const std::shared_ptr<Job>& job) {
    std::unique_lock<std::mutex> lock(mu_);
    order_.push_back(job->ID);
    cv_.notify_all();
    if (job->Name == "fail") return Error::fail(ErrorCode::kTool, "pdfinfo : exit status 1 broken");
    if (job->Name == "huge") throw std::bad_alloc();
    if (job->Name == "block") {
      std::stop_callback wakeOnStop(stop, [this] { cv_.notify_all(); });
      cv_.wait(lock, [&] { return released_ || stop.stop_requested(); });
      if (stop.stop_requested()) return Error::fail(ErrorCode::kCancelled, "killed");
    }
    return {};
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  bool waitStarted(std::size_t n, std::chrono::milliseconds t) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, t, [&] { return order_.size() >= n; });
  }
  std::vector<std::string> order() {
    std::lock_guard<std::mutex> lock(mu_);
    return order_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> order_;
  bool released_ = false;
};

class Worker : public ::testing::Test {
 protected:
  Worker() : app_(dir_.path(), "t", clock_) {
    app_.setup.Tesseract = "/usr/bin/tesseract";
    app_.setup.Poppler = "/usr/bin";
    app_.process = [this](std::stop_token st, const std::shared_ptr<Job>& j) { return fake_(st, j); };
  }

  std::shared_ptr<Job> add(const std::string& id, const std::string& name, JobStatus st = JobStatus::waiting) {
    auto j = std::make_shared<Job>();
    j->ID = id;
    j->Name = name;
    app_.state(*j).Status = st;
    MutexLock lock(app_.mu);
    app_.jobs.push_back(j);
    return j;
  }

  JobStatus statusOf(const std::shared_ptr<Job>& j) {
    MutexLock lock(app_.mu);
    return app_.state(*j).Status;
  }

  // Polls for the job task to reach `s`; the limit is real time, only
  // reached by a fault.
  bool waitStatus(const std::shared_ptr<Job>& j, JobStatus s) {
    auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      if (statusOf(j) == s) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // Polls until no job task is under way any more.
  bool waitNotRunning() {
    auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      {
        MutexLock lock(app_.mu);
        if (!app_.running) return true;
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // One tick of the worker: the clock moves a second and the worker has
  // looked at the list and sleeps again. (No save may be pending: the saver
  // sleeps on the same clock.)
  void tick() {
    clock_.advance(1s);
    ASSERT_TRUE(clock_.waitForSleepers(1));
  }

  TestClock clock_;
  ScratchDir dir_;
  FakeProcess fake_;
  App app_;
};

TEST_F(Worker, RunsWaitingJobsInListOrder) {
  auto a = add("a", "ok");
  auto done = add("x", "ok", JobStatus::done);
  auto b = add("b", "fail");
  auto c = add("c", "ok");
  app_.startWorker();
  app_.poke();
  ASSERT_TRUE(waitStatus(c, JobStatus::done));
  EXPECT_EQ(fake_.order(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(statusOf(a), JobStatus::done);
  EXPECT_EQ(statusOf(done), JobStatus::done);
  MutexLock lock(app_.mu);
  EXPECT_EQ(app_.state(*b).Status, JobStatus::failed);
  EXPECT_EQ(app_.state(*b).Failure.code(), ErrorCode::kTool);
  EXPECT_EQ(app_.state(*b).Failure.detail(), "pdfinfo : exit status 1 broken");
  EXPECT_EQ(app_.state(*a).Secs, 0);
  EXPECT_FALSE(app_.state(*a).cancel);
  EXPECT_FALSE(app_.running);
}

TEST_F(Worker, MarksTheRunAndResetsItsCounters) {
  auto a = add("a", "block");
  app_.state(*a).Failure = Error::fail(ErrorCode::kTool, "old");
  app_.state(*a).Done = 5;
  app_.state(*a).Kept = 2;
  app_.state(*a).NumReview = true;
  app_.state(*a).NumChanges = 3;
  app_.startWorker();
  app_.poke();
  ASSERT_TRUE(fake_.waitStarted(1, 3s));
  {
    MutexLock lock(app_.mu);
    EXPECT_EQ(app_.state(*a).Status, JobStatus::running);
    EXPECT_TRUE(app_.state(*a).Failure.ok());
    EXPECT_EQ(app_.state(*a).Done + app_.state(*a).Kept + app_.state(*a).NumChanges, 0);
    EXPECT_FALSE(app_.state(*a).NumReview);
    EXPECT_TRUE(app_.state(*a).cancel);
    EXPECT_TRUE(app_.running);
  }
  fake_.release();
  ASSERT_TRUE(waitStatus(a, JobStatus::done));
}

// A program that ends (killed) as soon as a run starts must find the run
// recorded at its next start: the list on the disk says "encours" before
// the document is processed, without waiting for the save's delay.
TEST_F(Worker, TheRunIsOnTheDiskBeforeTheDocumentIsProcessed) {
  std::string seen;
  app_.process = [this, &seen](std::stop_token, const std::shared_ptr<Job>&) {
    std::ifstream in(DataDir(dir_.path()).jobList());
    seen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return Error();
  };
  auto a = add("aaaaaaaaaaaa", "ok");
  app_.startWorker();
  app_.poke();
  ASSERT_TRUE(waitStatus(a, JobStatus::done));
  EXPECT_NE(seen.find("\"encours\""), std::string::npos) << seen;
}

TEST_F(Worker, CancellingTheRunningJobEndsItCancelledAndTheNextStarts) {
  auto a = add("a", "block");
  auto b = add("b", "ok");
  app_.startWorker();
  app_.poke();
  ASSERT_TRUE(fake_.waitStarted(1, 3s));
  clock_.advance(1999ms);
  {
    MutexLock lock(app_.mu);
    app_.state(*a).cancel();
  }
  ASSERT_TRUE(waitStatus(a, JobStatus::cancelled));
  // The outcome: cancelled wins over the error process gave back; the
  // seconds are whole ones, the fraction dropped.
  {
    MutexLock lock(app_.mu);
    EXPECT_TRUE(app_.state(*a).Failure.ok());
    EXPECT_EQ(app_.state(*a).Secs, 1);
  }
  // The end of a job task pokes: the next one starts though the clock
  // stands still, so no tick can have started it.
  ASSERT_TRUE(waitStatus(b, JobStatus::done));
}

TEST_F(Worker, RemovedWhileRunningStaysRemoved) {
  auto a = add("a", "block");
  app_.startWorker();
  app_.poke();
  ASSERT_TRUE(fake_.waitStarted(1, 3s));
  {
    MutexLock lock(app_.mu);
    app_.state(*a).Status = JobStatus::removed;
    app_.state(*a).cancel();
    app_.jobs.clear();
  }
  ASSERT_TRUE(waitNotRunning());
  MutexLock lock(app_.mu);
  EXPECT_EQ(app_.state(*a).Status, JobStatus::removed);
  EXPECT_TRUE(app_.jobs.empty());
}

TEST_F(Worker, RetriedJobKeepsItsPlace) {
  auto blocker = add("first", "block");
  auto retried = add("retried", "ok", JobStatus::failed);
  auto later = add("later", "ok");
  app_.startWorker();
  app_.poke();
  ASSERT_TRUE(fake_.waitStarted(1, 3s));
  {
    MutexLock lock(app_.mu);
    app_.state(*retried).Status = JobStatus::waiting;  // what the retry endpoint does
  }
  fake_.release();
  ASSERT_TRUE(waitStatus(later, JobStatus::done));
  EXPECT_EQ(fake_.order(), (std::vector<std::string>{"first", "retried", "later"}));
}

TEST_F(Worker, NothingStartsWhileTheEngineIsIncomplete) {
  {
    MutexLock lock(app_.mu);
    app_.setup.Poppler.clear();
  }
  auto a = add("a", "ok");
  app_.startWorker();
  ASSERT_TRUE(clock_.waitForSleepers(1));
  tick();
  EXPECT_EQ(statusOf(a), JobStatus::waiting);
  {
    MutexLock lock(app_.mu);
    app_.setup.Poppler = "/usr/bin";
    app_.setup.Running = true;  // an installation under way also holds jobs back
  }
  tick();
  EXPECT_EQ(statusOf(a), JobStatus::waiting);
  {
    MutexLock lock(app_.mu);
    app_.setup.Running = false;
  }
  // No poke: the one-second tick finds it.
  clock_.advance(1s);
  EXPECT_TRUE(waitStatus(a, JobStatus::done));
  EXPECT_TRUE(fake_.order() == std::vector<std::string>{"a"});
}

TEST_F(Worker, FailedJobIsLogged) {
  ScratchDir logDir;
  app_.log.attachFile(logDir.path() + "/journal.txt");
  auto a = add("abcdef012345", "fail");
  app_.startWorker();
  app_.poke();
  ASSERT_TRUE(waitStatus(a, JobStatus::failed));
  EXPECT_NE(testing::readBytes(logDir.path() + "/journal.txt").find(" [abcdef012345] E_TOOL pdfinfo : exit status 1 broken\n"),
            std::string::npos);
}

// A failure names the files of the data folder (the stored upload, a page's
// work file) by the document's name in the job the page shows; the journal
// keeps the whole path. Other paths (the results folder's, a folder beside
// the data folder) are the user's own and stay.
TEST_F(Worker, AFailureNamesTheUsersFileAndTheJournalTheWholePath) {
  ScratchDir logDir;
  app_.log.attachFile(logDir.path() + "/journal.txt");
  const std::string data = dir_.path();
  struct Case {
    std::string name;
    Error failure;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"scan.tif", Error::fail(ErrorCode::kImage, data + "/travail/a1/page-0002.png: the image does not decode"),
       "scan.tif: the image does not decode"},
      {"rapport été.pdf",
       Error::fail(ErrorCode::kFile, "read " + data + "/entrees/a2/source.pdf: No such file or directory"),
       "read rapport été.pdf: No such file or directory"},
      {"deux.tif",
       Error::fail(ErrorCode::kImage, data + "/entrees/a3/source.tif (" + data + "/travail/a3/p1.png): bad"),
       "deux.tif (deux.tif): bad"},
      {"sortie.pdf", Error::fail(ErrorCode::kFile, "write /home/u/Documents/sortie (OCR).pdf: Read-only file system"),
       "write /home/u/Documents/sortie (OCR).pdf: Read-only file system"},
      {"voisin.pdf", Error::fail(ErrorCode::kFile, "read " + data + "-old/entrees/x/source.pdf: gone"),
       "read " + data + "-old/entrees/x/source.pdf: gone"},
  };
  std::map<std::string, Error> failures;
  std::vector<std::shared_ptr<Job>> jobs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    jobs.push_back(add("job" + std::to_string(i), cases[i].name));
    failures[jobs.back()->ID] = cases[i].failure;
  }
  app_.process = [&failures](std::stop_token, const std::shared_ptr<Job>& j) { return failures.at(j->ID); };
  app_.startWorker();
  app_.poke();
  ASSERT_TRUE(waitStatus(jobs.back(), JobStatus::failed));
  const std::string journal = testing::readBytes(logDir.path() + "/journal.txt");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    {
      MutexLock lock(app_.mu);
      EXPECT_EQ(app_.state(*jobs[i]).Failure.code(), cases[i].failure.code());
      EXPECT_EQ(app_.state(*jobs[i]).Failure.detail(), cases[i].shown);
    }
    const std::string line = "[" + jobs[i]->ID + "] " + cases[i].failure.describe() + "\n";
    EXPECT_NE(journal.find(line), std::string::npos) << journal;
  }
}

TEST_F(Worker, AllocationFailureFailsTheJobAndTheNextRuns) {
  auto a = add("a", "huge");
  app_.state(*a).Interrupted = 1;
  auto b = add("b", "ok");
  app_.startWorker();
  app_.poke();
  ASSERT_TRUE(waitStatus(b, JobStatus::done));
  MutexLock lock(app_.mu);
  EXPECT_EQ(app_.state(*a).Status, JobStatus::failed);
  EXPECT_EQ(app_.state(*a).Failure.code(), ErrorCode::kJobTooBig);
  EXPECT_EQ(app_.state(*a).Interrupted, 0);  // the run ended: the program outlived it
}

TEST(Wake, HoldsOneSignal) {
  Wake w;
  TestClock clock;
  std::stop_source s;
  for (int i = 0; i < 5; ++i) w.poke();
  EXPECT_TRUE(w.waitUntil(clock, clock.now() + 1s, s.get_token()));
  // With no signal left, a wait whose deadline has come gives up at once.
  EXPECT_FALSE(w.waitUntil(clock, clock.now(), s.get_token()));
}

TEST(Wake, AWaitEndsWhenTheClockReachesItsDeadline) {
  struct Case {
    const char* name;
    bool poke;
  };
  for (Case c : {Case{"timed out", false}, Case{"poked", true}}) {
    SCOPED_TRACE(c.name);
    Wake w;
    TestClock clock;
    std::stop_source s;
    bool got = !c.poke;
    std::thread waiter([&] { got = w.waitUntil(clock, clock.now() + 1s, s.get_token()); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(999ms);
    // Still short of its deadline: the wait goes on.
    ASSERT_TRUE(clock.waitForSleepers(1));
    if (c.poke) {
      w.poke();
    } else {
      clock.advance(1ms);
    }
    waiter.join();
    EXPECT_EQ(got, c.poke);
  }
}

TEST(Wake, AStopEndsTheWait) {
  Wake w;
  TestClock clock;
  std::stop_source s;
  std::thread waiter([&] { EXPECT_FALSE(w.waitUntil(clock, clock.now() + 1s, s.get_token())); });
  ASSERT_TRUE(clock.waitForSleepers(1));
  s.request_stop();
  waiter.join();
}

TEST(Log, LineFormatAndEarlyLines) {
  ScratchDir d;
  Log log;
  log.line("avant");
  ASSERT_TRUE(log.attachFile(d.path() + "/journal.txt"));
  log.line("après");
  std::string text = testing::readBytes(d.path() + "/journal.txt");
  std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} avant\n\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} après\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
  EXPECT_FALSE(log.attachFile(d.path() + "/missing/journal.txt"));
}

}  // namespace
}  // namespace zimbrel
