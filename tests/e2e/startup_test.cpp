// Start, hand-over, listening failures and quit of the real program.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "common/standins.h"
#include "harness.h"
#include "seed.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::StandIns;

TEST(Startup, PrintsInterfaceLineAndWritesInstanceFile) {
  ScratchDir base;
  Program p(base.path());
  ASSERT_TRUE(p.start());
  EXPECT_TRUE(std::regex_match(p.address(), std::regex(R"(http://127\.0\.0\.1:\d+/\?t=[0-9a-f]{32})"))) << p.address();
  std::string instance = p.dataDir() + "/instance.txt";
  EXPECT_EQ(readBytes(instance), p.address());  // exactly, no line end
  struct stat st {};
  ASSERT_EQ(::stat(instance.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(fs::is_directory(p.dataDir() + "/outils"));
  EXPECT_TRUE(fs::is_directory(p.dataDir() + "/travail"));

  std::string log = readBytes(p.dataDir() + "/journal.txt");
  std::regex startLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Zimbrel PDF OCR 1\.2\.3 prêt sur port )" +
                       std::to_string(p.port()) + "\n");
  EXPECT_TRUE(std::regex_search(log, startLine)) << log;
}

TEST(Startup, EachRunHasAFreshToken) {
  ScratchDir a, b;
  Program p1(a.path()), p2(b.path());
  ASSERT_TRUE(p1.start());
  ASSERT_TRUE(p2.start());
  EXPECT_NE(p1.token(), p2.token());
}

TEST(Startup, SecondStartHandsOverWithoutTouchingAnything) {
  ScratchDir base;
  Program first(base.path());
  ASSERT_TRUE(first.start());
  // A change so that both saved files exist.
  ASSERT_TRUE(first.post("cancel", R"({"id":"000000000000"})"));
  std::string dir = first.dataDir();
  ASSERT_TRUE(eventually([&] { return fs::exists(dir + "/reglages.json"); }, 3s));
  std::this_thread::sleep_for(100ms);
  auto snapshot = [&] {
    std::vector<std::string> v;
    for (auto name : {"liste.json", "reglages.json", "instance.txt", "journal.txt"}) {
      v.push_back(readBytes(dir + "/" + name));
    }
    return v;
  };
  auto before = snapshot();
  auto journalSize = fs::file_size(dir + "/journal.txt");

  // No browser on its search path: the window it opens must not be a real one.
  RunOutcome second = runToEnd(base.path(), {{"PATH", "/nonexistent"}}, 5s);
  ASSERT_TRUE(second.status.has_value()) << "the second start kept running";
  EXPECT_EQ(*second.status, 0);
  EXPECT_EQ(second.out.find("INTERFACE:"), std::string::npos);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(fs::file_size(dir + "/journal.txt"), journalSize);
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(first.client()->Get("/ping"));
}

TEST(Startup, PortInUseEndsWithStatusOneAndALogLine) {
  ScratchDir a, b;
  Program first(a.path());
  ASSERT_TRUE(first.start());
  std::string port = std::to_string(first.port());
  RunOutcome second = runToEnd(b.path(), {{"ZEROVO_PORT", port}}, 5s);
  ASSERT_TRUE(second.status.has_value());
  EXPECT_EQ(*second.status, 1);
  std::string log = readBytes(b.path() + "/ZimbrelOCR/journal.txt");
  EXPECT_NE(log.find("listen tcp 127.0.0.1:" + port + ": bind: "), std::string::npos) << log;
}

// A start that cannot serve ends while every task it started still has the
// App under it: an end signal that comes meanwhile, at any moment, ends it
// cleanly too (status 0 before the failure is known, 1 after), and the
// sanitizers, in their build, see nothing.
TEST(Startup, AFailedStartEndsCleanlyWhateverSignalComesMeanwhile) {
  ScratchDir a;
  Program first(a.path());
  ASSERT_TRUE(first.start());
  const std::string port = std::to_string(first.port());
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    ScratchDir b, errDir;
    const std::string errFile = errDir.path() + "/stderr";
    Program p(b.path(), {{"ZEROVO_PORT", port}});
    p.setStderrFile(errFile);
    ASSERT_TRUE(p.launch());
    if (round > 0) {
      // Once the end-signal watcher is there (the journal is opened after
      // it), at a later moment each round.
      ASSERT_TRUE(eventually([&] { return fs::exists(p.dataDir() + "/journal.txt"); }, 5s));
      std::this_thread::sleep_for(std::chrono::microseconds(500 * (round - 1)));
      ::kill(p.pid(), SIGTERM);
    }
    auto status = p.wait(10s);
    ASSERT_TRUE(status.has_value()) << "it hung";
    EXPECT_TRUE(*status == 1 || (round > 0 && *status == 0)) << *status;
    const std::string err = readBytes(errFile);
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    if (*status == 1) {
      EXPECT_NE(readBytes(p.dataDir() + "/journal.txt").find("listen tcp 127.0.0.1:" + port), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(p.dataDir() + "/instance.txt"));
  }
}

TEST(Startup, FixedPortIsUsed) {
  ScratchDir base;
  int port = freePort();
  Program p(base.path(), {{"ZEROVO_PORT", std::to_string(port)}});
  ASSERT_TRUE(p.start());
  EXPECT_EQ(p.port(), port);
}

TEST(Startup, NonNumericPortIsAFatalListenError) {
  ScratchDir base;
  RunOutcome r = runToEnd(base.path(), {{"ZEROVO_PORT", "http"}}, 5s);
  ASSERT_TRUE(r.status.has_value());
  EXPECT_EQ(*r.status, 1);
}

// With the data folder's lock free no instance can be alive, so the address
// left in "instance.txt" is not even asked.
TEST(Startup, AStaleInstanceFileIsNotPingedWhenTheLockIsFree) {
  ScratchDir base;
  // A port that accepts connections but never answers: the worst case.
  int silent = freePort();
  std::atomic<int> pings{0};
  httplib::Server never;
  std::thread t([&] {
    never.Get("/ping", [&](const httplib::Request&, httplib::Response&) {
      ++pings;
      std::this_thread::sleep_for(1500ms);
    });
    never.listen("127.0.0.1", silent);
  });
  ASSERT_TRUE(eventually([&] { return never.is_running(); }, 2s));
  writeBytes(base.path() + "/ZimbrelOCR/instance.txt", "  http://127.0.0.1:" + std::to_string(silent) + "/?t=0123\n");
  Program p(base.path());
  ASSERT_TRUE(p.start());
  EXPECT_EQ(readBytes(p.dataDir() + "/instance.txt"), p.address());
  EXPECT_EQ(pings, 0);
  never.stop();
  t.join();
}

// Two starts at once on one data folder, over several rounds: exactly one
// serves and the other hands over to it. Two more starts while the winner
// runs a job hand over too and leave its work folder alone. The winner is
// then killed, so every later round begins with a stale "instance.txt".
TEST(Startup, StartsRacingOnOneDataFolderLeaveExactlyOneServing) {
  StandIns s;
  slowPoppler(s);
  s.add("microsoft-edge");  // the windows: the winner's own and each hand-over's
  ScratchDir base, results;
  const std::string dir = base.path() + "/ZimbrelOCR";
  const std::string id = "cccccccccccc";
  auto env = engineEnv(s.bin(), s.path());
  // A start told to open no window hands over without one either.
  env["ZEROVO_NOBROWSER"] = "";
  auto raceTwo = [&](Program& a, Program& b) {
    EXPECT_TRUE(a.launch());
    EXPECT_TRUE(b.launch());
    return std::pair{a.awaitInterface(), b.awaitInterface()};
  };
  auto handedOverTo = [&](Program& loser, const Program& winner, std::size_t windows) {
    auto status = loser.wait(10s);
    ASSERT_TRUE(status) << "a start that lost kept running";
    EXPECT_EQ(*status, 0);
    ASSERT_TRUE(s.waitCalls("microsoft-edge", windows));
    // The window opens on the winner's port (with a one-time code of its own).
    const std::string app = "--app=http://127.0.0.1:" + std::to_string(winner.port()) + "/?";
    for (const auto& call : s.calls("microsoft-edge")) EXPECT_TRUE(call.at(0).starts_with(app)) << call.at(0);
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    s.clearCalls();
    // The killed winner's run would count against the job at the next start.
    seedSettings(dir, {{"dir", results.path()}});
    seedJobs(dir, {seededJob(dir, id, "attente")});
    Program a(base.path(), env), b(base.path(), env);
    auto [aServes, bServes] = raceTwo(a, b);
    ASSERT_NE(aServes, bServes) << "both or neither served";
    Program& winner = aServes ? a : b;
    handedOverTo(aServes ? b : a, winner, 2);

    ASSERT_TRUE(eventually([&] { return statusOf(winner, id) == "encours"; }, 10s));
    ASSERT_TRUE(s.waitCalls("pdfinfo", 1));
    const std::string mark = dir + "/travail/" + id + "/mark";
    writeBytes(mark, "in use");
    Program c(base.path(), env), d(base.path(), env);
    auto [cServes, dServes] = raceTwo(c, d);
    EXPECT_FALSE(cServes);
    EXPECT_FALSE(dServes);
    handedOverTo(c, winner, 3);
    handedOverTo(d, winner, 4);
    EXPECT_TRUE(fs::exists(mark));
    EXPECT_EQ(statusOf(winner, id), "encours");

    winner.kill();
    for (const auto& call : fs::directory_iterator(s.rec())) {
      std::string name = call.path().filename().string();
      if (name.rfind("pdfinfo.", 0) == 0) ::kill(std::stoi(name.substr(8)), SIGKILL);  // outlives the kill
    }
  }
}

TEST(Startup, QuitRemovesInstanceFileAndExitsZero) {
  ScratchDir base;
  Program p(base.path());
  ASSERT_TRUE(p.start());
  auto t0 = std::chrono::steady_clock::now();
  auto res = p.post("quit");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{\"ok\":true}\n");
  auto status = p.wait(5s);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_GE(took, 1000ms);  // 300 ms, then the cancels, then at least 800 ms for the other tabs
  EXPECT_LT(took, 3s);      // no job to wait for
  EXPECT_FALSE(fs::exists(p.dataDir() + "/instance.txt"));
}

}  // namespace
}  // namespace zimbrel::e2e
