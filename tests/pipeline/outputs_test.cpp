// Results folder and output names, on real folders.
#include "pipeline/outputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/app.h"
#include "common/scratch.h"

namespace zimbrel::pipeline {
namespace {

namespace fs = std::filesystem;
using zimbrel::testing::readBytes;
using zimbrel::testing::writeBytes;

int countLines(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool hasProbe(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind(".ecriture-", 0) == 0) return true;
  }
  return false;
}

class OutputsTest : public ::testing::Test {
 protected:
  OutputsTest() {
    const char* old = std::getenv("HOME");
    oldHome = old ? old : "";
    ::setenv("HOME", (root + "/home").c_str(), 1);
    fs::create_directories(root + "/data");
    app = std::make_unique<App>(root + "/data", std::string(32, '0'));
    app->log.attachFile(root + "/journal.txt");
  }
  ~OutputsTest() override {
    app.reset();
    ::setenv("HOME", oldHome.c_str(), 1);
  }
  void setDir(const std::string& d) {
    MutexLock lock(app->mu);
    app->settings.Dir = d;
  }
  std::string dir() {
    MutexLock lock(app->mu);
    return app->settings.Dir;
  }
  std::string fallback() const { return root + "/home/Downloads/Zimbrel PDF OCR"; }
  std::string journal() { return readBytes(root + "/journal.txt"); }

  zimbrel::testing::ScratchDir scratch{"outputs"};
  std::string root = scratch.path();
  std::string oldHome;
  std::unique_ptr<App> app;
};

TEST_F(OutputsTest, WritableDirIsKeptWithoutLogOrSave) {
  setDir(root + "/results");
  auto got = outputDir(*app);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), root + "/results");
  app->flushSave();
  EXPECT_FALSE(fs::exists(root + "/data/reglages.json")) << "nothing was to be saved";
  EXPECT_EQ(countLines(journal(), "bloqué"), 0);
  EXPECT_FALSE(hasProbe(root + "/results"));
}

TEST_F(OutputsTest, BlockedDirFallsBackToDownloadsOnceLoggedAndSaved) {
  writeBytes(root + "/file", "x");
  const std::string blocked = root + "/file/sub";  // cannot exist: a file is in the way
  setDir(blocked);
  auto got = outputDir(*app);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), fallback());
  EXPECT_EQ(dir(), fallback());
  EXPECT_TRUE(fs::is_directory(fallback()));
  EXPECT_EQ(countLines(journal(), "dossier " + blocked + " bloqué par Windows, les résultats vont dans " + fallback()),
            1);
  app->flushSave();
  EXPECT_NE(readBytes(root + "/data/reglages.json").find(fallback()), std::string::npos);

  auto again = outputDir(*app);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), fallback());
  EXPECT_EQ(countLines(journal(), "bloqué"), 1) << "the next job logs nothing";
}

TEST_F(OutputsTest, BothBlockedGivesEDirAndKeepsTheSetting) {
  writeBytes(root + "/file", "x");
  ::setenv("HOME", (root + "/file").c_str(), 1);
  setDir(root + "/file/sub");
  auto got = outputDir(*app);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().code(), ErrorCode::kDir);
  EXPECT_EQ(dir(), root + "/file/sub");
  EXPECT_EQ(countLines(journal(), "bloqué"), 0);
}

TEST_F(OutputsTest, UniquePathNumbersTakenNames) {
  const std::string d = root + "/out.d";
  fs::create_directories(d);
  struct Case {
    const char* name;
    std::vector<std::string> existing;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"free", {}, d + "/a.pdf", d + "/a.pdf"},
      {"taken", {"b.pdf"}, d + "/b.pdf", d + "/b (2).pdf"},
      {"taken twice", {"c.pdf", "c (2).pdf"}, d + "/c.pdf", d + "/c (3).pdf"},
      {"last dot only", {"d.tar.gz"}, d + "/d.tar.gz", d + "/d.tar (2).gz"},
      {"no extension, dotted folder", {"e"}, d + "/e", d + "/e (2)"},
  };
  for (const auto& c : cases) {
    for (const auto& e : c.existing) writeBytes(d + "/" + e, "x");
    EXPECT_EQ(uniquePath(c.path), c.want) << c.name;
  }
  fs::create_directories(d + "/f.pdf");
  EXPECT_EQ(uniquePath(d + "/f.pdf"), d + "/f.pdf") << "a folder of that name";
}

}  // namespace
}  // namespace zimbrel::pipeline
