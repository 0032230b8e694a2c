// The command runner over real child processes.
#include "pipeline/runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "common/scratch.h"

namespace zimbrel::pipeline {
namespace {

namespace fs = std::filesystem;
using zimbrel::testing::ScratchDir;
using Clock = std::chrono::steady_clock;

// Writes an executable shell script.
std::string script(const std::string& dir, const std::string& name, const std::string& body) {
  std::string p = dir + "/" + name;
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before a test runs it.
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  ::chmod(p.c_str(), 0755);
  return p;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied now, because the setenv below may invalidate the pointer getenv returned.
    if (had_) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A variable that was unset before is removed again rather than left empty, which a child could
  // tell apart.
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(RunCmd, ARunPastItsCeilingFailsAsPageTooBig) {
  CmdOptions memory;
  // 256 << 20 bytes is 256 MiB. The first script asks for 1 << 30 bytes (1 GiB) and hits the
  // ceiling; the second asks for 1 MiB, which leaves room for the interpreter itself.
  memory.memoryLimit = uint64_t{256} << 20;
  CmdResult big = runCmd({}, "/usr/bin/python3", {"-c", "bytearray(1 << 30)"}, memory);
  EXPECT_TRUE(big.overLimit);
  EXPECT_EQ(big.error.code(), ErrorCode::kPageTooBig);
  CmdResult fits = runCmd({}, "/usr/bin/python3", {"-c", "bytearray(1 << 20)"}, memory);
  EXPECT_TRUE(fits.error.ok()) << fits.error.describe();

  CmdOptions time;
  time.timeLimit = std::chrono::milliseconds(200);
  CmdResult slow = runCmd({}, "/bin/sleep", {"30"}, time);
  EXPECT_TRUE(slow.overLimit);
  EXPECT_EQ(slow.error.code(), ErrorCode::kPageTooBig);

  // Without a ceiling, a failure keeps its own text.
  CmdResult plain = runCmd({}, "/bin/sh", {"-c", "echo out of memory; exit 3"});
  // The words "out of memory" in the output do not make this an over-limit run: with no ceiling
  // set, it stays an ordinary tool failure.
  EXPECT_FALSE(plain.overLimit);
  EXPECT_EQ(plain.error.code(), ErrorCode::kTool);
  EXPECT_EQ(plain.error.detail(), "sh : exit status 3 out of memory");
}

// A tool that stopped working (here stopped outright) is ended at the stall
// limit, well inside its page ceiling, and says so: it is no page too large.
TEST(RunCmd, AToolThatStopsWorkingIsEndedAsHungNotAsPageTooBig) {
  EXPECT_EQ(CmdOptions{}.stallLimit, kToolStallLimit) << "every run has the limit unless it says otherwise";
  CmdOptions opt;
  opt.timeLimit = std::chrono::minutes(10);
  // The message further down gives whole seconds, so 1200 ms reads there as "1 s".
  opt.stallLimit = std::chrono::milliseconds(1200);
  auto t0 = Clock::now();
  // $$ is the shell's own process id: it stops itself, so it neither exits nor uses processor
  // time. The line it wrote first does not appear in the error text.
  CmdResult stopped = runCmd({}, "/bin/sh", {"-c", "echo begun >&2; kill -STOP $$"}, opt);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(6));
  EXPECT_FALSE(stopped.overLimit);
  EXPECT_EQ(stopped.error.code(), ErrorCode::kToolHung);
  EXPECT_EQ(stopped.error.detail(), "sh : no processor time used for 1 s, ended");
}

TEST(RunCmd, ToolsRunBelowNormalPriority) {
  // The second field of stat is the program name in parentheses and may hold blanks, so the line
  // is cut after the first ")" and what is left starts with field 3, the state.
  CmdResult r = runCmd({}, "/bin/sh", {"-c", "cut -d')' -f2- /proc/$$/stat"});
  ASSERT_TRUE(r.error.ok()) << r.error.describe();
  std::istringstream fields(r.output);  // from field 3 on
  std::string f;
  // Each read overwrites f, so after 17 reads it holds field 19, the nice value.
  for (int i = 3; i <= 19; ++i) fields >> f;
  EXPECT_EQ(f, "10") << r.output;
}

TEST(RunCmd, SuccessGivesTheOutputAndNoError) {
  CmdResult r = runCmd({}, "/bin/sh", {"-c", "echo out; echo err >&2"});
  EXPECT_TRUE(r.error.ok());
  // By default both streams land in the one output, in the order written here.
  EXPECT_EQ(r.output, "out\nerr\n");
}

TEST(RunCmd, FailureTextsNameTheProgramTheStatusAndTheLastLine) {
  ScratchDir dir;
  struct Case {
    const char* name;
    const char* body;
    const char* text;
    const char* output;
  };
  // The error text takes the last line that is not blank, trimmed and without its CR, while the
  // output keeps every byte. A silent failure still has the blank after the status, with nothing
  // behind it.
  const Case cases[] = {
      {"two CRLF lines and an empty one on stderr", "printf 'first\\r\\nsecond\\r\\n\\n' >&2; exit 2",
       "tool-a : exit status 2 second", "first\r\nsecond\r\n\n"},
      {"silent exit 1", "exit 1", "tool-a : exit status 1 ", ""},
      {"last line on stdout after stderr", "echo warn >&2; echo '  done  '; exit 5", "tool-a : exit status 5 done",
       "warn\n  done  \n"},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same tool-a, so the name in the texts stays the same.
    std::string prog = script(dir.path(), "tool-a", c.body);
    CmdResult r = runCmd({}, prog, {});
    ASSERT_FALSE(r.error.ok()) << c.name;
    EXPECT_EQ(r.error.code(), ErrorCode::kTool) << c.name;
    EXPECT_EQ(r.error.detail(), c.text) << c.name;
    EXPECT_EQ(r.output, c.output) << c.name << ": the output comes with the error";
  }
}

TEST(RunCmd, StartFailureNamesTheFileAndEndsWithOneBlank) {
  CmdResult r = runCmd({}, "/nonexistent/folder/pdftoppm", {"-v"});
  ASSERT_FALSE(r.error.ok());
  EXPECT_EQ(r.error.code(), ErrorCode::kTool);
  EXPECT_EQ(r.error.detail(), "pdftoppm : No such file or directory ");
}

TEST(RunCmd, ArgumentsArePassedOneByOneInOrder) {
  // printf repeats its format for each argument, so the empty one shows as "[]". "$(x)" comes
  // through unexpanded because no shell stands between.
  CmdResult r = runCmd({}, "/usr/bin/printf", {"[%s]", "a b", "", "'q'", "$(x)"});
  EXPECT_EQ(r.output, "[a b][]['q'][$(x)]");
}

TEST(RunCmd, ChildSeesOneThreadForOpenMpOverAnInheritedValue) {
  ScopedEnv env("OMP_THREAD_LIMIT", "8");
  CmdResult r = runCmd({}, "/usr/bin/printenv", {"OMP_THREAD_LIMIT"});
  EXPECT_EQ(r.output, "1\n");
}

TEST(RunCmd, SeparatedStreamsKeepTheResultClean) {
  CmdOptions opt;
  // With the streams apart, the failure text is taken from stderr, so "page" on stdout does not
  // show up in it.
  opt.separateStderr = true;
  CmdResult ok = runCmd({}, "/bin/sh", {"-c", "echo page; echo 'Syntax Warning' >&2"}, opt);
  EXPECT_EQ(ok.output, "page\n");
  EXPECT_EQ(ok.errors, "Syntax Warning\n");
  CmdResult bad = runCmd({}, "/bin/sh", {"-c", "echo page; echo 'Syntax Error' >&2; exit 1"}, opt);
  EXPECT_EQ(bad.error.detail(), "sh : exit status 1 Syntax Error");
}

TEST(RunCmd, CancellingEndsTheCallPromptlyWithTheBareFailure) {
  std::stop_source src;
  Clock::time_point fired;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Noted before the stop is requested, so the measured time covers the whole way from the
    // request to the return.
    fired = Clock::now();
    src.request_stop();
  });
  auto t0 = Clock::now();
  CmdResult r = runCmd(src.get_token(), "/bin/sleep", {"30"});
  auto end = Clock::now();
  // Joining first makes it safe to read fired, which the other thread writes.
  canceller.join();
  auto ms = std::chrono::duration_cast<std::chrono::microseconds>(end - fired).count() / 1000.0;
  std::printf("returned %.2f ms after the cancellation (%.0f ms in all)\n", ms,
              std::chrono::duration<double, std::milli>(end - t0).count());
  EXPECT_LT(ms, 200.0);
  ASSERT_FALSE(r.error.ok());
  EXPECT_EQ(r.error.code(), ErrorCode::kCancelled);
  EXPECT_EQ(r.error.detail(), "signal 9") << "not the formatted text";
}

TEST(RunCmd, AlreadyCancelledStartsNothing) {
  ScratchDir dir;
  std::string mark = dir.path() + "/ran";
  std::stop_source src;
  src.request_stop();
  CmdResult r = runCmd(src.get_token(), "/usr/bin/touch", {mark});
  // touch would have created the file, so its absence shows that no child ran, which the error
  // alone would not prove.
  EXPECT_FALSE(r.error.ok());
  EXPECT_FALSE(fs::exists(mark));
}

TEST(LastLine, TakesTheLastNonBlankLineTrimmed) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {" \r\n\t\n", ""},
      {"one", "one"},
      {"one\ntwo\n", "two"},
      {"one\r\n  two  \r\n\r\n\n", "two"},
      {"Error: a\n\n   \n", "Error: a"},
      {"a\n b c \t", "b c"},
  };
  for (const auto& c : cases) EXPECT_EQ(lastLine(c.in), c.want) << "input: " << c.in;
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    poppler = root.path() + "/poppler";
    onPath = root.path() + "/path";
    fs::create_directories(poppler);
    fs::create_directories(onPath);
  }
  void setPoppler(const std::string& folder) {
    // The setup is shared state of the app, so it is written under the app's mutex.
    MutexLock lock(app.mu);
    app.setup.Poppler = folder;
  }

  // Declared before app, whose initializer uses its path; being destroyed in reverse order, the
  // folder also outlives the app.
  ScratchDir root;
  App app{root.path() + "/data", std::string(32, 'a')};
  std::string poppler;
  std::string onPath;
};

TEST_F(ToolTest, FileInThePopplerFolderWinsOverThePath) {
  std::string mine = script(poppler, "pdftoppm", "exit 0");
  script(onPath, "pdftoppm", "exit 0");
  ScopedEnv path("PATH", onPath + ":/usr/bin:/bin");
  setPoppler(poppler);
  EXPECT_EQ(tool(app, "pdftoppm"), mine);
}

TEST_F(ToolTest, FolderOfThatNameIsNotTheProgram) {
  // A directory passes a bare existence test, so the lookup has to check for a file before it
  // settles on the folder's candidate.
  fs::create_directories(poppler + "/pdftoppm");
  std::string other = script(onPath, "pdftoppm", "exit 0");
  // Only the scratch folder is on the path, so a pdftoppm installed on the machine cannot be found
  // instead.
  ScopedEnv path("PATH", onPath);
  setPoppler(poppler);
  EXPECT_EQ(tool(app, "pdftoppm"), other);
}

TEST_F(ToolTest, NothingAnywhereGivesTheFolderCandidateWhoseRunFails) {
  ScopedEnv path("PATH", onPath);
  setPoppler(poppler);
  std::string t = tool(app, "pdftoppm");
  EXPECT_EQ(t, poppler + "/pdftoppm");
  CmdResult r = runCmd({}, t, {"-v"});
  // rfind with position 0 tests for a prefix: the text starts with the program's name, whatever
  // the system's reason after it.
  EXPECT_EQ(r.error.detail().rfind("pdftoppm : ", 0), 0u) << r.error.describe();
}

TEST_F(ToolTest, EmptyFolderUsesTheSearchPathOrTheBareName) {
  std::string found = script(onPath, "pdfinfo", "exit 0");
  ScopedEnv path("PATH", onPath);
  setPoppler("");
  EXPECT_EQ(tool(app, "pdfinfo"), found);
  // Found neither in a folder nor on the path, the name comes back as it was given.
  EXPECT_EQ(tool(app, "pdfunite"), "pdfunite");
}

TEST(SystemRunner, RunsRealPrograms) {
  CmdRunner run = systemRunner();
  // The empty braces are a stop token that can never be triggered and, at the end, default
  // options.
  CmdResult r = run({}, "/bin/echo", {"hi"}, {});
  EXPECT_EQ(r.output, "hi\n");
}

}  // namespace
}  // namespace zimbrel::pipeline
