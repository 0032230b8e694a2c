// Saved jobs and settings across runs of the real program, including runs
// killed at any instant while they save.
#include <signal.h>

#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"
#include "seed.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// A job with two of its three pages done and one kept, whose stored
// document is `src` (given, so seededJob creates no file and needs no data
// folder).
json jobRecord(const std::string& id, const std::string& status, const std::string& src) {
  return seededJob("", id, status, {{"pages", 3}, {"done", 2}, {"kept", 1}, {"src", src}});
}

TEST(SavedState, LoadRulesOverARestart) {
  ScratchDir base;
  std::string dir = base.path() + "/ZimbrelOCR";
  std::string src = dir + "/entrees/aaaaaaaaaaaa/source.pdf";
  writeBytes(src, "%PDF-1.4");
  json list = json::array({
      jobRecord("aaaaaaaaaaaa", "encours", src),
      jobRecord("bbbbbbbbbbbb", "attente", dir + "/entrees/bbbbbbbbbbbb/source.pdf"),  // source gone
      jobRecord("cccccccccccc", "termine", dir + "/entrees/cccccccccccc/source.pdf"),  // gone, but done
      jobRecord("../../etc/xx", "termine", src),                                       // not an ID
  });
  writeBytes(dir + "/liste.json", list.dump(1));
  writeBytes(dir + "/reglages.json", R"({"LANG":"ar","unknown":1})");

  // No engine tools: the loaded job must stay waiting, as it was loaded.
  Program p(base.path(), {{"PATH", "/nonexistent"}, {"ZEROVO_TESSERACT", ""}, {"ZEROVO_POPPLER", ""}});
  ASSERT_TRUE(p.start());
  json state = p.state();
  ASSERT_EQ(state["jobs"].size(), 2u) << state.dump();
  EXPECT_EQ(state["jobs"][0]["id"], "aaaaaaaaaaaa");
  EXPECT_EQ(state["jobs"][0]["status"], "attente");
  EXPECT_EQ(state["jobs"][0]["done"], 0);
  EXPECT_EQ(state["jobs"][0]["kept"], 1);
  EXPECT_EQ(state["jobs"][1]["id"], "cccccccccccc");
  EXPECT_FALSE(state["jobs"][0].contains("src"));
  EXPECT_EQ(state["settings"]["lang"], "ar");
  EXPECT_EQ(state["settings"]["dpi"], 300);
  EXPECT_EQ(state["settings"]["pageTasks"], 0);  // a file without the key: auto

  // Nothing is written until something changes.
  EXPECT_EQ(readBytes(dir + "/reglages.json"), R"({"LANG":"ar","unknown":1})");
  ASSERT_TRUE(p.post("cancel", R"({"id":"aaaaaaaaaaaa"})"));
  ASSERT_TRUE(eventually([&] { return readBytes(dir + "/liste.json").find("annule") != std::string::npos; }, 3s));
  json saved = json::parse(readBytes(dir + "/liste.json"));
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0]["src"], src);
  EXPECT_EQ(saved[0]["status"], "annule");
  // The settings file is replaced right after the list.
  EXPECT_TRUE(
      eventually([&] { return readBytes(dir + "/reglages.json").find("\"lang\": \"ar\"") != std::string::npos; }, 3s));
}

TEST(SavedState, InvalidListStartsNormally) {
  ScratchDir base;
  writeBytes(base.path() + "/ZimbrelOCR/liste.json", "[{\"id\": \"aaaa");
  writeBytes(base.path() + "/ZimbrelOCR/reglages.json", "\x01\x02 not json");
  Program p(base.path());
  ASSERT_TRUE(p.start());
  json state = p.state();
  EXPECT_EQ(state["jobs"], json::array());
  EXPECT_EQ(state["settings"]["langs"], "fra+ara+eng");
}

// Kills the program at random instants while it rewrites a large job list;
// every time, both files must be complete JSON with every job.
TEST(SavedState, KilledWhileSavingLeavesCompleteFiles) {
  ScratchDir base;
  std::string dir = base.path() + "/ZimbrelOCR";
  std::string src = dir + "/entrees/shared/source.pdf";
  writeBytes(src, "%PDF-1.4");
  constexpr int kJobs = 1500;
  json list = json::array();
  char id[13];
  for (int i = 0; i < kJobs; ++i) {
    std::snprintf(id, sizeof id, "%012x", i);
    list.push_back(jobRecord(id, "attente", src));
  }
  writeBytes(dir + "/liste.json", list.dump(1));
  std::mt19937 rng(12345);
  int cancelled = 0;
  for (int round = 0; round < 25; ++round) {
    Program p(base.path(), {{"PATH", "/nonexistent"}});
    ASSERT_TRUE(p.start()) << "round " << round;
    // Cancels keep the delayed save busy: one write 400 ms after the last.
    auto stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(100 + rng() % 200);
    while (std::chrono::steady_clock::now() < stopAt) {
      std::snprintf(id, sizeof id, "%012x", cancelled++ % kJobs);
      (void)p.post("cancel", std::string("{\"id\":\"") + id + "\"}");
      if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 50));
    }
    // The write starts 400 ms after the last change: aim around it.
    std::this_thread::sleep_for(std::chrono::microseconds(390000 + rng() % 40000));
    p.kill();
    json saved = json::parse(readBytes(dir + "/liste.json"), nullptr, false);
    ASSERT_TRUE(saved.is_array()) << "round " << round;
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(kJobs)) << "round " << round;
    // Killed before its first save (a slow machine), the program leaves the
    // list as seeded, whose records lack the keys only the program writes.
    if (saved == list) continue;
    for (const auto& j : saved) ASSERT_EQ(j.size(), 36u);
    std::string prefs = readBytes(dir + "/reglages.json");
    if (!prefs.empty() || fs::exists(dir + "/reglages.json")) {
      ASSERT_TRUE(json::parse(prefs, nullptr, false).is_object()) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace zimbrel::e2e
