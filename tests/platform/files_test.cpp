// Whole-file reading and the atomic replacement that every written file goes
// through: content, modes, errors, and what is left on disk when a step fails.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/scratch.h"
#include "platform/platform.h"

namespace zimbrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

// Gives the bare names in one folder, without descending. A sorted set makes the comparison
// independent of the order in which the directory lists them.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The mask can only be read by setting it, so it is zero for a moment and then put back. It
// belongs to the whole process: call this while no other thread is creating files.
mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(ReadFile, GivesEveryByte) {
  ScratchDir d;
  std::string big(300000, '\0');
  // Since 7 and 256 share no factor, i * 7 runs through all 256 byte values before it repeats, so
  // NUL, line ends and bytes above 127 all occur.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // The explicit length of 14 carries the text past its NUL; built from the literal alone, the
  // string would stop after the five bytes of "short".
  for (const std::string& bytes : {std::string(), std::string("short\0binary\r\n", 14), big}) {
    ASSERT_TRUE(writeBytes(d.file("f"), bytes));
    Result<std::string> got = readFile(d.file("f"));
    ASSERT_TRUE(got.ok()) << got.error().describe();
    EXPECT_EQ(got.value(), bytes);
  }
}

TEST(ReadFile, NamesTheFileAndTheReason) {
  ScratchDir d;
  EXPECT_EQ(readFile(d.file("nope")).error().describe(), "E_FILE open " + d.file("nope") + ": No such file or directory");
  fs::create_directories(d.file("folder"));
  // Linux lets a folder be opened for reading and refuses the read itself, so the step named is
  // "read" here and "open" for the missing file.
  EXPECT_EQ(readFile(d.file("folder")).error().describe(), "E_FILE read " + d.file("folder") + ": Is a directory");
}

TEST(ReadFile, RefusesMoreThanTheLimit) {
  ScratchDir d;
  ASSERT_TRUE(writeBytes(d.file("f"), "0123456789"));
  // The limit is inclusive: ten bytes pass with a limit of 10 and are refused with 9.
  EXPECT_TRUE(readFile(d.file("f"), 10).ok());
  Result<std::string> over = readFile(d.file("f"), 9);
  ASSERT_FALSE(over.ok());
  EXPECT_NE(over.error().detail().find(d.file("f")), std::string::npos) << over.error().describe();
}

TEST(WriteFileAtomic, ReplacesAndLeavesNoTemporary) {
  ScratchDir d;
  std::string p = d.file("f.json");
  // The old content is much longer than the new, so writing over it in place without truncating
  // would leave a tail of L's.
  ASSERT_TRUE(writeBytes(p, std::string(100000, 'L')));
  ASSERT_TRUE(writeFileAtomic(p, "old").ok());
  ASSERT_TRUE(writeFileAtomic(p, "new").ok());
  EXPECT_EQ(readBytes(p), "new");
  EXPECT_EQ(namesIn(d.path()), std::set<std::string>{"f.json"});
}

TEST(WriteFileAtomic, NewFileTakesTheModeBeforeTheUmask) {
  ScratchDir d;
  for (unsigned mode : {0600u, 0644u, 0666u}) {
    // The name uses the mode in decimal: 0600 gives m384, 0644 gives m420 and 0666 gives m438. The
    // m420 replaced below is thus the file created with 0644.
    std::string p = d.file("m" + std::to_string(mode));
    ASSERT_TRUE(writeFileAtomic(p, "x", mode).ok());
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // With a umask of 022, for example, 0666 comes out as 0644 while 0600 stays as it is.
    EXPECT_EQ(st.st_mode & 0777, mode & ~currentUmask()) << mode;
  }
  // A replaced file takes the new mode, not the old one's.
  ASSERT_TRUE(writeFileAtomic(d.file("m420"), "y", 0600).ok());
  struct stat st {};
  ASSERT_EQ(::stat(d.file("m420").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u & ~currentUmask());
}

TEST(WriteFileAtomic, MissingFolderFailsAndCreatesNothing) {
  ScratchDir d;
  Error err = writeFileAtomic(d.file("absent/out.docx"), "x");
  // The error names the target the caller asked for, not the temporary, although the temporary is
  // what gets written first.
  EXPECT_EQ(err.describe(), "E_FILE open " + d.file("absent/out.docx") + ": No such file or directory");
  EXPECT_TRUE(fs::is_empty(d.path()));
}

TEST(WriteFileAtomic, FailedReplaceLeavesTargetAndRemovesTemporary) {
  ScratchDir d;
  // A folder in the way: the temporary is written, the final move fails.
  std::string p = d.file("taken.docx");
  fs::create_directory(p);
  ASSERT_TRUE(writeBytes(p + "/keep", "mine"));
  Error err = writeFileAtomic(p, "x");
  // rfind with position 0 tests for a prefix. It pins the failing step and the path, and leaves
  // the system's own reason open.
  EXPECT_EQ(err.detail().rfind("rename " + p + ": ", 0), 0u) << err.describe();
  EXPECT_EQ(namesIn(d.path()), std::set<std::string>{"taken.docx"});
  EXPECT_EQ(readBytes(p + "/keep"), "mine");
}

TEST(WriteFileAtomic, FilesBesideTheTargetAreLeftAlone) {
  ScratchDir d;
  std::string p = d.file("out.docx");
  // A folder under this name would make any attempt to write a temporary there fail, so success
  // shows that another name was chosen.
  fs::create_directory(p + ".tmp");
  ASSERT_TRUE(writeBytes(p + ".old.tmp", "other"));
  ASSERT_TRUE(writeFileAtomic(p, "x").ok());
  EXPECT_EQ(readBytes(p), "x");
  EXPECT_TRUE(fs::is_directory(p + ".tmp"));
  EXPECT_EQ(readBytes(p + ".old.tmp"), "other");
}

// Writers racing on one file must never share a temporary: each result is
// one writer's bytes whole, and nothing is left behind.
TEST(WriteFileAtomic, ConcurrentCallsNeverShareATemporary) {
  ScratchDir d;
  std::string p = d.file("liste.json");
  constexpr int kWriters = 8;
  constexpr int kRounds = 40;
  std::vector<std::string> contents;
  // Each writer has its own letter and length, from 20000 a's to 27000 h's, so a mixture of two
  // writers equals none of them. The strings are complete before the threads start and are just
  // read after that.
  for (int w = 0; w < kWriters; ++w) contents.emplace_back(20000 + 1000 * w, static_cast<char>('a' + w));
  // Each thread adds to its own slot, so the counters need no lock.
  std::vector<int> failures(kWriters, 0);
  {
    // The jthreads join when this block ends, so the checks below see the final counts and a file
    // nobody is writing.
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        for (int i = 0; i < kRounds; ++i) failures[w] += writeFileAtomic(p, contents[w]).ok() ? 0 : 1;
      });
    }
  }
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(failures[w], 0) << "writer " << w;
  std::string now = readBytes(p);
  // Which writer comes last is not fixed, so any one of the eight contents is accepted as long as
  // it is whole.
  EXPECT_NE(std::find(contents.begin(), contents.end(), now), contents.end()) << now.size() << " bytes";
  EXPECT_EQ(namesIn(d.path()), std::set<std::string>{"liste.json"});
}

// A writer killed at random instants leaves either the old or the new file,
// whole.
TEST(WriteFileAtomic, SurvivesKillAtAnyInstant) {
  ScratchDir d;
  std::string p = d.file("liste.json");
  // The two contents differ in letter and in length, so a file cut short or mixed from both
  // matches neither.
  std::string a(300000, 'a'), b(200000, 'b');
  ASSERT_TRUE(writeFileAtomic(p, a).ok());
  // The fixed seed repeats the same series of delays on each run; where the kill lands in the
  // writer still depends on scheduling.
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child loops until it is killed and so never returns into the test framework. It begins
      // with b, because the file starts out as a, and then alternates.
      for (int i = 0;; ++i) (void)writeFileAtomic(p, i % 2 ? a : b);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child has been reaped by now, so nothing writes while this reads. The folder is not
    // listed, since a killed writer has no chance to remove its temporary.
    std::string now = readBytes(p);
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

// A target whose name is as long as the file system takes is written like
// any other, through a temporary whose own name always fits, and whole
// files and pieces alike.
TEST(WriteFileAtomic, TargetsAsLongAsNamesGoAreWritten) {
  ScratchDir d;
  // Common Linux file systems take 255 bytes in a name. At 254 and 255 there is no room left for a
  // suffix such as ".tmp", so the temporary cannot be named by extending the target.
  for (std::size_t size : {200u, 240u, 250u, 254u, 255u}) {
    SCOPED_TRACE(size);
    std::string p = d.file(std::string(size, 'n'));
    // Checked first so that a file system with a lower limit shows up here and not as a failed
    // write.
    ASSERT_TRUE(nameFits(d.path(), std::string(size, 'n')));
    ASSERT_TRUE(writeFileAtomic(p, "whole").ok());
    EXPECT_EQ(readBytes(p), "whole");
    // The callback hands over the content piece by piece and stops at the first piece refused. A
    // default Error means success and lets the replacement go ahead.
    Error err = writeFileAtomicWith(p, 0644, [](const ByteSink& sink) {
      for (const char* piece : {"in ", "pieces"}) {
        if (Error e = sink(piece); !e.ok()) return e;
      }
      return Error();
    });
    ASSERT_TRUE(err.ok()) << err.describe();
    EXPECT_EQ(readBytes(p), "in pieces");
    EXPECT_EQ(namesIn(d.path()), std::set<std::string>{std::string(size, 'n')});
    // Removed so that the listing in the next round holds that round's name alone.
    fs::remove(p);
  }
}

TEST(WriteFileAtomicWith, AFailedPieceEndsItAndLeavesTheTargetAsItWas) {
  ScratchDir d;
  std::string p = d.file("out.pdf");
  ASSERT_TRUE(writeBytes(p, "before"));
  // One piece has already gone out when the callback fails. Its error must reach the caller
  // unchanged, code and text, and the partial content must not replace the target.
  Error err = writeFileAtomicWith(p, 0644, [](const ByteSink& sink) {
    (void)sink("half a file");
    return Error::fail(ErrorCode::kOther, "PDF : broken");
  });
  EXPECT_EQ(err.code(), ErrorCode::kOther);
  EXPECT_EQ(err.detail(), "PDF : broken");
  EXPECT_EQ(readBytes(p), "before");
  EXPECT_EQ(namesIn(d.path()), std::set<std::string>{"out.pdf"});
}

TEST(NameFits, CountsTheBytesOfTheName) {
  ScratchDir d;
  // Builds a name whose length in letters and in bytes differ: 127 letters and an "a" make 255
  // bytes and fit, while 128 letters make 256 and do not.
  auto arabic = [](int letters) {  // two bytes a letter
    std::string s;
    for (int i = 0; i < letters; ++i) s += "م";
    return s;
  };
  struct Case {
    std::string name;
    bool fits;
  } cases[] = {
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
      {arabic(127) + "a", true},
      {arabic(128), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nameFits(d.path(), c.name), c.fits) << c.name.size();
    // What it says is what the file system does.
    std::ofstream f(d.file(c.name));
    EXPECT_EQ(f.good(), c.fits) << c.name.size();
  }
}

TEST(CopyFileAtomic, LeavesExactlyTheSourceBytes) {
  ScratchDir d;
  const std::string bytes("short\0binary\r\n", 14);
  ASSERT_TRUE(writeBytes(d.file("src"), bytes));
  // The destination starts out longer than the source, so leftover old bytes would show.
  ASSERT_TRUE(writeBytes(d.file("dst"), std::string(100000, 'L')));
  ASSERT_TRUE(copyFileAtomic(d.file("src"), d.file("dst")).ok());
  EXPECT_EQ(readBytes(d.file("dst")), bytes);

  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(writeBytes(d.file("big"), big));
  ASSERT_TRUE(copyFileAtomic(d.file("big"), d.file("new"), 0666).ok());
  EXPECT_EQ(readBytes(d.file("new")), big);
  struct stat st {};
  ::stat(d.file("new").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~currentUmask());
  // The source files are still there beside the copies, and no temporary has joined them.
  EXPECT_EQ(namesIn(d.path()), (std::set<std::string>{"big", "dst", "new", "src"}));
}

TEST(CopyFileAtomic, ReportsTheFileSystemError) {
  ScratchDir d;
  Error missing = copyFileAtomic(d.file("nope"), d.file("x"));
  EXPECT_EQ(missing.describe(), "E_FILE open " + d.file("nope") + ": No such file or directory");
  EXPECT_FALSE(fs::exists(d.file("x")));
  ASSERT_TRUE(writeBytes(d.file("src"), "abc"));
  Error noFolder = copyFileAtomic(d.file("src"), d.file("no/such/x"));
  EXPECT_EQ(noFolder.describe(), "E_FILE open " + d.file("no/such/x") + ": No such file or directory");
  fs::create_directories(d.file("folder"));
  // A folder can be opened as a source but not read, so the failure comes after a successful open;
  // the target must still not appear.
  EXPECT_FALSE(copyFileAtomic(d.file("folder"), d.file("y")).ok());
  EXPECT_FALSE(fs::exists(d.file("y")));
}

TEST(FileLock, OneHolderAtATimeAndNoChildKeepsIt) {
  ScratchDir dir;
  const std::string path = dir.path() + "/verrou";
  auto first = tryLockFile(path);
  ASSERT_TRUE(first.ok()) << first.error().describe();
  ASSERT_TRUE(first.value());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u & ~currentUmask());
  // The attempt has three outcomes: an error, a null value when another holder has the lock, or a
  // value that keeps it. Being refused within the same process relies on flock-style locks, which
  // belong to the open file and not to the process.
  auto second = tryLockFile(path);
  ASSERT_TRUE(second.ok()) << second.error().describe();
  EXPECT_FALSE(second.value());

  // A child started while the lock is held, and still running, does not
  // hold it once we let it go.
  auto child = startChild({"sleep", "5"});
  ASSERT_TRUE(child.ok()) << child.error().describe();
  first.value().reset();
  auto third = tryLockFile(path);
  ASSERT_TRUE(third.ok()) << third.error().describe();
  EXPECT_TRUE(third.value());
}

TEST(FileLock, AKilledHolderReleasesIt) {
  ScratchDir dir;
  const std::string path = dir.path() + "/verrou";
  std::stop_source stop;
  // util-linux's flock(1) takes the same kind of lock in another process.
  std::thread holder([&] { runProcess({"flock", path, "sleep", "30"}, {}, stop.get_token()); });
  bool refused = false;
  // Tries for about ten seconds (500 times 20 ms) until flock has the lock. Each attempt may take
  // the lock itself, and letting it go before the pause leaves flock time to get in.
  for (int i = 0; i < 500 && !refused; ++i) {
    auto held = tryLockFile(path);
    ASSERT_TRUE(held.ok()) << held.error().describe();
    refused = !held.value();
    if (!refused) {
      held.value().reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_TRUE(refused) << "flock never took the lock";
  stop.request_stop();  // SIGKILL to the holder and its sleep
  // The thread uses path and the stop source by reference, so it is joined while both still exist.
  holder.join();
  // The sleep holds the lock too and may end a moment after flock.
  bool taken = false;
  // Waits up to about five seconds (250 times 20 ms) for a lock that the dying sleep may still
  // hold.
  for (int i = 0; i < 250 && !taken; ++i) {
    auto after = tryLockFile(path);
    ASSERT_TRUE(after.ok()) << after.error().describe();
    taken = after.value() != nullptr;
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(taken);
}

TEST(WritableDir, CreatesMissingFoldersAndLeavesNoProbe) {
  ScratchDir d;
  const std::string deep = d.file("a/b/c");
  EXPECT_TRUE(writableDir(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(fs::is_empty(deep)) << "the probe file is removed";
  EXPECT_FALSE(writableDir(""));
  ASSERT_TRUE(writeBytes(d.file("plain"), "x"));
  EXPECT_FALSE(writableDir(d.file("plain"))) << "a file is no folder";
  EXPECT_FALSE(writableDir(d.file("plain/sub")));
}

// A refused folder takes away the parents it made for itself, and only those.
TEST(WritableDir, ARefusedFolderLeavesNoFolderItMade) {
  ScratchDir d;
  ASSERT_TRUE(fs::create_directories(d.file("kept")));
  const std::string tooLong(300, 'n');  // more than any file system takes in one name
  // The folders a and b can be created, and the 300-byte name after them cannot. On that refusal
  // both must go again, while kept, which was there before, stays.
  EXPECT_FALSE(writableDir(d.file("kept/a/b/" + tooLong)));
  EXPECT_TRUE(fs::is_directory(d.file("kept"))) << "a folder that was there stays";
  EXPECT_FALSE(fs::exists(d.file("kept/a")));
  ASSERT_TRUE(fs::create_directories(d.file("kept/mine/inner")));
  // Here the part already present is two levels deep, so the clean-up has to stop at x and leave
  // mine and its content alone.
  EXPECT_FALSE(writableDir(d.file("kept/mine/x/" + tooLong)));
  EXPECT_TRUE(fs::is_directory(d.file("kept/mine/inner")));
  EXPECT_FALSE(fs::exists(d.file("kept/mine/x")));
}

}  // namespace
}  // namespace zimbrel::platform
