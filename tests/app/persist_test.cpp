#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/startup.h"
#include "common/scratch.h"
#include "common/standins.h"
#include "common/test_clock.h"
#include "platform/platform.h"

namespace zimbrel {
namespace {

using namespace std::chrono_literals;
using testing::readBytes;
using testing::ScratchDir;
using testing::TestClock;
using testing::writeBytes;

TEST(Persist, DefaultsWhenNothingIsSaved) {
  ScratchDir d;
  App app(d.path(), "t");
  app.load();
  EXPECT_TRUE(app.jobs.empty());
  EXPECT_EQ(app.settings.Langs, "fra+ara+eng");
  EXPECT_EQ(app.settings.DPI, 300);
  EXPECT_EQ(app.settings.Outputs, (std::vector<Output>{Output::pdf, Output::docx, Output::txt}));
  EXPECT_FALSE(app.settings.Rotate);
  EXPECT_TRUE(app.settings.KeepText);
  EXPECT_EQ(app.settings.Lang, "fr");
  EXPECT_TRUE(app.settings.Dir.ends_with("Documents/Zimbrel PDF OCR"));
}

// A desktop whose documents folder has its own name (German, or renamed by
// the user) gets the results there.
TEST(Persist, TheDefaultResultsFolderIsInTheUsersDocumentsFolder) {
  ScratchDir d;
  std::string home = d.path() + "/home";
  testing::ScopedEnv homeVar("HOME", home);
  testing::ScopedEnv config("XDG_CONFIG_HOME", "");
  std::filesystem::create_directories(home + "/.config");
  writeBytes(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  App app(d.path() + "/data", "t");
  app.load();
  EXPECT_EQ(app.settings.Dir, home + "/Dokumente/Zimbrel PDF OCR");
}

TEST(Persist, SettingsWithOnlyALanguage) {
  ScratchDir d;
  writeBytes(d.path() + "/reglages.json", R"({"lang":"en"})");
  App app(d.path(), "t");
  app.load();
  EXPECT_EQ(app.settings.Lang, "en");
  EXPECT_EQ(app.settings.DPI, 300);
  EXPECT_EQ(app.settings.Langs, "fra+ara+eng");
}

TEST(Persist, EmptyListIsSavedAsEmptyArrayWithExactLayout) {
  ScratchDir d;
  App app(d.path(), "t");
  app.load();
  app.settings.Dir = "/r";
  {
    MutexLock lock(app.mu);
    app.saveLocked();
  }
  ASSERT_TRUE(app.flushSave().ok());
  EXPECT_EQ(readBytes(d.path() + "/liste.json"), "[]");
  EXPECT_EQ(
      readBytes(d.path() + "/reglages.json"),
      "{\n \"dir\": \"/r\",\n \"langs\": \"fra+ara+eng\",\n \"dpi\": 300,\n \"outputs\": [\n  \"pdf\",\n  "
      "\"docx\",\n  \"txt\"\n ],\n \"rotate\": false,\n \"keepText\": true,\n \"lang\": \"fr\",\n \"pageTasks\": 0,\n \"pdfa\": "
      "false\n}");
  struct stat st {};
  ASSERT_EQ(::stat((d.path() + "/liste.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the job list is the user's alone
}

TEST(Persist, SavedJobsComeBack) {
  ScratchDir d;
  std::string src = d.path() + "/entrees/0123456789ab/source.png";
  writeBytes(src, "png");
  {
    TestClock clock;
    App app(d.path(), "t", clock);
    JobRecord j;
    j.ID = "0123456789ab";
    j.Name = "scan é.png";
    j.Src = src;
    j.Kind = JobKind::image;
    j.Status = JobStatus::failed;
    j.Failure = Error::fail(ErrorCode::kTool, "tesseract : exit status 1 boom");
    j.Outputs = {Output::pdf, Output::txt};
    j.Added = 1767000000123;
    app.jobs.push_back(std::make_shared<Job>(j));
    MutexLock lock(app.mu);
    app.saveLocked();
  }
  // The App above was destroyed with its save still pending: nothing written.
  EXPECT_FALSE(std::filesystem::exists(d.path() + "/liste.json"));

  App writer(d.path(), "t");
  writer.load();
  EXPECT_TRUE(writer.jobs.empty());
  JobRecord j;
  j.ID = "0123456789ab";
  j.Name = "scan é.png";
  j.Src = src;
  j.Status = JobStatus::failed;
  j.Failure = Error::fail(ErrorCode::kTool, "tesseract : exit status 1 boom");
  j.Added = 1767000000123;
  writer.jobs.push_back(std::make_shared<Job>(j));
  {
    MutexLock lock(writer.mu);
    writer.saveLocked();
  }
  ASSERT_TRUE(writer.flushSave().ok());

  App reader(d.path(), "t");
  reader.load();
  ASSERT_EQ(reader.jobs.size(), 1u);
  EXPECT_EQ(reader.jobs[0]->Name, "scan é.png");
  EXPECT_EQ(reader.jobs[0]->Src, src);
  EXPECT_EQ(reader.state(*reader.jobs[0]).Failure.code(), ErrorCode::kTool);
  EXPECT_EQ(reader.state(*reader.jobs[0]).Failure.detail(), "tesseract : exit status 1 boom");
  EXPECT_EQ(reader.state(*reader.jobs[0]).Added, 1767000000123);
  EXPECT_FALSE(reader.state(*reader.jobs[0]).cancel);
}

TEST(Persist, LoadRules) {
  ScratchDir d;
  std::string present = d.path() + "/entrees/aaaaaaaaaaaa/source.pdf";
  writeBytes(present, "%PDF");
  auto rec = [](const std::string& id, const std::string& st, const std::string& src) {
    return "{\"id\":\"" + id + "\",\"status\":\"" + st + "\",\"done\":4,\"src\":\"" + src + "\"}";
  };
  std::string gone = d.path() + "/entrees/gone/source.pdf";
  writeBytes(d.path() + "/liste.json",
             "[" + rec("aaaaaaaaaaaa", "encours", present) + "," + rec("bbbbbbbbbbbb", "attente", gone) + "," +
                 rec("cccccccccccc", "termine", gone) + "," + rec("ABCDEFABCDEF", "termine", present) + "," +
                 rec("../../../tmp", "termine", present) + "," + rec("dddddddddddd", "encours", gone) + ",7]");
  App app(d.path(), "t");
  app.load();
  ASSERT_EQ(app.jobs.size(), 2u);
  EXPECT_EQ(app.jobs[0]->ID, "aaaaaaaaaaaa");
  EXPECT_EQ(app.state(*app.jobs[0]).Status, JobStatus::waiting);
  EXPECT_EQ(app.state(*app.jobs[0]).Done, 0);
  EXPECT_EQ(app.jobs[1]->ID, "cccccccccccc");
  EXPECT_EQ(app.state(*app.jobs[1]).Done, 4);
}

// The work of a finished run stays for its job's review from one start to
// the next; a killed run's work and the review of a job no longer listed go.
TEST(Persist, AFinishedRunsWorkOutlivesTheStartAndGoesWithItsJob) {
  ScratchDir d;
  const std::string work = d.path() + "/travail";
  writeBytes(work + "/aaaaaaaaaaaa/revue.json", "{}");      // finished, listed
  writeBytes(work + "/aaaaaaaaaaaa/vue-1.jpg", "jpeg");
  writeBytes(work + "/bbbbbbbbbbbb/p00001.tsv", "table");   // a killed run's
  writeBytes(work + "/cccccccccccc/revue.json", "{}");      // finished, no longer listed
  writeBytes(work + "/revue.json/revue.json", "{}");        // a name no job has
  const std::string src = d.path() + "/entrees/aaaaaaaaaaaa/source.pdf";
  writeBytes(src, "%PDF");
  writeBytes(d.path() + "/liste.json", R"([{"id":"aaaaaaaaaaaa","status":"termine","src":")" + src + R"("}])");
  freshWorkDir(work);
  EXPECT_TRUE(std::filesystem::exists(work + "/aaaaaaaaaaaa/vue-1.jpg"));
  EXPECT_FALSE(std::filesystem::exists(work + "/bbbbbbbbbbbb"));
  App app(d.path(), "t");
  app.load();
  ASSERT_EQ(app.jobs.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(work + "/aaaaaaaaaaaa/revue.json"));
  EXPECT_FALSE(std::filesystem::exists(work + "/cccccccccccc"));
  EXPECT_FALSE(std::filesystem::exists(work + "/revue.json"));
  // Removed, the job takes its review with it.
  app.removeJob("aaaaaaaaaaaa");
  EXPECT_FALSE(std::filesystem::exists(work + "/aaaaaaaaaaaa"));
}

// A saved job's options meet the check an upload's meet: what an upload
// would have refused runs with the settings' value instead.
TEST(Persist, SavedJobOptionsAreCheckedAsAnUploadsAre) {
  ScratchDir d;
  std::string present = d.path() + "/entrees/aaaaaaaaaaaa/source.png";
  writeBytes(present, "png");
  writeBytes(d.path() + "/reglages.json", R"({"langs":"ara","dpi":400,"outputs":["txt"]})");
  const std::string bad = "{\"id\":\"aaaaaaaaaaaa\",\"status\":\"attente\",\"langs\":\"../../../etc/passwd\","
                          "\"dpi\":9600,\"outputs\":[],\"src\":\"" + present + "\"}";
  const std::string good = "{\"id\":\"bbbbbbbbbbbb\",\"status\":\"termine\",\"langs\":\"fra+eng\",\"dpi\":200,"
                           "\"outputs\":[\"docx\"],\"src\":\"" + present + "\"}";
  writeBytes(d.path() + "/liste.json", "[" + bad + "," + good + "]");
  App app(d.path(), "t");
  app.load();
  MutexLock lock(app.mu);
  ASSERT_EQ(app.jobs.size(), 2u);
  EXPECT_EQ(app.jobs[0]->Langs, "ara");
  EXPECT_EQ(app.jobs[0]->DPI, 400);
  EXPECT_EQ(app.jobs[0]->Outputs, std::vector<Output>{Output::txt});
  EXPECT_EQ(app.jobs[1]->Langs, "fra+eng");
  EXPECT_EQ(app.jobs[1]->DPI, 200);
  EXPECT_EQ(app.jobs[1]->Outputs, std::vector<Output>{Output::docx});
  for (std::string langs : {std::string("fra\0eng", 7), std::string(40 << 10, 'a'), std::string("-l")}) {
    JobRecord j;
    j.Langs = langs;
    j.DPI = 300;
    j.Outputs = {Output::pdf};
    checkJobOptions(j, app.settings);
    EXPECT_EQ(j.Langs, "ara") << langs.size();
  }
}

// Uploaded jobs are kept only once the list holding them is on disk: when it
// cannot be written they go again, with their stored documents, the
// defaults stay as they were, and the save's error comes back.
TEST(Persist, AddedJobsWhoseListCannotBeWrittenAreTakenOutAgain) {
  ScratchDir d;
  App app(d.path(), "t");
  ASSERT_TRUE(app.log.attachFile(d.path() + "/journal.txt"));
  app.load();
  Settings before;
  {
    MutexLock lock(app.mu);
    before = app.settings;
  }
  ASSERT_TRUE(std::filesystem::create_directories(d.path() + "/liste.json/occupied"));
  JobRecord rec;
  rec.ID = "aaaaaaaaaaaa";
  rec.Name = "scan.png";
  rec.Src = d.path() + "/entrees/aaaaaaaaaaaa/source.png";
  rec.Status = JobStatus::waiting;
  auto job = std::make_shared<Job>(rec);
  writeBytes(job->Src, "png");
  Settings options = before;
  options.Langs = "ara";
  options.DPI = 400;
  Error e = app.addJobs({job}, options);
  EXPECT_EQ(e.code(), ErrorCode::kSave) << e.describe();
  EXPECT_NE(e.detail().find("liste.json"), std::string::npos) << e.detail();
  {
    MutexLock lock(app.mu);
    EXPECT_TRUE(app.jobs.empty());
    EXPECT_EQ(app.settings.Langs, before.Langs);
    EXPECT_EQ(app.settings.DPI, before.DPI);
  }
  EXPECT_FALSE(std::filesystem::exists(d.path() + "/entrees/aaaaaaaaaaaa"));
  EXPECT_NE(readBytes(d.path() + "/journal.txt").find("scan.png non ajouté"), std::string::npos);

  std::filesystem::remove_all(d.path() + "/liste.json");
  writeBytes(job->Src, "png");
  EXPECT_TRUE(app.addJobs({job}, options).ok());
  EXPECT_NE(readBytes(d.path() + "/liste.json").find("aaaaaaaaaaaa"), std::string::npos);
}

// A record whose status is missing or no word of ours is kept, but never
// queued: it could be a job the user had cancelled.
TEST(Persist, RecordWithoutAKnownStatusIsKeptAsFailed) {
  ScratchDir d;
  std::string present = d.path() + "/entrees/aaaaaaaaaaaa/source.pdf";
  writeBytes(present, "%PDF");
  writeBytes(d.path() + "/liste.json", "[{\"id\":\"aaaaaaaaaaaa\",\"src\":\"" + present +
                                           "\"},{\"id\":\"bbbbbbbbbbbb\",\"status\":\"waiting\",\"src\":\"" + present +
                                           "\"}]");
  App app(d.path(), "t");
  app.load();
  MutexLock lock(app.mu);
  ASSERT_EQ(app.jobs.size(), 2u);
  for (const auto& job : app.jobs) EXPECT_EQ(app.state(*job).Status, JobStatus::failed) << job->ID;
}

TEST(Persist, AJobTheProgramDidNotOutliveTwiceFails) {
  ScratchDir d;
  std::string src = d.path() + "/entrees/aaaaaaaaaaaa/source.pdf";
  writeBytes(src, "%PDF");
  auto rec = [&](const std::string& id, const std::string& st, const std::string& count) {
    return "{\"id\":\"" + id + "\",\"status\":\"" + st + "\",\"done\":4" + count + ",\"src\":\"" + src + "\"}";
  };
  writeBytes(d.path() + "/liste.json", "[" + rec("aaaaaaaaaaaa", "encours", "") + "," +  // an older file: no count
                                           rec("bbbbbbbbbbbb", "encours", ",\"interrupted\":0") + "," +
                                           rec("cccccccccccc", "encours", ",\"interrupted\":1") + "," +
                                           rec("dddddddddddd", "attente", ",\"interrupted\":1") + "," +
                                           rec("eeeeeeeeeeee", "encours", ",\"interrupted\":-5") + "]");
  App app(d.path(), "t");
  app.load();
  ASSERT_EQ(app.jobs.size(), 5u);
  const std::tuple<JobStatus, int64_t, ErrorCode> want[] = {
      {JobStatus::waiting, 1, ErrorCode::kNone},
      {JobStatus::waiting, 1, ErrorCode::kNone},
      {JobStatus::failed, 2, ErrorCode::kStopped},
      {JobStatus::waiting, 1, ErrorCode::kNone},  // not running when the program ended: unchanged
      {JobStatus::waiting, 1, ErrorCode::kNone},
  };
  for (std::size_t i = 0; i < app.jobs.size(); ++i) {
    EXPECT_EQ(app.state(*app.jobs[i]).Status, std::get<0>(want[i])) << i;
    EXPECT_EQ(app.state(*app.jobs[i]).Interrupted, std::get<1>(want[i])) << i;
    EXPECT_EQ(app.state(*app.jobs[i]).Failure.code(), std::get<2>(want[i])) << i;
    EXPECT_EQ(app.state(*app.jobs[i]).Done, i == 3 ? 4 : 0) << i;
  }
}

TEST(Persist, BurstOfChangesGivesOneWriteFourHundredMillisecondsAfterTheLast) {
  ScratchDir d;
  TestClock clock;
  App app(d.path(), "t", clock);
  app.load();
  std::string list = d.path() + "/liste.json";
  std::string prefs = d.path() + "/reglages.json";
  // Ten changes 10 ms apart: the last one at +90 ms, the save due at +490 ms.
  for (int i = 0; i < 10; ++i) {
    {
      MutexLock lock(app.mu);
      app.settings.DPI = 200 + i;
      app.saveLocked();
    }
    clock.advance(10ms);
  }
  ASSERT_TRUE(clock.waitForSleepers(1));
  // Now +489 ms: the saver must still be asleep (a saver that had woken to
  // write would not be waiting on the clock again) and nothing written.
  clock.advance(389ms);
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_FALSE(std::filesystem::exists(list));
  EXPECT_FALSE(std::filesystem::exists(prefs));

  clock.advance(1ms);
  // The saver thread writes the list, then the settings; poll for the
  // second, then let flushSave wait for the write to end.
  auto end = std::chrono::steady_clock::now() + 20s;
  while (!std::filesystem::exists(prefs) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(app.flushSave().ok());
  ASSERT_TRUE(std::filesystem::exists(prefs));
  EXPECT_EQ(readBytes(list), "[]");
  EXPECT_NE(readBytes(prefs).find("\"dpi\": 209"), std::string::npos);

  // One write: nothing is left to save, however long the clock runs.
  struct stat before {};
  ASSERT_EQ(::stat(list.c_str(), &before), 0);
  clock.advance(10s);
  ASSERT_TRUE(app.flushSave().ok());
  struct stat after {};
  ASSERT_EQ(::stat(list.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// Changes 300 ms apart never let the 400 ms delay run out; the save still
// comes 2 s after the first of them.
TEST(Persist, SteadyChangesAreWrittenTwoSecondsAfterTheFirst) {
  ScratchDir d;
  TestClock clock;
  App app(d.path(), "t", clock);
  app.load();
  std::string prefs = d.path() + "/reglages.json";
  auto change = [&](int dpi) {
    MutexLock lock(app.mu);
    app.settings.DPI = dpi;
    app.saveLocked();
  };
  change(200);
  for (int i = 1; i <= 6; ++i) {  // the last one at +1800 ms
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(300ms);
    change(200 + i);
  }
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(199ms);
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_FALSE(std::filesystem::exists(prefs)) << "written before the ceiling";

  clock.advance(1ms);  // +2000 ms, with the latest change 200 ms old
  auto end = std::chrono::steady_clock::now() + 20s;
  while (!std::filesystem::exists(prefs) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(std::filesystem::exists(prefs)) << "the ceiling did not force a write";
  ASSERT_TRUE(app.flushSave().ok());
  EXPECT_NE(readBytes(prefs).find("\"dpi\": 206"), std::string::npos);

  // The next change starts a fresh ceiling: the plain delay applies again.
  change(300);
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(399ms);
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_NE(readBytes(prefs).find("\"dpi\": 206"), std::string::npos);
  clock.advance(1ms);
  end = std::chrono::steady_clock::now() + 20s;
  while (readBytes(prefs).find("\"dpi\": 300") == std::string::npos && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_NE(readBytes(prefs).find("\"dpi\": 300"), std::string::npos);
}

TEST(RandHex, DigitsAndFreshness) {
  std::string t = platform::randomHex(16);
  EXPECT_EQ(t.size(), 32u);
  EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(platform::randomHex(6).size(), 12u);
  EXPECT_NE(platform::randomHex(16), platform::randomHex(16));
}

TEST(FileExists, OnlyForThingsThatAreNotFolders) {
  ScratchDir d;
  writeBytes(d.path() + "/f", "x");
  EXPECT_TRUE(fileExists(d.path() + "/f"));
  EXPECT_FALSE(fileExists(d.path()));
  EXPECT_FALSE(fileExists(d.path() + "/none"));
  EXPECT_FALSE(fileExists(""));
}

}  // namespace
}  // namespace zimbrel
