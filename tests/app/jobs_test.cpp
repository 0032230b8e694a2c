// The operations on App's jobs and settings.
#include <gtest/gtest.h>

#include "app/app.h"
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

}  // namespace
}  // namespace zimbrel
