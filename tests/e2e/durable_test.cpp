// What the user was told is kept survives kills, damaged files and signals;
// the data folder is the user's alone and holds nothing that no job needs.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "e2e_util.h"
#include "fake_engine.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;

// No engine: uploaded jobs stay "attente", so each run leaves them as they were.
const std::map<std::string, std::string> kNoEngine = {
    {"PATH", "/nonexistent"}, {"ZEROVO_TESSERACT", ""}, {"ZEROVO_POPPLER", ""}};

httplib::Result uploadBytes(const Program& p, const std::string& name, const std::string& bytes) {
  httplib::MultipartFormDataItems items;
  items.push_back({"f", bytes, name, "application/octet-stream"});
  return p.client()->Post("/api/upload", {{"X-Token", p.token()}}, items);
}

// Each round uploads one document and is killed at a random instant under
// 400 ms after the answer; every answered upload must be there at the next start.
TEST(Durable, AnsweredUploadSurvivesAKillRightAfter) {
  ScratchDir base;
  std::mt19937 rng(4242);
  std::vector<std::string> answered;
  for (int round = 0; round < 100; ++round) {
    Program p(base.path(), kNoEngine);
    ASSERT_TRUE(p.start()) << "round " << round;
    json jobs = jobsOf(p);
    ASSERT_EQ(jobs.size(), answered.size()) << "round " << round << ": " << jobs.dump();
    for (std::size_t i = 0; i < answered.size(); ++i) EXPECT_EQ(jobs[i]["name"], answered[i]) << "round " << round;
    std::string name = "scan" + std::to_string(round) + ".png";
    auto res = uploadBytes(p, name, "x");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    answered.push_back(name);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400000));
    p.kill();
  }
  // Every stored document belongs to a job that was kept.
  std::size_t stored = 0;
  for (const auto& e : fs::directory_iterator(base.path() + "/ZimbrelOCR/entrees")) stored += e.is_directory();
  EXPECT_EQ(stored, answered.size());
}

// A steady stream of changes still reaches the disk: 300 one-byte images,
// each of which fails quickly, and a kill 5 s after the upload's answer. A
// change the page saw more than 2 s before the kill is back after it. The
// page's view is polled, so a job is seen "erreur" only after it became so;
// the write of the list itself, begun at the 2 s ceiling, is given 300 ms.
TEST(Durable, ABurstOfFailingJobsLosesAtMostTheLastTwoSeconds) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kCeiling = 2s;
  constexpr auto kWriteTime = 300ms;  // encoding, writing and flushing the list
  constexpr std::size_t kJobs = 300;
  // Recognition fails within 90 ms, as it does on a one-byte image; so the
  // 300 jobs last well past the kill on any machine.
  FakeEngine engine("sleep 0.09; exit 1\n");
  ScratchDir base, home;
  Program p(base.path(), engine.env(home.path()));
  ASSERT_TRUE(p.start());
  httplib::MultipartFormDataItems items;
  for (std::size_t i = 0; i < kJobs; ++i) items.push_back({"f", "x", "scan" + std::to_string(i) + ".png", "image/png"});
  auto res = p.client()->Post("/api/upload", {{"X-Token", p.token()}}, items);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const auto answered = Clock::now();

  // When each job was first seen in a final state, and which.
  std::map<std::string, std::pair<Clock::time_point, std::string>> ended;
  std::size_t seenAtKill = 0;
  while (Clock::now() < answered + 5s) {
    json jobs = jobsOf(p);
    auto seen = Clock::now();
    for (const json& j : jobs) {
      if (finished(j) && !ended.count(j["id"])) ended[j["id"]] = {seen, j["status"]};
    }
    seenAtKill = ended.size();
    std::this_thread::sleep_for(50ms);
  }
  const auto killed = Clock::now();
  p.kill();
  // Otherwise nothing here would hold changes back from the disk.
  ASSERT_LT(seenAtKill, kJobs) << "the burst was over before the kill";

  Program q(base.path(), kNoEngine);  // nothing runs: the jobs stay as saved
  ASSERT_TRUE(q.start());
  json back = jobsOf(q);
  ASSERT_EQ(back.size(), kJobs) << "an answered upload was lost";
  std::map<std::string, std::string> statusBack;
  for (const json& j : back) statusBack[j["id"]] = j["status"];
  std::size_t old = 0, lost = 0;
  for (const auto& [id, when] : ended) {
    bool kept = statusBack[id] == when.second;
    if (when.first + kCeiling + kWriteTime < killed) {
      ++old;
      EXPECT_TRUE(kept) << id << " ended "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(killed - when.first).count()
                        << " ms before the kill and came back " << statusBack[id];
    }
    lost += !kept;
  }
  EXPECT_GT(old, 0u) << "no job ended early enough to be checked";
  std::printf(
      "burst: %zu of %zu jobs ended before the kill, %zu of them more than %lld ms before it; %zu lost\n", ended.size(),
      kJobs, old,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(kCeiling + kWriteTime).count()),
      lost);
}

std::vector<std::string> setAsideCopies(const std::string& dir, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.starts_with(name + ".endommage-")) out.push_back(e.path().string());
  }
  return out;
}

std::string record(const std::string& id, const std::string& src) {
  return R"({"id": ")" + id + R"(", "name": "a.pdf", "kind": "pdf", "status": "attente", "src": ")" + src + "\"}";
}

// A list cut off in its third record: the two complete ones come back, the
// damaged file is kept aside unchanged, and the next save does not touch it.
TEST(Durable, TruncatedListIsKeptAsideAndItsCompleteRecordsComeBack) {
  ScratchDir base;
  std::string dir = base.path() + "/ZimbrelOCR";
  std::string src = dir + "/entrees/aaaaaaaaaaaa/source.pdf";
  writeBytes(src, "%PDF-1.4");
  writeBytes(dir + "/entrees/bbbbbbbbbbbb/source.pdf", "%PDF-1.4");
  std::string damaged = "[" + record("aaaaaaaaaaaa", src) + ",\n" +
                        record("bbbbbbbbbbbb", dir + "/entrees/bbbbbbbbbbbb/source.pdf") + ",\n" +
                        record("cccccccccccc", src).substr(0, 40);
  writeBytes(dir + "/liste.json", damaged);
  writeBytes(dir + "/reglages.json", R"({"lang": "en", "dpi": 400, "keepText": fal)");
  Program p(base.path(), kNoEngine);
  ASSERT_TRUE(p.start());
  json state = p.state();
  ASSERT_EQ(state["jobs"].size(), 2u) << state.dump();
  EXPECT_EQ(state["jobs"][0]["id"], "aaaaaaaaaaaa");
  EXPECT_EQ(state["jobs"][1]["id"], "bbbbbbbbbbbb");
  EXPECT_EQ(state["settings"]["lang"], "en");
  EXPECT_EQ(state["settings"]["dpi"], 400);
  EXPECT_EQ(state["settings"]["keepText"], true);

  auto lists = setAsideCopies(dir, "liste.json");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(readBytes(lists[0]), damaged);
  EXPECT_EQ(setAsideCopies(dir, "reglages.json").size(), 1u);
  std::string journal = readBytes(dir + "/journal.txt");
  EXPECT_NE(journal.find("liste.json illisible, mis de côté sous liste.json.endommage-"), std::string::npos) << journal;
  EXPECT_NE(journal.find("2 enregistrements repris"), std::string::npos) << journal;

  // The first save writes a sound list of the records that came back.
  ASSERT_TRUE(p.post("cancel", R"({"id":"aaaaaaaaaaaa"})"));
  ASSERT_TRUE(eventually([&] { return readBytes(dir + "/liste.json").find("annule") != std::string::npos; }, 5s));
  EXPECT_EQ(json::parse(readBytes(dir + "/liste.json")).size(), 2u);
  EXPECT_EQ(readBytes(lists[0]), damaged);
}

// A huge file and a deeply nested one are set aside unread.
TEST(Durable, HugeOrDeepStateFileIsSetAsideWithoutParsing) {
  for (bool huge : {true, false}) {
    ScratchDir base;
    std::string dir = base.path() + "/ZimbrelOCR";
    writeBytes(dir + "/liste.json", std::string(huge ? 100'000'000 : 5'000'000, '['));
    writeBytes(dir + "/reglages.json", "{\"lang\": [[[[[[[[[[[[[[[[\"ar\"]]]]]]]]]]]]]]]]}");
    Program p(base.path(), kNoEngine);
    // Parsing the huge file took 17 s or ended in bad_alloc, past the
    // harness's start time-out.
    ASSERT_TRUE(p.start()) << "huge " << huge;
    EXPECT_EQ(p.state()["jobs"], json::array());
    EXPECT_EQ(p.state()["settings"]["lang"], "fr");
    EXPECT_EQ(setAsideCopies(dir, "liste.json").size(), 1u);
    EXPECT_EQ(setAsideCopies(dir, "reglages.json").size(), 1u);
    EXPECT_FALSE(fs::exists(dir + "/liste.json"));
    std::string journal = readBytes(dir + "/journal.txt");
    EXPECT_NE(journal.find(huge ? "liste.json trop grand" : "liste.json trop imbriqué"), std::string::npos) << journal;
  }
}

// Settings that the settings endpoint or the upload would have refused do
// not come back in through the file.
TEST(Durable, SettingsFromTheFileMeetTheEndpointsRules) {
  ScratchDir base;
  std::string dir = base.path() + "/ZimbrelOCR";
  writeBytes(dir + "/reglages.json",
             R"({"dir": "relative/out", "langs": "fra+-l+x", "dpi": 7, "outputs": ["exe"], "lang": "de"})");
  Program p(base.path(), kNoEngine);
  ASSERT_TRUE(p.start());
  json s = p.state()["settings"];
  EXPECT_TRUE(s["dir"].get<std::string>().starts_with("/")) << s.dump();
  EXPECT_EQ(s["langs"], "fra+ara+eng");
  EXPECT_EQ(s["dpi"], 300);
  EXPECT_EQ(s["outputs"], json({"pdf", "docx", "txt"}));
  EXPECT_EQ(s["lang"], "fr");
  p.kill();

  writeBytes(dir + "/reglages.json", R"({"dir": "  /tmp/out  ", "langs": "deu+chi_sim", "dpi": 200, "lang": "ar"})");
  Program q(base.path(), kNoEngine);
  ASSERT_TRUE(q.start());
  s = q.state()["settings"];
  EXPECT_EQ(s["dir"], "/tmp/out");
  EXPECT_EQ(s["langs"], "deu+chi_sim");
  EXPECT_EQ(s["dpi"], 200);
  EXPECT_EQ(s["lang"], "ar");
}

// Stored documents and text copies that no job refers to are removed at
// start; those of the jobs stay.
TEST(Durable, OrphansAreRemovedAtStart) {
  ScratchDir base;
  std::string dir = base.path() + "/ZimbrelOCR";
  std::string src = dir + "/entrees/aaaaaaaaaaaa/source.pdf";
  writeBytes(src, "%PDF-1.4");
  writeBytes(dir + "/textes/aaaaaaaaaaaa.txt", "kept");
  writeBytes(dir + "/entrees/dddddddddddd/source.pdf", "%PDF-1.4 left by a killed upload");
  writeBytes(dir + "/entrees/eeeeeeeeeeee/source.png", "x");
  writeBytes(dir + "/textes/dddddddddddd.txt", "orphan");
  writeBytes(dir + "/liste.json", "[" + record("aaaaaaaaaaaa", src) + "]");
  Program p(base.path(), kNoEngine);
  ASSERT_TRUE(p.start());
  EXPECT_TRUE(fs::exists(src));
  EXPECT_TRUE(fs::exists(dir + "/textes/aaaaaaaaaaaa.txt"));
  EXPECT_FALSE(fs::exists(dir + "/entrees/dddddddddddd"));
  EXPECT_FALSE(fs::exists(dir + "/entrees/eeeeeeeeeeee"));
  EXPECT_FALSE(fs::exists(dir + "/textes/dddddddddddd.txt"));
  std::string journal = readBytes(dir + "/journal.txt");
  EXPECT_NE(journal.find("entrees : 2 documents sans tâche supprimés"), std::string::npos) << journal;
  EXPECT_NE(journal.find("textes : 1 textes sans tâche supprimés"), std::string::npos) << journal;
  EXPECT_EQ(jobsOf(p).size(), 1u);
}

// With a damaged list, the documents may belong to records of the copy set
// aside: none is removed.
TEST(Durable, NoOrphanIsRemovedBesideADamagedList) {
  ScratchDir base;
  std::string dir = base.path() + "/ZimbrelOCR";
  writeBytes(dir + "/entrees/dddddddddddd/source.pdf", "%PDF-1.4");
  writeBytes(dir + "/liste.json", "[" + record("dddddddddddd", dir + "/entrees/dddddddddddd/source.pdf").substr(0, 30));
  Program p(base.path(), kNoEngine);
  ASSERT_TRUE(p.start());
  EXPECT_TRUE(fs::exists(dir + "/entrees/dddddddddddd/source.pdf"));
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The data folder and what the program keeps in it are the user's alone,
// also when an older run left the folder open to others.
TEST(Durable, DataFolderIsPrivate) {
  ScratchDir base;
  std::string dir = base.path() + "/ZimbrelOCR";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms(0755));
  Program p(base.path(), kNoEngine);
  ASSERT_TRUE(p.start());
  auto res = uploadBytes(p, "scan.png", "x");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  std::string id = jobsOf(p)[0]["id"];
  ASSERT_TRUE(p.post("settings", R"({"lang":"en"})"));
  ASSERT_TRUE(eventually([&] { return readBytes(dir + "/reglages.json").find("\"en\"") != std::string::npos; }, 5s));
  for (const std::string& folder : std::vector<std::string>{"", "/outils", "/travail", "/entrees", "/entrees/" + id}) {
    EXPECT_EQ(modeOf(dir + folder), 0700u) << folder;
  }
  for (const char* file : {"/liste.json", "/reglages.json", "/journal.txt", "/instance.txt"}) {
    EXPECT_EQ(modeOf(dir + file), 0600u) << file;
  }
  EXPECT_EQ(modeOf(dir + "/entrees/" + id + "/source.png"), 0600u);
}

}  // namespace
}  // namespace zimbrel::e2e
