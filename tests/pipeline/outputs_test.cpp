// Results folder and output names, on real folders.
#include "pipeline/outputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "app/app.h"
#include "base/text.h"
#include "common/lock_probe.h"
#include "common/scratch.h"
#include "platform/platform.h"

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
  // What the run of `job` and the App say of a fallback.
  std::vector<std::string> noted() {
    MutexLock lock(app->mu);
    const JobState& st = app->state(job);
    return {st.DirRefused, st.DirWhy, st.DirUsed, app->dirFallback.chosen, app->dirFallback.why,
            app->dirFallback.used};
  }

  zimbrel::testing::ScratchDir scratch{"outputs"};
  std::string root = scratch.path();
  std::string oldHome;
  std::unique_ptr<App> app;
  Job job{JobRecord{}};
};

TEST_F(OutputsTest, WritableDirIsKeptWithoutLogOrSave) {
  setDir(root + "/results");
  auto got = outputDir(*app, job);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), root + "/results");
  ASSERT_TRUE(app->flushSave().ok());
  EXPECT_FALSE(fs::exists(root + "/data/reglages.json")) << "nothing was to be saved";
  EXPECT_EQ(countLines(journal(), "bloqué"), 0);
  EXPECT_FALSE(hasProbe(root + "/results"));
}

// The fallback is said on the job and by the App, logged once with the
// system's own name, and the user's choice stays in the settings to be
// tried again by the next run.
TEST_F(OutputsTest, BlockedDirFallsBackToDownloadsSaidOnceAndKeepsTheChoice) {
  writeBytes(root + "/file", "x");
  const std::string blocked = root + "/file/sub";  // cannot exist: a file is in the way
  setDir(blocked);
  auto got = outputDir(*app, job);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), fallback());
  EXPECT_EQ(dir(), blocked);
  EXPECT_TRUE(fs::is_directory(fallback()));
  const std::vector<std::string> want{blocked, "missing", fallback(), blocked, "missing", fallback()};
  EXPECT_EQ(noted(), want);
  EXPECT_EQ(countLines(journal(), "dossier " + blocked + " bloqué par Linux (introuvable et impossible à créer), "
                                  "les résultats vont dans " + fallback()),
            1);
  EXPECT_EQ(countLines(journal(), "Windows"), 0);
  ASSERT_TRUE(app->flushSave().ok());
  EXPECT_FALSE(fs::exists(root + "/data/reglages.json")) << "the settings did not change";

  auto again = outputDir(*app, job);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), fallback());
  EXPECT_EQ(countLines(journal(), "bloqué"), 1) << "the next job logs nothing";

  // Once the chosen folder takes files again, it is used and the fallback is over.
  fs::remove(root + "/file");
  Job next{JobRecord{}};
  auto back = outputDir(*app, next);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), blocked);
  MutexLock lock(app->mu);
  EXPECT_EQ(app->dirFallback, DirFallback{});
  EXPECT_EQ(app->state(next).DirUsed, "");
}

// A folder that is there but takes no file is told apart from a missing one.
TEST_F(OutputsTest, ReadOnlyDirIsSaidAsSuch) {
  const std::string locked = root + "/locked";
  fs::create_directories(locked);
  setDir(locked);
  app->folderCheck = [&](const std::string& d) { return d != locked && platform::writableDir(d); };
  auto got = outputDir(*app, job);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(noted(), (std::vector<std::string>{locked, "readonly", fallback(), locked, "readonly", fallback()}));
  EXPECT_EQ(countLines(journal(), "dossier " + locked + " bloqué par Linux (aucun fichier ne peut y être créé)"), 1);
}

// Choosing a folder in the settings ends what the page says of a fallback.
TEST_F(OutputsTest, ANewChoiceEndsTheFallback) {
  setDir("");
  ASSERT_TRUE(outputDir(*app, job).ok());
  EXPECT_EQ(noted()[1], "missing");
  SettingsChange change;
  change.dir = root + "/mine";
  ASSERT_TRUE(app->changeSettings(change).ok());
  MutexLock lock(app->mu);
  EXPECT_EQ(app->dirFallback, DirFallback{});
}

TEST_F(OutputsTest, BothBlockedGivesEDirAndKeepsTheSetting) {
  writeBytes(root + "/file", "x");
  ::setenv("HOME", (root + "/file").c_str(), 1);
  setDir(root + "/file/sub");
  auto got = outputDir(*app, job);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().code(), ErrorCode::kDir);
  EXPECT_EQ(dir(), root + "/file/sub");
  EXPECT_EQ(countLines(journal(), "bloqué"), 0);
}

// A slow results folder (a network share, a waking disk) must not hold up the
// polls: each folder test runs while App::mu is free.
TEST_F(OutputsTest, FolderTestsRunWithTheLockFree) {
  setDir(root + "/blocked");
  std::vector<std::pair<std::string, bool>> checks;
  app->folderCheck = [&](const std::string& d) {
    checks.emplace_back(d, zimbrel::testing::lockFreeNow(*app));
    return d == fallback();
  };
  auto got = outputDir(*app, job);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), fallback());
  const std::vector<std::pair<std::string, bool>> want{{root + "/blocked", true}, {fallback(), true}};
  EXPECT_EQ(checks, want);
}

// The user picks another folder while the chosen one is being tested: this
// run falls back, but the user's new choice is kept and nothing is logged.
TEST_F(OutputsTest, ChoiceMadeDuringTheFolderTestStands) {
  setDir(root + "/blocked");
  app->folderCheck = [&](const std::string& d) {
    if (d == root + "/blocked" && zimbrel::testing::lockFreeNow(*app)) {
      std::async(std::launch::async, [&] { setDir(root + "/newer"); }).wait();
    }
    return d == fallback();
  };
  auto got = outputDir(*app, job);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), fallback());
  EXPECT_EQ(dir(), root + "/newer");
  EXPECT_EQ(countLines(journal(), "bloqué"), 0);
  EXPECT_EQ(noted(), (std::vector<std::string>{root + "/blocked", "missing", fallback(), "", "", ""}));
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
  // Anything of that name takes it: a write there would fail (a folder) or
  // go where a link leads.
  fs::create_directories(d + "/f.pdf");
  EXPECT_EQ(uniquePath(d + "/f.pdf"), d + "/f (2).pdf") << "a folder of that name";
  fs::create_directory_symlink(d + "/nowhere", d + "/g.pdf");
  EXPECT_EQ(uniquePath(d + "/g.pdf"), d + "/g (2).pdf") << "a link that leads nowhere";
  fs::create_directory_symlink(d + "/f.pdf", d + "/h (OCR).pdf");
  EXPECT_EQ(outputPath(d, "h", " (OCR)", ".pdf"), d + "/h (OCR) (2).pdf") << "a link to a folder";
}

// Linux takes 255 bytes per name on every file system the results may go to
// (ext4, tmpfs, btrfs, xfs).
constexpr std::size_t kNameMax = 255;

// The character boundaries of `text`, ascending, 0 and its size included.
std::vector<std::size_t> boundaries(std::string_view text) {
  std::vector<std::size_t> at{0};
  while (at.back() < text.size()) at.push_back(at.back() + codePointAt(text, at.back()).size);
  return at;
}

// `got` is in `dir`, named by a start of `stem` cut between characters,
// then `tail`; the name is as long as the limit lets it be, and a file of
// that name can really be created there.
void expectFitted(const std::string& dir, const std::string& stem, const std::string& tail, const std::string& got) {
  ASSERT_EQ(fs::path(got).parent_path().string(), dir);
  const std::string name = fs::path(got).filename().string();
  ASSERT_GE(name.size(), tail.size());
  ASSERT_EQ(name.substr(name.size() - tail.size()), tail);
  const std::string cut = name.substr(0, name.size() - tail.size());
  ASSERT_EQ(stem.compare(0, cut.size(), cut), 0) << "not a start of the stem";
  const auto cuts = boundaries(stem);
  auto where = std::find(cuts.begin(), cuts.end(), cut.size());
  ASSERT_NE(where, cuts.end()) << "cut inside a character, at byte " << cut.size();
  EXPECT_LE(name.size(), kNameMax);
  if (cut.size() < stem.size()) {
    EXPECT_GT(*(where + 1) + tail.size(), kNameMax) << "cut more than the limit asks";
  }
  std::ofstream created(got);
  EXPECT_TRUE(created.good()) << "the file system refuses the name (" << name.size() << " bytes)";
}

TEST_F(OutputsTest, OutputNamesFitTheFileSystemWithMarkNumberAndExtension) {
  const std::string d = root + "/long";
  fs::create_directories(d);
  const std::string arabic = "تقرير الحسابات السنوية ";  // two bytes a letter
  const std::string mixed = "ب€😀";                       // two, three and four bytes
  struct Case {
    std::string what;
    std::string stem;
  };
  std::vector<Case> cases;
  // Document names "STEM.pdf" of 236 to 255 bytes: the shorter ones fit as
  // they are, the others lose the end of their stem.
  for (std::size_t size = 236; size <= 255; ++size)
    cases.push_back({"name of " + std::to_string(size), std::string(size - 4, 'a')});
  std::string longArabic, longMixed;
  while (longArabic.size() < 300) longArabic += arabic;
  while (longMixed.size() < 300) longMixed += mixed;
  cases.push_back({"Arabic", longArabic});
  for (std::size_t shift = 0; shift < 4; ++shift)
    cases.push_back({"mixed widths, shifted " + std::to_string(shift), std::string(shift, 'x') + longMixed});
  cases.push_back({"bytes that are not UTF-8", std::string(300, '\xff')});
  cases.push_back({"thousands of bytes", std::string(4000, 'L')});
  cases.push_back({"short", "scan"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string first = outputPath(d, c.stem, " (OCR)", ".pdf");
    expectFitted(d, c.stem, " (OCR).pdf", first);
    if (c.stem.size() + 10 <= kNameMax) {
      EXPECT_EQ(first, d + "/" + c.stem + " (OCR).pdf");
    }
    // The first name is taken now: the next one carries its number whole.
    const std::string second = outputPath(d, c.stem, " (OCR)", ".pdf");
    expectFitted(d, c.stem, " (OCR) (2).pdf", second);
    const std::string third = outputPath(d, c.stem, " (OCR)", ".pdf");
    expectFitted(d, c.stem, " (OCR) (3).pdf", third);
    for (const std::string& f : {first, second, third}) fs::remove(f);
  }
}

}  // namespace
}  // namespace zimbrel::pipeline
