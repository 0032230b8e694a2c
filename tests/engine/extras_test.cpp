// The tessdata extras and the repair request.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "app/app.h"
#include "engine/engine.h"
#include "engine/test_util.h"

namespace zimbrel::engine {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::writeBytes;

// Tells whether a file was touched: writing in place changes the time, and putting a new file in
// its place changes the inode. Either alone would miss one of the two ways.
struct Stamp {
  ino_t inode;
  time_t mtime;
  bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const std::string& path) {
  // Cleared first, so a path that stat cannot read gives zeros. Two such stamps would compare
  // equal, so use it on files known to exist.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {st.st_ino, st.st_mtime};
}

TEST(WriteTessExtras, WritesTheTextConfigurationOnlyAndLeavesARightOneAlone) {
  ScratchDir td;
  Log log;
  writeTessExtras(td.path(), log);
  EXPECT_EQ(readBytes(td.file("configs/txt")), "tessedit_create_txt 1\n");
  struct stat st {};
  ::stat(td.file("configs/txt").c_str(), &st);
  // The mask drops the file type, which st_mode holds next to the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Tesseract's own PDF output is not used: nothing of it is written.
  EXPECT_FALSE(fs::exists(td.file("pdf.ttf")));
  EXPECT_FALSE(fs::exists(td.file("configs/pdf")));

  // Back-dated: a rewrite would change the inode or the time.
  fs::last_write_time(td.file("configs/txt"), fs::file_time_type::clock::now() - std::chrono::hours(24));
  // The time counts whole seconds, so without the back-dating a rewrite within the same second
  // could go unnoticed.
  const Stamp before = stampOf(td.file("configs/txt"));
  writeTessExtras(td.path(), log);
  EXPECT_EQ(stampOf(td.file("configs/txt")), before);
}

TEST(WriteTessExtras, ReplacesWrongContentExactly) {
  ScratchDir td;
  // Differs from the right content by its last byte alone, so a comparison that ignores trailing
  // white space would wrongly leave it.
  writeBytes(td.file("configs/txt"), "tessedit_create_txt 1");  // no line feed
  Log log;
  writeTessExtras(td.path(), log);
  EXPECT_EQ(readBytes(td.file("configs/txt")), "tessedit_create_txt 1\n");
}

TEST(WriteTessExtras, LogsEachFileItCannotWrite) {
  ScratchDir root;
  // A regular file in place of the folder makes the write fail for any user, root included, which
  // taking away permissions would not.
  writeBytes(root.file("blocked"), "a file where the folder should be");
  Log log;
  ASSERT_TRUE(log.attachFile(root.file("journal.txt")));
  writeTessExtras(root.file("blocked"), log);
  std::string journal = readBytes(root.file("journal.txt"));
  // Counts the log lines by their prefix; one is expected because the text configuration is the
  // only extra.
  std::size_t lines = 0;
  for (std::size_t at = journal.find("tessdata : "); at != std::string::npos;
       at = journal.find("tessdata : ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << journal;
}

// install() takes no Places, so the three variables steer detection instead: they point the engine
// into `root`, whatever is installed on the machine. Each test decides which languages lie in td.
class InstallTest : public ::testing::Test {
 protected:
  InstallTest()
      : app(root.file("data"), std::string(32, '0')),
        tesseract("ZEROVO_TESSERACT", root.file("bin/tesseract")),
        poppler("ZEROVO_POPPLER", root.file("poppler")),
        tessdata("ZEROVO_TESSDATA", root.file("td")) {
    // Answers every call with the same line, whatever the arguments; the version read from it is
    // "7.0". The Poppler folder is never created, since a forced one is taken as it stands.
    testing::writeScript(root.file("bin/tesseract"), "echo 'tesseract 7.0'");
  }
  ScratchDir root;
  App app;
  ScopedEnv tesseract;
  ScopedEnv poppler;
  ScopedEnv tessdata;
};

TEST_F(InstallTest, IncompleteEngineLeavesWhatToInstallDetectsAgainAndWakesTheWorker) {
  ASSERT_TRUE(app.log.attachFile(root.file("journal.txt")));
  // install() is called without app.mu held. The checks take the lock in a block of their own so
  // that it is free again for whatever follows.
  install(app);
  {
    MutexLock lock(app.mu);
    EXPECT_FALSE(app.setup.Running);
    // This system's packages provide the engine: the message names them.
    EXPECT_EQ(app.setup.Error, "E_ENGINE_PKGS");
    EXPECT_EQ(app.setup.Missing, (std::vector<std::string>{"fra", "ara", "eng", "osd"}));
    EXPECT_EQ(app.setup.Tesseract, root.file("bin/tesseract"));
    EXPECT_EQ(app.setup.Poppler, root.file("poppler"));
    EXPECT_EQ(app.setup.Version, "7.0");
  }
  // The deadline is the present moment, so this relies on a wake-up that install() has left
  // behind, not on one still to come.
  EXPECT_TRUE(app.wake.waitUntil(app.clock, app.clock.now(), {}));
  EXPECT_NE(readBytes(root.file("journal.txt")).find(std::string("installation : E_ENGINE_PKGS")),
            std::string::npos);
}

// Both repairs run on the same app. The first lacks only osd and leaves an error, so the second
// shows that a complete engine also clears what an earlier repair left.
TEST_F(InstallTest, CompleteEngineEndsWithoutAnError) {
  ASSERT_TRUE(app.log.attachFile(root.file("journal.txt")));
  for (const char* code : {"fra", "ara", "eng"}) writeBytes(root.file("td/" + std::string(code) + ".traineddata"), "x");
  install(app);
  {
    MutexLock lock(app.mu);
    EXPECT_EQ(app.setup.Error, "E_ENGINE_PKGS");
    EXPECT_EQ(app.setup.Missing, std::vector<std::string>{"osd"});
  }
  writeBytes(root.file("td/osd.traineddata"), "x");
  install(app);
  {
    MutexLock lock(app.mu);
    EXPECT_FALSE(app.setup.Running);
    EXPECT_EQ(app.setup.Error, "") << "the error of the first repair is gone";
    EXPECT_TRUE(app.setup.Missing.empty());
    EXPECT_TRUE(readyLocked(app));
  }
  EXPECT_NE(readBytes(root.file("journal.txt")).find("installation : moteur OCR prêt"), std::string::npos);
}

TEST_F(InstallTest, BeginMarksTheRepairUnderWayOnlyOnce) {
  {
    MutexLock lock(app.mu);
    // An old error, to show that the start of a repair removes it at once and not only at its end.
    app.setup.Error = "ancienne erreur";
  }
  ASSERT_TRUE(beginInstall(app));
  {
    MutexLock lock(app.mu);
    EXPECT_TRUE(app.setup.Running);
    EXPECT_EQ(app.setup.Error, "");
  }
  // Running is still set, so the second request is refused; finishInstall() then detects, records
  // the result and clears the mark. A begin that returned true needs its finish, or later requests
  // stay refused.
  EXPECT_FALSE(beginInstall(app));
  finishInstall(app);
  MutexLock lock(app.mu);
  EXPECT_FALSE(app.setup.Running);
  EXPECT_EQ(app.setup.Error, "E_ENGINE_PKGS");
}

// The mark is set by hand to stand for another request. install() must leave it set, because it
// belongs to that request, and Tesseract stays empty although a detection would have found the
// fake one.
TEST_F(InstallTest, SecondRequestWhileOneRunsReturnsAtOnce) {
  {
    MutexLock lock(app.mu);
    app.setup.Running = true;  // the first request is under way
    app.setup.Error = "";
  }
  install(app);
  MutexLock lock(app.mu);
  EXPECT_TRUE(app.setup.Running);
  EXPECT_EQ(app.setup.Error, "");
  EXPECT_EQ(app.setup.Tesseract, "") << "no detection by the second request";
}

TEST(DoInstall, NamesTheDebianPackagesOnThisSystem) {
  // It takes no App and so knows nothing of the engine's state. That a complete engine ends
  // without this error is therefore decided by its callers.
  Error e = doInstall();
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(e.code(), ErrorCode::kEnginePackages);
}

}  // namespace
}  // namespace zimbrel::engine
