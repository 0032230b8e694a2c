// Detection on this machine, with the packages of scripts/setup.sh, and the
// command lines run against the real Tesseract and Poppler.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/app.h"
#include "engine/engine.h"
#include "engine/test_util.h"
#include "platform/platform.h"

namespace zimbrel::engine {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::ScopedEnv;
using testing::ScratchDir;

// Name, size, time and inode of everything under `dir`.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  // Keyed by path, so an added or removed entry shows up as well as a changed one. lstat describes
  // a symbolic link itself, not its target, so a link replaced by a file is noticed.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    out[e.path().string()] =
        std::to_string(st.st_size) + "/" + std::to_string(st.st_mtime) + "/" + std::to_string(st.st_ino);
  }
  return out;
}

// Works on the installed packages: PATH is left alone, and only the three overrides are unset, as
// they would hide what detection finds by itself. The app's data folder is still a scratch one.
class SystemEngine : public ::testing::Test {
 protected:
  SystemEngine()
      : app(root.file("data"), std::string(32, '0')),
        a("ZEROVO_TESSERACT", nullptr),
        b("ZEROVO_TESSDATA", nullptr),
        c("ZEROVO_POPPLER", nullptr) {}
  // Called without Places, so the default ones of this machine apply, unlike in the tests over
  // fake folders.
  void detectNow() {
    MutexLock lock(app.mu);
    detectLocked(app);
  }
  ScratchDir root;
  App app;
  ScopedEnv a;
  ScopedEnv b;
  ScopedEnv c;
};

TEST_F(SystemEngine, FindsThePackagedEngineAndLeavesItsDataAlone) {
  std::string tesseract = platform::findOnPath("tesseract");
  std::string pdftoppm = platform::findOnPath("pdftoppm");
  ASSERT_FALSE(tesseract.empty()) << "run scripts/setup.sh";
  ASSERT_FALSE(pdftoppm.empty()) << "run scripts/setup.sh";

  // The package's own folder, as Tesseract names it, before anything runs.
  platform::RunResult langs = platform::runProcess({tesseract, "--list-langs"}, {}, {});
  // The folder stands between the first two quotes of the first line: in "/a/tessdata/" the text
  // after the opening quote is taken up to the closing one. The trailing slashes are then cut,
  // because TessData is expected without them.
  std::string first = langs.out.substr(0, langs.out.find('\n'));
  std::size_t q = first.find('"');
  ASSERT_NE(q, std::string::npos) << langs.out;
  std::string tessData = first.substr(q + 1, first.find('"', q + 1) - q - 1);
  while (tessData.size() > 1 && tessData.back() == '/') tessData.pop_back();
  ASSERT_TRUE(fs::is_directory(tessData)) << tessData;
  // Has to be taken before detection runs, or a file written by it would be in both snapshots.
  auto before = snapshot(tessData);
  detectNow();
  EXPECT_EQ(snapshot(tessData), before) << "the system's tessdata was written";
  EXPECT_EQ(app.setup.TessData, tessData);

  EXPECT_EQ(app.setup.Tesseract, tesseract);
  EXPECT_EQ(app.setup.Poppler, fs::path(pdftoppm).parent_path().string());
  EXPECT_NE(tessData, root.file("data/tessdata"));
  EXPECT_TRUE(readyLocked(app));
  EXPECT_TRUE(missingLangsLocked(app).empty());
  // Only the beginning is compared, since the machine may have more of the offered languages
  // installed.
  EXPECT_EQ(app.setup.Langs.rfind("fra+ara+eng", 0), 0u) << app.setup.Langs;
  EXPECT_FALSE(app.setup.Version.empty());
  EXPECT_EQ(app.setup.Version.find("tesseract"), std::string::npos) << app.setup.Version;
  EXPECT_FALSE(fs::exists(root.file("data/tessdata"))) << "nothing of ours was needed";
}

}  // namespace
}  // namespace zimbrel::engine
