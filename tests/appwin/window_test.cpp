// The application window with the browsers replaced by recording stand-ins,
// the close callback against a real HTTP server, and the idle test.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "appwin/appwin.h"
#include "common/standins.h"
#include "common/test_clock.h"
#include "common/window_args.h"

namespace zimbrel::appwin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::StandIns;
using testing::TestClock;
using Args = std::vector<std::string>;
using testing::windowArgs;

TEST(AppBrowser, TakesTheFirstKnownBrowserOnTheSearchPath) {
  StandIns s;
  ScopedEnv path("PATH", s.bin());
  EXPECT_EQ(appBrowser(), "");
  s.add("chromium-browser");
  EXPECT_EQ(appBrowser(), s.bin() + "/chromium-browser");
  s.add("chromium");
  s.add("google-chrome-stable");
  EXPECT_EQ(appBrowser(), s.bin() + "/google-chrome-stable");
  s.add("microsoft-edge");
  EXPECT_EQ(appBrowser(), s.bin() + "/microsoft-edge");
}

// A stand-in for a running instance: records every POST and answers it with
// `answer` after `delay`.
struct QuitServer {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  // Guards seen, which the server's own threads append to while a test may be reading it.
  std::mutex mu;
  std::vector<httplib::Request> seen;
  // The handler reads delay and answer without the mutex, so a test sets them before it sends the
  // first request.
  std::chrono::milliseconds delay{0};
  std::string answer = "{\"ok\":true}\n";

  QuitServer() {
    // The pattern takes whatever path is posted, so a request to a wrong address is recorded and
    // shows up in the test's path check.
    server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The inner block frees the mutex before the sleep, so a test can look at seen while the
        // reply is still held back.
        std::lock_guard<std::mutex> lock(mu);
        seen.push_back(req);
      }
      std::this_thread::sleep_for(delay);
      res.set_content(answer, "application/json");
    });
    // Binding comes before the thread starts: the system picks a free port, and port is already
    // set when base() is first used.
    port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), hence the thread. The wait that follows keeps a test
    // from posting, or the destructor from stopping, before the server runs.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~QuitServer() {
    // stop() makes listen_after_bind return, so it has to come before join(), which would
    // otherwise wait forever.
    server.stop();
    thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// The token in ?t= is traded for a code: it goes out in the X-Token header of a POST, and the
// browser's address carries ?c= with the answer's code instead. The token thus stays out of the
// browser's arguments.
TEST(OpenAppWindow, StartsTheBrowserOnAOneTimeCodeWithItsArgumentsAndProfileFolder) {
  StandIns s;
  ScopedEnv path("PATH", s.path());
  s.add("microsoft-edge");
  s.add("xdg-open");
  QuitServer instance;
  const std::string code = "0123456789abcdef0123456789abcdef";
  instance.answer = "{\"code\":\"" + code + "\"}\n";
  std::string profile = s.root() + "/data/fenetre";
  openAppWindow(instance.base() + "?t=sesame", profile, nullptr, steadyClock());
  // The browser is a separate process, so its call has to be awaited before calls() can be
  // indexed.
  ASSERT_TRUE(s.waitCalls("microsoft-edge", 1));
  EXPECT_EQ(s.calls("microsoft-edge")[0], windowArgs(instance.base() + "?c=" + code, profile));
  EXPECT_TRUE(fs::is_directory(profile));
  EXPECT_TRUE(s.calls("xdg-open").empty());
  // The window's address contains the code from the answer, so the POST must have been recorded by
  // now.
  ASSERT_EQ(instance.seen.size(), 1u);
  EXPECT_EQ(instance.seen[0].path, "/api/code");
  EXPECT_EQ(instance.seen[0].get_header_value("X-Token"), "sesame");
}

// The third answer is valid JSON, but its code would put a path and a ?t= of its own into the
// address. It is treated like a missing code: the window opens on the bare base address, with
// neither ?c= nor ?t=.
TEST(OpenAppWindow, WithoutACodeTheWindowOpensWithoutTheToken) {
  struct Case {
    const char* what;
    std::string answer;
  };
  for (const Case& c :
       {Case{"not JSON", "nope"}, Case{"no code", "{\"ok\":true}"}, Case{"not a code", "{\"code\":\"../../x?t=1\"}"}}) {
    SCOPED_TRACE(c.what);
    StandIns s;
    ScopedEnv path("PATH", s.path());
    s.add("microsoft-edge");
    QuitServer instance;
    instance.answer = c.answer;
    openAppWindow(instance.base() + "?t=sesame", s.root() + "/fenetre", nullptr, steadyClock());
    ASSERT_TRUE(s.waitCalls("microsoft-edge", 1));
    EXPECT_EQ(s.calls("microsoft-edge")[0], windowArgs(instance.base(), s.root() + "/fenetre"));
  }
}

// Two ways lead to xdg-open: no known browser on PATH, or one that is there but cannot be started.
// In both, the close callback must stay unused.
TEST(OpenAppWindow, FallsBackToTheDefaultBrowser) {
  struct Case {
    const char* name;
    bool brokenBrowser;
  };
  for (Case c : {Case{"no app-mode browser", false}, Case{"browser fails to start", true}}) {
    SCOPED_TRACE(c.name);
    StandIns s;
    ScopedEnv path("PATH", s.bin());
    s.add("xdg-open");
    if (c.brokenBrowser) s.addBroken("google-chrome");
    bool called = false;
    openAppWindow(
        "http://127.0.0.1:4242/?t=0123", s.root() + "/fenetre", [&] { called = true; }, steadyClock());
    ASSERT_TRUE(s.waitCalls("xdg-open", 1));
    // Nothing answers there, so no code: never the token.
    EXPECT_EQ(s.calls("xdg-open")[0], Args({"http://127.0.0.1:4242/"}));
    EXPECT_FALSE(called);
  }
}

// The stand-in browser runs until the test writes to its fifo; meanwhile the
// test moves the clock by the browser's life.
TEST(OpenAppWindow, OnlyABrowserThatRanLongerThanFourSecondsIsAClosedWindow) {
  struct Case {
    std::chrono::milliseconds ran;
    bool closed;
  };
  // The limit itself does not count as a closed window: 4000 ms gives no callback, 4001 ms does.
  for (Case c : {Case{0ms, false}, Case{4000ms, false}, Case{4001ms, true}, Case{5000ms, true}}) {
    SCOPED_TRACE(c.ran.count());
    StandIns s;
    ScopedEnv path("PATH", s.path());
    std::string fifo = s.root() + "/end";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    s.add("chromium", "cat '" + fifo + "' >/dev/null");
    TestClock clock;
    // The callback runs on the watcher's thread, so called is shared and needs the mutex.
    std::mutex mu;
    std::condition_variable cv;
    bool called = false;
    openAppWindow(
        "http://127.0.0.1:1/", s.root() + "/fenetre",
        [&] {
          std::lock_guard<std::mutex> lock(mu);
          called = true;
          cv.notify_all();
        },
        clock);
    // The advance falls between the reading at the start and the one after the browser ended, so
    // their difference is exactly ran, however long the test really takes.
    clock.advance(c.ran);
    ASSERT_TRUE(s.waitCalls("chromium", 1));
    std::ofstream(fifo) << "end\n";  // opens once the stand-in reads, so it then ends
    // The second reading of the clock is the watcher's, once the browser ended.
    ASSERT_TRUE(clock.waitForReads(2));
    std::unique_lock<std::mutex> lock(mu);
    if (c.closed) {
      // The predicate also covers a callback that ran before this wait began; the 20 seconds are
      // used up only when the callback fails to come.
      EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return called; }));
    } else {
      EXPECT_FALSE(called);
    }
  }
}

// ---- The close callback ----------------------------------------------------

TEST(QuitIfIdle, PostsTheQuitRequestWithTheTokenWhenIdle) {
  QuitServer srv;
  // quitIfIdle only builds the callback; the trailing parentheses run it here, and the request is
  // recorded by the time it returns.
  quitIfIdle([] { return true; }, srv.base(), "feedface")();
  std::lock_guard<std::mutex> lock(srv.mu);
  ASSERT_EQ(srv.seen.size(), 1u);
  const auto& req = srv.seen[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/quit");
  EXPECT_EQ(req.get_header_value("X-Token"), "feedface");
  EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(req.body, "{}");
}

TEST(QuitIfIdle, DoesNothingWhileWorkIsLeft) {
  QuitServer srv;
  int asked = 0;
  // The comma expression counts the question and then answers no, so the test shows both that
  // idleness was asked about once and that the answer held the request back.
  quitIfIdle([&] { return ++asked, false; }, srv.base(), "feedface")();
  EXPECT_EQ(asked, 1);
  std::lock_guard<std::mutex> lock(srv.mu);
  EXPECT_TRUE(srv.seen.empty());
}

TEST(QuitIfIdle, GivesUpAfterThreeSeconds) {
  QuitServer srv;
  // The reply comes a second after the client's limit, so the call has to end by its own timeout.
  srv.delay = 4s;
  auto t0 = std::chrono::steady_clock::now();
  quitIfIdle([] { return true; }, srv.base(), "feedface")();
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 4500ms);
}

TEST(QuitIfIdle, AnUnreachableProgramIsIgnored) {
  int port;
  {
    // The inner server only supplies a port number. Once the block ends nothing listens there, and
    // the test passes if the callback returns without throwing.
    QuitServer gone;
    port = gone.port;
  }
  quitIfIdle([] { return true; }, "http://127.0.0.1:" + std::to_string(port) + "/", "x")();
}

// ---- Idle ------------------------------------------------------------------

TEST(Idle, OnlyWithoutInstallationAndWithoutWaitingOrRunningJobs) {
  StandIns s;  // for its temporary folder
  App app(s.root(), std::string(32, 'a'));
  struct Case {
    std::vector<JobStatus> statuses;
    bool installing;
    bool idle;
  };
  // Finished jobs of whatever outcome leave the program idle, one waiting or running job among
  // them does not, and an installation blocks it even with no jobs.
  const Case cases[] = {
      {{}, false, true},
      {{JobStatus::done, JobStatus::failed, JobStatus::cancelled}, false, true},
      {{JobStatus::done, JobStatus::waiting}, false, false},
      {{JobStatus::running, JobStatus::done}, false, false},
      {{}, true, false},
  };
  for (const auto& c : cases) {
    {
      // One App serves all the cases, so jobs and the installation flag are both set afresh under
      // its mutex. The block releases the mutex before idle(app) is called.
      MutexLock lock(app.mu);
      app.jobs.clear();
      for (JobStatus st : c.statuses) {
        JobRecord record;
        record.Status = st;
        app.jobs.push_back(std::make_shared<Job>(record));
      }
      app.setup.Running = c.installing;
    }
    EXPECT_EQ(idle(app), c.idle) << c.statuses.size() << " jobs, installing " << c.installing;
  }
}

}  // namespace
}  // namespace zimbrel::appwin
