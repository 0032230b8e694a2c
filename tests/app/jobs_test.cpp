// The operations on App's jobs and settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/startup.h"
#include "common/lock_probe.h"
#include "common/scratch.h"

namespace zimbrel {
namespace {

using testing::ScratchDir;

class Operations : public ::testing::Test {
 protected:
  Settings settings() {
    MutexLock lock(app_.mu);
    return app_.settings;
  }

  ScratchDir dir_{"jobs"};
  App app_{dir_.path(), std::string(32, '0')};
};

// The settings request tests its folder while the polls go on, and a folder
// refused leaves every other setting of the request unapplied.
TEST_F(Operations, SettingsFolderIsTestedWithTheLockFreeAndDecidesTheWholeRequest) {
  struct Case {
    const char* name;
    bool writable;
    const char* wantError;  // "" for success
  };
  const Case cases[] = {{"writable", true, ""}, {"refused", false, "E_DIR"}};
  for (const Case& c : cases) {
    const Settings before = settings();
    std::vector<bool> freeDuringCheck;
    app_.folderCheck = [&](const std::string&) {
      freeDuringCheck.push_back(testing::lockFreeNow(app_));
      return c.writable;
    };
    SettingsChange change;
    change.dir = dir_.file(c.name);
    change.lang = before.Lang == "ar" ? "en" : "ar";
    Result<Settings> got = app_.changeSettings(change);
    EXPECT_EQ(freeDuringCheck, std::vector<bool>{true}) << c.name;
    EXPECT_EQ(got.ok() ? std::string() : std::string(got.error().codeName()), c.wantError) << c.name;
    const Settings after = settings();
    if (c.writable) {
      EXPECT_EQ(after.Dir, dir_.file(c.name)) << c.name;
      EXPECT_EQ(after.Lang, *change.lang) << c.name;
    } else {
      EXPECT_EQ(after.Dir, before.Dir) << c.name;
      EXPECT_EQ(after.Lang, before.Lang) << c.name;
    }
  }
}

// A cancelled job's work folder keeps the pages its run read until the job
// is retried or removed; removed, the folder goes with it. At a start, the
// folders of listed jobs stay and every other goes.
TEST_F(Operations, KeptPagesGoWithTheirJobAndOutliveAStart) {
  auto job = std::make_shared<Job>();
  job->ID = "0123456789ab";
  job->Name = "a.pdf";
  job->Src = dir_.file("entrees/0123456789ab/source.pdf");
  job->Outputs = {Output::pdf};
  const std::string kept = app_.workDir + "/" + job->ID, orphan = app_.workDir + "/ba9876543210";
  for (const std::string& d : {kept, orphan}) {
    std::filesystem::create_directories(d);
    std::ofstream(d + "/p00001.page") << "x";
  }
  {
    MutexLock lock(app_.mu);
    app_.state(*job).Status = JobStatus::cancelled;
    app_.jobs.push_back(job);
  }
  freshWorkDir(app_.workDir, {job->ID});
  EXPECT_TRUE(std::filesystem::exists(kept + "/p00001.page"));
  EXPECT_FALSE(std::filesystem::exists(orphan));
  app_.removeJob(job->ID);
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace zimbrel
