// The application window of the real program: stand-in browsers on its
// search path that end after a given time, the hand-over of a second start,
// and Debian's Chromium showing the page.
#include <signal.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "common/standins.h"
#include "common/window_args.h"
#include "harness.h"
#include "seed.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::StandIns;
using Args = std::vector<std::string>;
using testing::windowArgs;
using Clock = std::chrono::steady_clock;

// Checks that `call` opened the window of `p` on a one-time code, with the
// token nowhere in the browser's command line, and gives the code.
std::string expectWindowOnACode(const Args& call, const Program& p) {
  const std::string base = "http://127.0.0.1:" + std::to_string(p.port()) + "/";
  const std::string prefix = "--app=" + base + "?c=";
  std::string app = call.empty() ? "" : call[0];
  std::string code = app.rfind(prefix, 0) == 0 ? app.substr(prefix.size()) : "";
  EXPECT_TRUE(code.size() == 32 && code.find_first_not_of("0123456789abcdef") == std::string::npos) << app;
  EXPECT_EQ(call, windowArgs(base + "?c=" + code, p.dataDir() + "/fenetre"));
  for (const auto& arg : call) EXPECT_EQ(arg.find(p.token()), std::string::npos) << arg;
  return code;
}

// Trades a window's code for the token, as the page does; "" when refused.
std::string tokenFor(const Program& p, const std::string& code) {
  auto res = p.client()->Post("/api/token", json{{"code", code}}.dump(), "application/json");
  if (!res || res->status != 200) return "";
  return json::parse(res->body, nullptr, false).value("token", "");
}

// The program with its window: ZEROVO_NOBROWSER unset, the stand-ins first.
std::map<std::string, std::string> withWindow(const StandIns& s, std::map<std::string, std::string> env = {}) {
  env["ZEROVO_NOBROWSER"] = "";
  env["PATH"] = s.path();
  return env;
}

TEST(Window, ABrowserClosedAfterThreeSecondsLeavesTheProgramRunning) {
  StandIns s;
  s.add("microsoft-edge", "sleep 3");
  ScratchDir base;
  Program p(base.path(), withWindow(s));
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(s.waitCalls("microsoft-edge", 1));
  auto opened = Clock::now();
  std::string code = expectWindowOnACode(s.calls("microsoft-edge")[0], p);
  EXPECT_TRUE(fs::is_directory(p.dataDir() + "/fenetre"));
  // The stand-in never loads the page; its code still opens the API, once.
  EXPECT_EQ(tokenFor(p, code), p.token());
  EXPECT_EQ(tokenFor(p, code), "");
  std::this_thread::sleep_until(opened + 5s);
  EXPECT_TRUE(p.running());
  EXPECT_TRUE(p.state().is_object());
}

TEST(Window, ABrowserClosedAfterFiveSecondsWithNothingWaitingEndsTheProgram) {
  StandIns s;
  s.add("microsoft-edge", "sleep 5");
  ScratchDir base;
  Program p(base.path(), withWindow(s));
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(s.waitCalls("microsoft-edge", 1));
  auto opened = Clock::now();
  auto status = p.wait(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_GE(Clock::now() - opened, 5s);
  EXPECT_FALSE(fs::exists(p.dataDir() + "/instance.txt"));
}

TEST(Window, ABrowserClosedWhileAJobRunsLeavesTheProgramRunningForGood) {
  StandIns s;
  s.add("microsoft-edge", "sleep 5");
  slowPoppler(s);
  ScratchDir base;
  ScratchDir results;
  Program p(base.path(), withWindow(s, engineEnv(s.bin(), s.path())));
  seedSettings(p.dataDir(), {{"dir", results.path()}});
  seedJobs(p.dataDir(), {seededJob(p.dataDir(), "abcdefabcdef", "attente")});
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(eventually([&] { return statusOf(p, "abcdefabcdef") == "encours"; }, 10s));
  ASSERT_TRUE(s.waitCalls("microsoft-edge", 1));
  auto opened = Clock::now();
  std::this_thread::sleep_until(opened + 6s);
  ASSERT_TRUE(p.running());
  // Once the work is done the program is idle, but the window is gone: it
  // keeps running until told to quit.
  EXPECT_EQ(p.call("cancel", {{"id", "abcdefabcdef"}}), json({{"ok", true}}));
  ASSERT_TRUE(eventually([&] { return statusOf(p, "abcdefabcdef") == "annule"; }, 5s));
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(p.running());
}

TEST(Window, ASecondStartOpensAWindowOnTheRunningOneWithoutCallback) {
  StandIns s;
  s.add("microsoft-edge", "sleep 5");
  ScratchDir base;
  Program first(base.path(), {{"PATH", s.path()}});  // itself without a window
  ASSERT_TRUE(first.start());
  std::string instance = readBytes(first.dataDir() + "/instance.txt");

  RunOutcome second = runToEnd(base.path(), withWindow(s), 10s);
  ASSERT_TRUE(second.status);
  EXPECT_EQ(*second.status, 0);
  EXPECT_LT(second.took, 3s);
  // The start ends as soon as the browser is started, possibly before the
  // stand-in has written down its call.
  ASSERT_TRUE(s.waitCalls("microsoft-edge", 1));
  auto calls = s.calls("microsoft-edge");
  ASSERT_EQ(calls.size(), 1u);
  auto opened = Clock::now();
  EXPECT_EQ(tokenFor(first, expectWindowOnACode(calls[0], first)), first.token());
  EXPECT_EQ(readBytes(first.dataDir() + "/instance.txt"), instance);

  // That window's close ends nothing.
  std::this_thread::sleep_until(opened + 6500ms);
  EXPECT_TRUE(first.running());
}

// Ends a process at scope exit unless it is gone already.
struct KillAtExit {
  int pid = -1;
  ~KillAtExit() {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
};

TEST(Window, ASecondStartWithoutBrowserHandsOverItsFilesAndOpensNoWindow) {
  struct Case {
    const char* name;
    bool withFile;
  };
  for (const Case c : {Case{"no file", false}, Case{"one file", true}}) {
    SCOPED_TRACE(c.name);
    StandIns s;
    // Every way a window could open is recorded: the app browser and the
    // default browser.
    s.add("microsoft-edge", "sleep 5");
    s.add("xdg-open");
    ScratchDir base;
    Program first(base.path(), {{"PATH", s.path()}});
    ASSERT_TRUE(first.start());
    std::vector<std::string> args;
    if (c.withFile) {
      args.push_back(base.path() + "/lettre.pdf");
      writeBytes(args.back(), "%PDF-1.4\n%%EOF\n");
    }
    RunOutcome second = runToEnd(base.path(), {{"PATH", s.path()}, {"ZEROVO_NOBROWSER", "1"}}, 10s, args);
    ASSERT_TRUE(second.status);
    EXPECT_EQ(*second.status, 0);
    EXPECT_EQ(second.out.find("INTERFACE:"), std::string::npos) << "a second server was started";
    json jobs = first.state()["jobs"];
    ASSERT_EQ(jobs.size(), c.withFile ? 1u : 0u) << jobs.dump();
    if (c.withFile) {
      EXPECT_EQ(jobs[0]["name"], "lettre.pdf");
    }
    // A browser started just before the end of the second start may not
    // have written down its call yet.
    EXPECT_FALSE(s.waitCalls("microsoft-edge", 1, 1500ms));
    EXPECT_TRUE(s.calls("xdg-open").empty());
    EXPECT_TRUE(first.running());
  }
}

TEST(Window, ChromiumShowsThePageInAnAppWindow) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
  StandIns s;
  // Headless, so that it runs without a display; the program adds the rest.
  {
    std::ofstream w(s.bin() + "/chromium");
    w << "#!/bin/sh\necho $$ > '" << s.rec() << "/chromium.pid'\n"
      << "exec /usr/bin/chromium --headless --disable-gpu --no-first-run --disable-background-networking "
         "--disable-component-update --disable-sync --remote-debugging-port=0 \"$@\" 2>/dev/null\n";
  }
  fs::permissions(s.bin() + "/chromium", fs::perms::owner_all);
  ScratchDir base;
  Program p(base.path(), withWindow(s));
  ASSERT_TRUE(p.start());
  auto started = Clock::now();
  KillAtExit browser;
  ASSERT_TRUE(eventually([&] { return fs::exists(s.rec() + "/chromium.pid"); }, 10s));
  browser.pid = std::stoi(readBytes(s.rec() + "/chromium.pid"));

  // Chromium names its debugging port in the profile folder it was given.
  std::string portFile = p.dataDir() + "/fenetre/DevToolsActivePort";
  ASSERT_TRUE(eventually([&] { return std::atoi(readBytes(portFile).c_str()) > 0; }, 30s));
  httplib::Client devtools("127.0.0.1", std::atoi(readBytes(portFile).c_str()));
  // The page of this program, served at the address the window was given.
  std::string page = "http://127.0.0.1:" + std::to_string(p.port()) + "/";
  json seen;
  bool loaded = eventually(
      [&] {
        auto res = devtools.Get("/json/list");
        if (!res) return false;
        seen = json::parse(res->body, nullptr, false);
        for (const auto& t : seen) {
          if (t.is_object() && t["type"] == "page" && t["title"] == "Zimbrel PDF OCR" &&
              t["url"].get<std::string>().rfind(page, 0) == 0) {
            return true;
          }
        }
        return false;
      },
      30s);
  ASSERT_TRUE(loaded) << seen.dump();
  // What "ps" shows: no command line of any process holds the token.
  for (const auto& proc : fs::directory_iterator("/proc")) {
    std::string cmdline = readBytes(proc.path().string() + "/cmdline");
    EXPECT_EQ(cmdline.find(p.token()), std::string::npos) << proc.path() << ": " << cmdline;
  }

  // Closing the window of an idle program ends it.
  std::this_thread::sleep_until(started + 5s);
  ::kill(browser.pid, SIGTERM);
  auto status = p.wait(15s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace zimbrel::e2e
