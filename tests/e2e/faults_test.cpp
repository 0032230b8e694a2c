// The real program under faults: killed at random moments, a results folder
// that turns read-only, a full data disk, tools missing at start, a tool that
// hangs, a tool that floods its output.
#include <sys/mount.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "fake_engine.h"
#include "harness.h"
#include "seed.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The error of a job that the program did not outlive twice.
constexpr const char* kStoppedTwice = "E_STOPPED";

const std::string kPng = kTinyPng;

httplib::Result uploadImages(const Program& p, int count, const std::string& name = "scan.png",
                             const std::string& bytes = kPng) {
  httplib::MultipartFormDataItems items = {{"opts", R"({"langs":"fra","outputs":["pdf","txt"]})", "", ""}};
  for (int i = 0; i < count; ++i) items.push_back({"f", bytes, name, "image/png"});
  return p.client()->Post("/api/upload", {{"X-Token", p.token()}}, items);
}

json jobsOf(const Program& p) {
  json s = p.state();
  return s.is_object() ? s["jobs"] : json::array();
}

json jobOf(const Program& p, const std::string& id) {
  for (const json& j : jobsOf(p)) {
    if (j["id"] == id) return j;
  }
  return nullptr;
}

bool ended(const json& j) {
  return j.is_object() && (j["status"] == "termine" || j["status"] == "erreur" || j["status"] == "annule");
}

json waitEnd(const Program& p, const std::string& id, std::chrono::milliseconds t = 20s) {
  json j;
  eventually(
      [&] {
        j = jobOf(p, id);
        return ended(j);
      },
      t);
  return j;
}

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A tmpfs of `size` at `dir`, unmounted at destruction; `ok` is false where
// mounting is not permitted.
class Tmpfs {
 public:
  Tmpfs(const std::string& dir, const std::string& size) : dir_(dir) {
    fs::create_directories(dir);
    ok_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) == 0;
  }
  ~Tmpfs() {
    if (ok_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool ok() const { return ok_; }
  bool remount(bool readOnly) {
    unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", dir_.c_str(), "tmpfs", flags, nullptr) == 0;
  }

 private:
  std::string dir_;
  bool ok_ = false;
};

// ---- Killed at random moments ----------------------------------------------

json savedList(const std::string& dataDir, int round) {
  std::string path = dataDir + "/liste.json";
  if (!fs::exists(path)) return json::array();
  json list = json::parse(readBytes(path), nullptr, false);
  EXPECT_TRUE(list.is_array()) << "round " << round << ": liste.json does not parse";
  if (!list.is_array()) return json::array();
  for (const json& j : list) EXPECT_EQ(j.size(), 36u) << "round " << round;
  return list;
}

// The jobs of one state answer by id: one answer for all the checks of a
// round, not one for each job.
std::map<std::string, json> byId(const json& jobs) {
  std::map<std::string, json> m;
  for (const json& j : jobs) m[j["id"].get<std::string>()] = j;
  return m;
}

void expectSettingsParse(const std::string& dataDir, int round) {
  std::string path = dataDir + "/reglages.json";
  if (!fs::exists(path)) return;
  EXPECT_TRUE(json::parse(readBytes(path), nullptr, false).is_object()) << "round " << round;
}

TEST(Faults, FiftyKillsLoseNoSavedJobAndRerunTheOnesThatWereRunning) {
  ScratchDir base;
  ScratchDir results;
  // Most recognitions take a few tens of milliseconds; one in six takes
  // longer than the save delay, so that saves and kills find it under way.
  FakeEngine engine("if [ $(( $$ % 6 )) = 0 ]; then sleep 0.7; else sleep 0.0$(( $$ % 8 + 2 )); fi\n" +
                    FakeEngine::writeOutputs());
  const std::string data = base.path() + "/ZimbrelOCR";
  seedSettings(data, {{"dir", results.path()}});
  const auto env = engine.env(base.path() + "/home");

  std::mt19937 rng(20240611);
  json saved = json::array();  // liste.json as the last kill left it
  int savedRunning = 0;        // kills that left a job saved as "encours"
  for (int round = 0; round < 50; ++round) {
    Program p(base.path(), env);
    ASSERT_TRUE(p.start()) << "round " << round;
    json first = jobsOf(p);
    std::set<std::string> ids;
    for (const json& j : first) EXPECT_TRUE(ids.insert(j["id"].get<std::string>()).second) << "duplicate " << j["id"];
    const auto shown = byId(first);
    for (const json& s : saved) {
      auto it = shown.find(s["id"].get<std::string>());
      ASSERT_TRUE(it != shown.end()) << "round " << round << ": saved job " << s["id"] << " lost";
      const json& now = it->second;
      if (s["status"] == "encours" && s["interrupted"] == 0) {
        EXPECT_TRUE(now["status"] == "attente" || now["status"] == "encours" || now["status"] == "termine")
            << "round " << round << ": " << now.dump();
        if (now["status"] == "attente") {
          EXPECT_EQ(now["done"], 0);
        }
      } else if (s["status"] == "encours") {
        // The second run the program did not outlive: not run a third time.
        EXPECT_EQ(now["status"], "erreur") << "round " << round << ": " << now.dump();
        EXPECT_EQ(now["error"], kStoppedTwice);
      } else if (s["status"] == "termine" || (s["status"] == "erreur" && s["error"] == kStoppedTwice)) {
        EXPECT_EQ(now["status"], s["status"]) << "round " << round;
      }
    }
    // Work for this round: uploads, and now and then a finished job again.
    auto busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(50 + rng() % 300);
    while (std::chrono::steady_clock::now() < busyUntil) {
      if (rng() % 3 == 0 && !first.empty()) {
        (void)p.post("retry", json({{"id", first[rng() % first.size()]["id"]}}).dump());
      } else {
        (void)uploadImages(p, 1 + static_cast<int>(rng() % 3));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 120));
    }
    // Then quiet for a while: the delayed save lands 400 ms after the last
    // change, often while the queue is still being worked off.
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 700));
    p.kill();
    saved = savedList(data, round);
    expectSettingsParse(data, round);
    for (const json& j : saved) savedRunning += j["status"] == "encours";
  }
  EXPECT_GT(savedRunning, 0) << "no kill found a job saved while it ran";

  // Left alone, the program finishes every saved job and keeps no work folder.
  Program p(base.path(), env);
  ASSERT_TRUE(p.start());
  // Jobs twice under way at a kill stay failed (until retried); all others
  // finish. Polled a few times a second: each answer lists every job.
  std::map<std::string, json> last;
  auto allEnded = [&] {
    last = byId(jobsOf(p));
    return std::all_of(saved.begin(), saved.end(), [&](const json& s) {
      auto it = last.find(s["id"].get<std::string>());
      return it != last.end() && ended(it->second);
    });
  };
  const auto drainFrom = std::chrono::steady_clock::now();
  const auto deadline = drainFrom + 10min;
  while (!allEnded() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(250ms);
  std::printf("[ figures  ] %zu jobs saved at the last kill, all ended %.1f s after the restart\n", saved.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - drainFrom).count());
  std::set<std::string> stoppedIds;
  for (const json& s : saved) {
    auto it = last.find(s["id"].get<std::string>());
    ASSERT_TRUE(it != last.end()) << "saved job " << s["id"] << " lost";
    const json& end = it->second;
    bool stopped = end["status"] == "erreur" && end["error"] == kStoppedTwice;
    EXPECT_TRUE(end["status"] == "termine" || stopped) << end.dump();
    if (stopped) stoppedIds.insert(end["id"].get<std::string>());
  }
  // Only a job stopped twice keeps the pages its runs read, for a retry,
  // and a finished one what its review reads.
  EXPECT_TRUE(eventually(
      [&] {
        for (const std::string& e : workLeftovers(p)) {
          if (!stoppedIds.count(e)) return false;
        }
        return true;
      },
      5s))
      << ::testing::PrintToString(workLeftovers(p));
  std::set<std::string> ids;
  for (const json& j : jobsOf(p)) EXPECT_TRUE(ids.insert(j["id"].get<std::string>()).second) << "duplicate";
}

// ---- The results folder turns read-only during a job --------------------------

TEST(Faults, ResultsFolderThatTurnsReadOnlyFailsTheJobAndTheNextGoesToTheFallback) {
  ScratchDir base;
  FakeEngine engine("while [ ! -e \"$(dirname \"$0\")/../go\" ]; do sleep 0.02; done\n" + FakeEngine::writeOutputs());
  const std::string results = base.path() + "/results";
  Tmpfs mount(results, "4m");
  if (!mount.ok()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const std::string home = base.path() + "/home";
  Program p(base.path(), engine.env(home));
  seedSettings(p.dataDir(), {{"dir", results}});
  ASSERT_TRUE(p.start());

  auto up = uploadImages(p, 1);
  ASSERT_TRUE(up && up->status == 200);
  std::string id = jobsOf(p)[0]["id"];
  ASSERT_TRUE(engine.standIns().waitCalls("tesseract", 3));  // version, languages, then the page
  ASSERT_TRUE(mount.remount(true));
  writeBytes(engine.root() + "/go", "");

  json job = waitEnd(p, id);
  EXPECT_EQ(job["status"], "erreur");
  EXPECT_EQ(job["error"], "E_FILE");
  EXPECT_NE(job["errorDetail"].get<std::string>().find("Read-only file system"), std::string::npos) << job["errorDetail"];
  EXPECT_EQ(job["outPdf"], "");
  EXPECT_TRUE(entriesOf(results).empty());
  EXPECT_TRUE(entriesOf(p.dataDir() + "/travail").empty());

  // Retried, it goes to the fallback folder, which the job and the state
  // name; the setting keeps the user's choice.
  EXPECT_EQ(p.call("retry", {{"id", id}}), json({{"ok", true}}));
  job = waitEnd(p, id);
  EXPECT_EQ(job["status"], "termine") << job.dump();
  const std::string fallback = home + "/Downloads/Zimbrel PDF OCR";
  EXPECT_EQ(job["outPdf"], fallback + "/scan (OCR).pdf");
  EXPECT_TRUE(fs::exists(fallback + "/scan (OCR).txt"));
  EXPECT_EQ(job["dirRefused"], results);
  EXPECT_EQ(job["dirWhy"], "readonly");
  EXPECT_EQ(job["dirUsed"], fallback);
  json state = p.state();
  EXPECT_EQ(state["settings"]["dir"], results);
  EXPECT_EQ(state["dirFallback"], json({{"chosen", results}, {"used", fallback}, {"why", "readonly"}}));
  EXPECT_TRUE(mount.remount(false));
}

// ---- A full data disk ----------------------------------------------------

TEST(Faults, FullDataDiskRefusesUploadsKeepsSavedFilesAndRecovers) {
  ScratchDir base;
  ScratchDir results;
  const std::string mountDir = base.path() + "/disk";
  Tmpfs disk(mountDir, "1m");
  if (!disk.ok()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  FakeEngine engine;
  Program p(mountDir, engine.env(base.path() + "/home"));
  const std::string data = p.dataDir();
  seedSettings(data, {{"dir", results.path()}});
  ASSERT_TRUE(p.start());

  // Larger than the disk: nothing accepted, nothing left.
  auto big = uploadImages(p, 1, "big.png", kPng + std::string(2 << 20, 'x'));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 400);
  EXPECT_EQ(big->body, "{\"error\":\"E_TYPE\",\"refused\":[{\"name\":\"big.png\",\"reason\":\"storage\"}]}\n");
  EXPECT_TRUE(entriesOf(data + "/entrees").empty());

  // One job saved, then the disk fills up completely.
  ASSERT_EQ(uploadImages(p, 1, "first.png")->status, 200);
  std::string first = jobsOf(p)[0]["id"];
  EXPECT_EQ(waitEnd(p, first)["status"], "termine");
  ASSERT_TRUE(eventually([&] { return readBytes(data + "/liste.json").find("termine") != std::string::npos; }, 3s));
  std::string savedBefore = readBytes(data + "/liste.json");
  {
    std::ofstream fill(mountDir + "/filler", std::ios::binary);
    std::string block(64 << 10, 'f');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  auto refused = uploadImages(p, 1, "second.png");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, "{\"error\":\"E_TYPE\",\"refused\":[{\"name\":\"second.png\",\"reason\":\"storage\"}]}\n");
  EXPECT_EQ(entriesOf(data + "/entrees"), std::vector<std::string>{first});
  // A change whose save cannot be written leaves the last complete files.
  ASSERT_EQ(p.call("settings", {{"lang", "en"}})["lang"], "en");
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(readBytes(data + "/liste.json"), savedBefore);
  EXPECT_TRUE(json::parse(readBytes(data + "/reglages.json"), nullptr, false).is_object());
  EXPECT_TRUE(p.client()->Get("/ping"));

  // Room again: uploads and saves work as before.
  fs::remove(mountDir + "/filler");
  auto again = uploadImages(p, 1, "third.png");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200) << again->body;
  std::string third = jobsOf(p).back()["id"];
  EXPECT_EQ(waitEnd(p, third)["status"], "termine");
  EXPECT_TRUE(eventually(
      [&] {
        json list = json::parse(readBytes(data + "/liste.json"), nullptr, false);
        json prefs = json::parse(readBytes(data + "/reglages.json"), nullptr, false);
        return list.is_array() && list.size() == 2 && prefs.is_object() && prefs["lang"] == "en";
      },
      3s));
  p.kill();
}

// ---- A job list that cannot be saved -----------------------------------------

// The saved list cannot be replaced (a folder stands in its place, which no
// rename may replace, root or not): an upload is refused with the save's
// code, keeps nothing, says why in the journal, and works again afterwards.
TEST(Faults, UploadWhoseListCannotBeSavedIsRefusedAndKeepsNothing) {
  ScratchDir base;
  ScratchDir results;
  FakeEngine engine;
  Program p(base.path(), engine.env(base.path() + "/home"));
  const std::string data = p.dataDir();
  seedSettings(data, {{"dir", results.path()}});
  ASSERT_TRUE(p.start());
  ASSERT_EQ(uploadImages(p, 1, "first.png")->status, 200);
  const std::string first = jobsOf(p)[0]["id"];
  EXPECT_EQ(waitEnd(p, first)["status"], "termine");
  const json settingsBefore = p.state()["settings"];

  fs::remove(data + "/liste.json");
  fs::create_directories(data + "/liste.json/occupied");
  httplib::MultipartFormDataItems items = {{"opts", R"({"langs":"eng","outputs":["txt"]})", "", ""},
                                           {"f", kPng, "second.png", "image/png"}};
  auto refused = p.client()->Post("/api/upload", {{"X-Token", p.token()}}, items);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 500);
  json answer = json::parse(refused->body, nullptr, false);
  EXPECT_EQ(answer["error"], "E_SAVE") << refused->body;
  EXPECT_EQ(answer.count("added"), 0u);
  EXPECT_EQ(jobsOf(p).size(), 1u);
  EXPECT_EQ(p.state()["settings"], settingsBefore) << "a refused upload changes no default";
  EXPECT_EQ(entriesOf(data + "/entrees"), std::vector<std::string>{first});
  EXPECT_NE(readBytes(data + "/journal.txt").find("liste.json"), std::string::npos);
  EXPECT_NE(readBytes(data + "/journal.txt").find("second.png non ajouté"), std::string::npos);

  fs::remove_all(data + "/liste.json");
  auto again = uploadImages(p, 1, "third.png");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200) << again->body;
  json list = json::parse(readBytes(data + "/liste.json"), nullptr, false);
  ASSERT_TRUE(list.is_array());
  EXPECT_EQ(list.size(), 2u) << "on disk when answered";
}

// ---- A full results disk -------------------------------------------------------

// The outputs do not fit: the job fails with the disk's code and leaves no
// file of its own, so that its retry, with room again, takes the first name.
TEST(Faults, FullResultsDiskLeavesNoOutputAndTheRetryTakesTheFirstName) {
  ScratchDir base;
  const std::string results = base.path() + "/results";
  Tmpfs disk(results, "256k");
  if (!disk.ok()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  {
    std::ofstream fill(results + "/filler", std::ios::binary);
    std::string block(4 << 10, 'f');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  FakeEngine engine;
  Program p(base.path(), engine.env(base.path() + "/home"));
  seedSettings(p.dataDir(), {{"dir", results}});
  ASSERT_TRUE(p.start());
  ASSERT_EQ(uploadImages(p, 1)->status, 200);
  const std::string id = jobsOf(p)[0]["id"];
  json job = waitEnd(p, id);
  EXPECT_EQ(job["status"], "erreur");
  EXPECT_EQ(job["error"], "E_DISK_FULL") << job.dump();
  EXPECT_EQ(job["outPdf"], "");
  EXPECT_EQ(entriesOf(results), std::vector<std::string>{"filler"});

  fs::remove(results + "/filler");
  EXPECT_EQ(p.call("retry", {{"id", id}}), json({{"ok", true}}));
  job = waitEnd(p, id);
  EXPECT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["outPdf"], results + "/scan (OCR).pdf");
  EXPECT_EQ(entriesOf(results), (std::vector<std::string>{"scan (OCR).pdf", "scan (OCR).txt"}));
}

// ---- Names the file system takes but the saved list cannot spell ---------------

// A Latin-1 name (bytes that are not UTF-8) and a name as long as names go:
// the outputs are written whole under names the saved list keeps exactly,
// so they are still found after a restart.
TEST(Faults, LatinOneAndLongNamesGiveOutputsFoundAfterARestart) {
  ScratchDir base;
  ScratchDir results;
  FakeEngine engine;
  Program p(base.path(), engine.env(base.path() + "/home"));
  seedSettings(p.dataDir(), {{"dir", results.path()}});
  ASSERT_TRUE(p.start());
  const std::string latin = "re\xE7u caf\xE9.png";
  const std::string longName = std::string(236, 'n') + ".png";
  ASSERT_EQ(uploadImages(p, 1, latin)->status, 200);
  ASSERT_EQ(uploadImages(p, 1, longName)->status, 200);
  json jobs = jobsOf(p);
  ASSERT_EQ(jobs.size(), 2u);
  for (const json& j : jobs) EXPECT_EQ(waitEnd(p, j["id"])["status"], "termine") << j.dump();
  jobs = jobsOf(p);
  EXPECT_EQ(jobs[0]["outPdf"], results.path() + "/re\u00e7u caf\u00e9 (OCR).pdf");
  EXPECT_EQ(jobs[1]["outPdf"], results.path() + "/" + std::string(236, 'n') + " (OCR).pdf");
  EXPECT_EQ(entriesOf(results.path()).size(), 4u) << "the outputs and nothing else";

  ASSERT_TRUE(eventually(
      [&] {
        json list = json::parse(readBytes(p.dataDir() + "/liste.json"), nullptr, false);
        return list.is_array() && list.size() == 2 && list[0]["status"] == "termine" && list[1]["status"] == "termine";
      },
      5s));
  p.kill();
  ASSERT_TRUE(p.start());
  ASSERT_EQ(jobsOf(p).size(), 2u);
  for (const json& j : jobsOf(p)) {
    for (const char* out : {"outPdf", "outTxt"}) {
      EXPECT_TRUE(fs::exists(j[out].get<std::string>())) << j[out];
    }
  }
}

// ---- Tools missing at start, installed later ---------------------------------

TEST(Faults, ToolsMissingAtStartAreFoundByRepairAndWaitingJobsRun) {
  for (std::string missing : {"tesseract", "pdftoppm"}) {
    SCOPED_TRACE(missing);
    ScratchDir base;
    ScratchDir results;
    FakeEngine engine;
    auto env = engine.env(base.path() + "/home");
    env["PATH"] = engine.bin();  // the system's own tools are out of reach
    env.erase("ZEROVO_TESSERACT");
    env.erase("ZEROVO_POPPLER");
    engine.removeTool(missing);
    Program p(base.path(), env);
    seedSettings(p.dataDir(), {{"dir", results.path()}});
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(eventually([&] { return p.state()["setup"]["error"] != ""; }, 5s));
    json setup = p.state()["setup"];
    EXPECT_EQ(setup[missing == "tesseract" ? "tesseract" : "poppler"], "");

    ASSERT_EQ(uploadImages(p, 1)->status, 200);
    std::string id = jobsOf(p)[0]["id"];
    std::this_thread::sleep_for(1500ms);  // more than a tick of the worker
    EXPECT_EQ(jobOf(p, id)["status"], "attente");

    if (missing == "tesseract") {
      engine.setTesseract(FakeEngine::writeOutputs());
    } else {
      engine.addPoppler();
    }
    EXPECT_EQ(p.call("install"), json({{"ok", true}}));
    ASSERT_TRUE(
        eventually([&] { return p.state()["setup"]["tesseract"] != "" && p.state()["setup"]["poppler"] != ""; }, 5s));
    EXPECT_EQ(waitEnd(p, id)["status"], "termine");
    EXPECT_TRUE(fs::exists(results.path() + "/scan (OCR).pdf"));
  }
}

// ---- A tool that hangs until cancelled -------------------------------------

bool processGone(int pid) {
  std::string stat = readBytes("/proc/" + std::to_string(pid) + "/stat");
  return stat.empty() || stat.find(") Z") != std::string::npos;
}

TEST(Faults, HangingToolIsKilledWithItsChildrenOnCancel) {
  ScratchDir base;
  ScratchDir results;
  // Ignores polite signals and leaves a child of its own behind.
  FakeEngine engine(
      "trap '' TERM INT HUP\n"
      "sleep 600 & echo $! > \"$(dirname \"$0\")/../child\"\n"
      "echo $$ > \"$(dirname \"$0\")/../self\"\n"
      "while :; do sleep 1; done\n");
  Program p(base.path(), engine.env(base.path() + "/home"));
  seedSettings(p.dataDir(), {{"dir", results.path()}});
  ASSERT_TRUE(p.start());
  ASSERT_EQ(uploadImages(p, 2)->status, 200);
  json jobs = jobsOf(p);
  std::string id = jobs[0]["id"];
  ASSERT_TRUE(
      eventually([&] { return fs::exists(engine.root() + "/child") && fs::exists(engine.root() + "/self"); }, 10s));
  std::this_thread::sleep_for(100ms);
  int child = std::stoi(readBytes(engine.root() + "/child"));
  int self = std::stoi(readBytes(engine.root() + "/self"));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(jobOf(p, id)["status"], "encours");

  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(p.call("cancel", {{"id", id}}), json({{"ok", true}}));
  EXPECT_EQ(waitEnd(p, id, 5s)["status"], "annule");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_TRUE(eventually([&] { return processGone(self) && processGone(child); }, 3s));
  EXPECT_FALSE(fs::exists(p.dataDir() + "/travail/" + id));
  EXPECT_TRUE(entriesOf(results.path()).empty());
  // The next job starts (and hangs the same way) until it is removed.
  std::string next = jobs[1]["id"];
  ASSERT_TRUE(eventually([&] { return jobOf(p, next)["status"] == "encours"; }, 5s));
  EXPECT_EQ(p.call("remove", {{"id", next}}), json({{"ok", true}}));
  EXPECT_TRUE(eventually([&] { return entriesOf(p.dataDir() + "/travail").empty(); }, 5s));
}

// ---- A tool that floods its output -------------------------------------------

TEST(Faults, ToolPrintingMegabytesFinishesAndAFailureKeepsOnlyItsLastLine) {
  ScratchDir base;
  ScratchDir results;
  // 24 MiB on both streams; the recognition itself succeeds.
  FakeEngine engine(
      "yes 'sortie ordinaire' | head -n 700000\n"
      "yes 'avertissement' | head -n 900000 >&2\n"
      "if [ -e \"$(dirname \"$0\")/../fail\" ]; then echo 'la derniere ligne' >&2; exit 3; fi\n" +
      FakeEngine::writeOutputs());
  Program p(base.path(), engine.env(base.path() + "/home"));
  seedSettings(p.dataDir(), {{"dir", results.path()}});
  ASSERT_TRUE(p.start());

  ASSERT_EQ(uploadImages(p, 1, "flood.png")->status, 200);
  std::string ok = jobsOf(p)[0]["id"];
  json job = waitEnd(p, ok, 60s);
  EXPECT_EQ(job["status"], "termine") << job["error"];
  EXPECT_TRUE(fs::exists(results.path() + "/flood (OCR).txt"));

  writeBytes(engine.root() + "/fail", "");
  ASSERT_EQ(uploadImages(p, 1, "fail.png")->status, 200);
  std::string bad = jobsOf(p)[1]["id"];
  job = waitEnd(p, bad, 60s);
  EXPECT_EQ(job["status"], "erreur");
  EXPECT_EQ(job["error"], "E_TOOL");
  EXPECT_EQ(job["errorDetail"], "tesseract : exit status 3 la derniere ligne");
  // Only the finished job's review stays.
  EXPECT_EQ(entriesOf(p.dataDir() + "/travail"), std::vector<std::string>{ok});
  EXPECT_TRUE(p.client()->Get("/ping"));
}

}  // namespace
}  // namespace zimbrel::e2e
