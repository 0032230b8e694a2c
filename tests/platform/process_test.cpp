// Child processes through the real platform layer, with real programs.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stop_token>
#include <thread>

#include "common/scratch.h"
#include "platform/platform.h"

namespace zimbrel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Passes the script to the shell as one argument. The default token has no stop source behind it,
// so such a call cannot be cancelled.
RunResult sh(const std::string& script, RunOptions opt = {}, std::stop_token stop = {}) {
  return runProcess({"/bin/sh", "-c", script}, opt, stop);
}

TEST(RunProcess, BothStreamsShareOneBufferInTheOrderWritten) {
  RunResult r = sh("echo one; echo two >&2; echo three; echo four >&2; exit 3");
  EXPECT_TRUE(r.started);
  // Both streams go into the same place in the order written; two separate pipes could not tell
  // which line came first.
  EXPECT_EQ(r.out, "one\ntwo\nthree\nfour\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_FALSE(r.cancelled);
}

TEST(RunProcess, SeparatedStandardErrorStaysApart) {
  RunOptions opt;
  opt.separateStderr = true;
  RunResult r = sh("echo text; echo warning >&2", opt);
  EXPECT_EQ(r.out, "text\n");
  EXPECT_EQ(r.err, "warning\n");
  EXPECT_EQ(r.exitCode, 0);
}

TEST(RunProcess, LargeOutputOnBothSeparatedStreamsDoesNotDeadlock) {
  RunOptions opt;
  opt.separateStderr = true;
  // The 300000 bytes on standard error come first and exceed what a pipe holds by default (64 KiB
  // on Linux). A reader that drained standard output to its end first would wait on a child that
  // is itself blocked writing.
  RunResult r = sh("head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero", opt);
  EXPECT_EQ(r.err.size(), 300000u);
  EXPECT_EQ(r.out.size(), 200000u);
}

TEST(RunProcess, EndlessOutputKeepsItsStartAndItsEndOnly) {
  RunOptions opt;
  opt.separateStderr = true;
  opt.keepHead = 1000;
  opt.keepTail = 100;
  // 40 MB on each stream, the last line of each marked.
  RunResult r =
      sh("yes warning | head -c 40000000 >&2; echo last error >&2;"
         "yes text | head -c 40000000; echo last text",
         opt);
  EXPECT_EQ(r.exitCode, 0);
  // What is kept is the first 1000 and the last 100 bytes of each stream, 1100 together, counted
  // separately for the two.
  ASSERT_EQ(r.out.size(), 1100u);
  ASSERT_EQ(r.err.size(), 1100u);
  EXPECT_EQ(r.out.substr(0, 10), "text\ntext\n");
  EXPECT_EQ(r.out.substr(1100 - 11), "\nlast text\n");
  EXPECT_EQ(r.err.substr(1100 - 11), "last error\n");
  // The dropped count is everything written less what was kept: 40000000 plus the 10 bytes of
  // "last text" and its line end, less 1100, gives 39998910. The other stream's last line is one
  // byte longer.
  EXPECT_EQ(r.outDropped, 40000000u + 10 - 1100);
  EXPECT_EQ(r.errDropped, 40000000u + 11 - 1100);
  // Eight bytes stay below both limits together, so nothing is cut or counted as dropped.
  RunResult small = sh("echo one; echo two", opt);
  EXPECT_EQ(small.out, "one\ntwo\n");
  EXPECT_EQ(small.outDropped, 0u);
}

TEST(RunProcess, StandardInputIsEmpty) {
  // wc reads until its input ends, so an inherited terminal would leave it waiting. atoi skips the
  // blanks that some versions print before the number.
  RunResult r = sh("wc -c");
  EXPECT_EQ(std::atoi(r.out.c_str()), 0) << r.out;
  EXPECT_EQ(r.exitCode, 0);
}

TEST(RunProcess, ArgumentsAreNeverSeenByAShell) {
  // printf applies its format again for each further argument, so the bars mark where one argument
  // ends. A shell would have expanded $HOME and the star and cut the line at the semicolon.
  RunResult r = runProcess({"/usr/bin/printf", "%s|", "a b", "$HOME", "; echo x", "*"}, {}, {});
  EXPECT_EQ(r.out, "a b|$HOME|; echo x|*|");
}

TEST(RunProcess, ExtraEntryWinsOverAnInheritedValue) {
  ASSERT_EQ(::setenv("OMP_THREAD_LIMIT", "7", 1), 0);
  RunOptions opt;
  opt.extraEnv = {"OMP_THREAD_LIMIT=1"};
  // printenv reads the variable through getenv, which takes the first match.
  RunResult r = runProcess({"/usr/bin/printenv", "OMP_THREAD_LIMIT"}, opt, {});
  RunResult all = runProcess({"/usr/bin/env"}, opt, {});
  ::unsetenv("OMP_THREAD_LIMIT");
  EXPECT_EQ(r.out, "1\n");
  // env lists the whole environment, so this shows that the inherited entry is gone and not merely
  // placed behind the new one.
  EXPECT_EQ(all.out.find("OMP_THREAD_LIMIT=7"), std::string::npos);
  EXPECT_NE(all.out.find("PATH="), std::string::npos) << "the rest is inherited";
}

TEST(RunProcess, SetEnvReachesLaterChildren) {
  ASSERT_TRUE(setEnv("ZIMBREL_PROCESS_TEST", "v a l").ok());
  RunResult r = runProcess({"/usr/bin/printenv", "ZIMBREL_PROCESS_TEST"}, {}, {});
  ::unsetenv("ZIMBREL_PROCESS_TEST");
  EXPECT_EQ(r.out, "v a l\n");
}

TEST(RunProcess, ProgramIsLookedUpOnThePathWhenBare) {
  RunResult r = runProcess({"true"}, {}, {});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
}

TEST(RunProcess, MissingProgramGivesTheStartError) {
  RunResult r = runProcess({"/nonexistent/pdftoppm", "-v"}, {}, {});
  EXPECT_FALSE(r.started);
  // The start error is the system's bare reason, without the program's name. An exit code of -1
  // stands for no exit status at all.
  EXPECT_EQ(r.startError, "No such file or directory");
  EXPECT_EQ(r.exitCode, -1);
}

TEST(RunProcess, ChildEndedBySignalReportsIt) {
  RunResult r = sh("kill -TERM $$");
  // A child ended by a signal has no exit status either, so the code is -1 here too and signal
  // tells the cases apart; 15 is SIGTERM.
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_EQ(r.signal, 15);
}

TEST(RunProcess, AlreadyCancelledNeverStarts) {
  std::stop_source src;
  src.request_stop();
  RunResult r = sh("echo started > /dev/stderr", {}, src.get_token());
  EXPECT_FALSE(r.started);
  EXPECT_TRUE(r.cancelled);
  // Standard error would land in out as well, so an empty out confirms that the script did not
  // run.
  EXPECT_EQ(r.out, "");
}

// Cancels `src` after `after`, from another thread, as a job's cancel does.
std::jthread cancelLater(std::stop_source& src, std::chrono::milliseconds after) {
  // The thread keeps a reference to src, so src must outlive the returned jthread, which joins
  // when it is destroyed.
  return std::jthread([&src, after] {
    std::this_thread::sleep_for(after);
    src.request_stop();
  });
}

TEST(RunProcess, CancellingKillsTheChildAndItsChildrenPromptly) {
  struct Case {
    const char* name;
    std::string script;
  };
  // In the first case exec replaces the shell, so sleep is the direct child. In the second the
  // background sleeps inherit the output pipe, and killing the shell alone would leave it open for
  // thirty seconds.
  const Case cases[] = {
      {"plain child", "echo begun; exec sleep 30"},
      {"grandchildren holding the pipe", "sleep 30 & sleep 30 & echo begun; wait"},
      // setsid puts the grandchild out of the process group, so the kill
      // misses it; the call must still return without waiting for its end.
      {"grandchild in its own session", "setsid sleep 5 & echo begun; sleep 30"},
  };
  for (const auto& c : cases) {
    std::stop_source src;
    auto t0 = Clock::now();
    Clock::time_point fired;
    // fired is set before the stop is requested and read after the join, so the two threads do not
    // touch it at the same time.
    std::jthread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      fired = Clock::now();
      src.request_stop();
    });
    RunResult r = sh(c.script, {}, src.get_token());
    // Taken before the join, so that waiting for the canceller does not count as part of the call.
    auto end = Clock::now();
    canceller.join();
    EXPECT_TRUE(r.cancelled) << c.name;
    EXPECT_EQ(r.signal, 9) << c.name;
    EXPECT_EQ(r.out, "begun\n") << c.name;
    auto late = std::chrono::duration_cast<std::chrono::milliseconds>(end - fired);
    // In the last case the escaped sleep keeps the pipe open for five seconds. A call that read on
    // to the end of the output would miss this limit by far.
    EXPECT_LT(late.count(), 1000) << c.name << ": returned " << late.count() << " ms after the stop";
    EXPECT_LT(end - t0, std::chrono::seconds(3)) << c.name;
  }
}

TEST(RunProcess, CancellingKillsTheWholeProcessGroup) {
  testing::ScratchDir dir("proc");
  std::string mark = dir.file("late");
  std::stop_source src;
  auto canceller = cancelLater(src, std::chrono::milliseconds(150));
  // The grandchild would leave a mark 600 ms later if it survived the kill.
  sh("(sleep 0.6; touch " + mark + ") & wait", {}, src.get_token());
  canceller.join();
  // The kill comes at about 150 ms and the mark would appear at about 600 ms; looking after a
  // further 900 ms leaves a survivor ample time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  RunResult check = runProcess({"/usr/bin/test", "-e", mark}, {}, {});
  EXPECT_EQ(check.exitCode, 1) << "the grandchild survived the cancellation";
}

// The nice value of a process as the system reports it (field 19 of its
// /proc stat line; the name in parentheses before it may hold blanks).
int niceIn(const std::string& stat) {
  // The last closing parenthesis is searched for because the name may contain one itself. Skipping
  // it and the blank leads to field 3, so the loop counts from 3 and leaves field 19 in the
  // string.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 19; ++i) rest >> field;
  return std::stoi(field);
}

TEST(RunProcess, BackgroundChildRunsAtNiceTenAndWeStayAsWeWere) {
  const int ours = ::getpriority(PRIO_PROCESS, 0);
  // From nice 10 upwards the background child could not be told from a normal one, so the
  // comparison needs a lower start.
  ASSERT_LT(ours, 10) << "the test itself runs at nice " << ours;
  RunOptions low;
  low.background = true;
  // The child reads its own entry while it runs.
  RunResult background = sh("cat /proc/$$/stat", low);
  RunResult normal = sh("cat /proc/$$/stat");
  ASSERT_EQ(background.exitCode, 0) << background.out;
  EXPECT_EQ(niceIn(background.out), 10);
  EXPECT_EQ(niceIn(normal.out), ours);
  // The value is set for the child alone; an unprivileged process that raised its own could not
  // normally lower it again.
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), ours);
}

TEST(RunProcess, MemoryCeilingIsTheChildsAddressSpaceLimit) {
  RunOptions opt;
  opt.memoryLimit = uint64_t{300} << 20;
  RunResult limited = sh("ulimit -v", opt);
  // The limit is given in bytes and ulimit -v prints units of 1024 bytes, so 300 MiB reads as
  // 307200.
  EXPECT_EQ(limited.out, std::to_string(300 * 1024) + "\n");
  // An allocation past it fails in the child, which says so.
  RunResult big = runProcess({"/usr/bin/python3", "-c", "bytearray(1 << 30)"}, opt, {});
  EXPECT_NE(big.exitCode, 0);
  // The request is for 1 GiB against a ceiling of 300 MiB. Python reports it on standard error,
  // which is found in out because the streams are not separated here.
  EXPECT_NE(big.out.find("MemoryError"), std::string::npos) << big.out;
  EXPECT_NE(sh("ulimit -v").out, limited.out);  // only for that child
}

TEST(RunProcess, TimeCeilingKillsTheChildAndReturnsPromptly) {
  RunOptions opt;
  opt.timeLimit = std::chrono::milliseconds(300);
  auto t0 = Clock::now();
  RunResult r = sh("echo begun; sleep 30", opt);
  // The bound is generous for a slow machine yet far below the thirty seconds that the sleep would
  // take.
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, 9);
  // What the child printed before it was killed is kept.
  EXPECT_EQ(r.out, "begun\n");
  RunResult quick = sh("echo fine", opt);
  EXPECT_FALSE(quick.timedOut);
  EXPECT_EQ(quick.exitCode, 0);
}

// A child that uses no processor time is ended at the stall limit, long
// before its time ceiling; one that computes runs on past it.
TEST(RunProcess, StallLimitEndsAChildThatStoppedWorkingOnly) {
  RunOptions opt;
  opt.timeLimit = std::chrono::seconds(60);
  opt.stallLimit = std::chrono::milliseconds(1500);
  // The second script stops itself with SIGSTOP. A stopped process uses no processor time and
  // cannot act on most signals, but SIGKILL still ends it.
  for (const char* idle : {"echo begun; sleep 60", "echo begun; kill -STOP $$"}) {
    SCOPED_TRACE(idle);
    auto t0 = Clock::now();
    RunResult r = sh(idle, opt);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(6));
    EXPECT_TRUE(r.stalled);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 9);
    EXPECT_EQ(r.out, "begun\n");
  }
  // About three seconds of shell arithmetic: busy all along.
  auto t0 = Clock::now();
  // The loop prints nothing until it ends, so silence alone must not count as a stall. With date
  // counting whole seconds it lasts between two and three seconds, in either case longer than the
  // limit of 1.5.
  RunResult busy = sh("end=$(( $(date +%s) + 3 )); while [ $(date +%s) -lt $end ]; do :; done; echo done", opt);
  // Confirms that the run outlasted the limit; a shorter one would leave stalled false without
  // proving anything.
  EXPECT_GT(Clock::now() - t0, opt.stallLimit);
  EXPECT_FALSE(busy.stalled);
  EXPECT_EQ(busy.exitCode, 0);
  EXPECT_EQ(busy.out, "done\n");
}

// Output that never stops does not keep the ceiling from being seen.
TEST(RunProcess, TimeCeilingHoldsWhileTheChildPrintsWithoutEnd) {
  RunOptions opt;
  opt.timeLimit = std::chrono::milliseconds(500);
  auto t0 = Clock::now();
  // yes has output ready at every moment, so a ceiling looked at only when the pipe falls quiet
  // would not be noticed.
  RunResult r = sh("yes flood", opt);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
  EXPECT_TRUE(r.timedOut);
}

TEST(RunProcess, ParallelCallsEachGetTheirOwnOutput) {
  std::vector<std::jthread> threads;
  // Sized before the threads start, so each writes to its own element and no growth moves the
  // elements under them.
  std::vector<RunResult> results(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&results, i] { results[i] = sh("for n in 1 2 3; do echo " + std::to_string(i) + "; done"); });
  }
  // Destroying the jthreads joins them, which has to happen before the results are read.
  threads.clear();
  for (int i = 0; i < 8; ++i) {
    std::string d = std::to_string(i);
    EXPECT_EQ(results[i].out, d + "\n" + d + "\n" + d + "\n");
  }
}

TEST(StartChild, StartsDetachedAndCanBeWaitedFor) {
  auto child = startChild({"/bin/sh", "-c", "exit 4"});
  ASSERT_TRUE(child.ok()) << child.error().describe();
  // wait passes on the exit status, while a program that cannot be started is already an error
  // from startChild and gives no child to wait for.
  EXPECT_EQ(child.value()->wait(), 4);
  auto missing = startChild({"/nonexistent/program"});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().detail().find("No such file"), std::string::npos);
}

TEST(EnginePlaces, RuntimeFolderIsBesideTheProgram) {
  std::string exe = exePath();
  ASSERT_FALSE(exe.empty());
  // Cuts the path at its last slash, so /opt/app/tests would give /opt/app and an expected runtime
  // folder of /opt/app/runtime.
  std::string dir = exe.substr(0, exe.rfind('/'));
  EXPECT_EQ(runtimeDir(), dir + "/runtime");
  EXPECT_TRUE(programInstallDirs().empty());
  EXPECT_TRUE(systemPackagedEngine());
}

}  // namespace
}  // namespace zimbrel::platform
