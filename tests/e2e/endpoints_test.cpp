// The job and settings endpoints over real HTTP, on jobs seeded in the saved
// list (no OCR runs: the engine is missing, or only finished jobs exist).
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "harness.h"
#include "seed.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Args = std::vector<std::string>;

// No Tesseract and no Poppler anywhere: waiting jobs stay waiting.
std::map<std::string, std::string> noEngine() {
  // PATH names a folder that does not exist, so no program can be found by its bare name. A fresh
  // map is built on each call.
  return {{"PATH", "/nonexistent"}, {"ZEROVO_TESSERACT", ""}, {"ZEROVO_POPPLER", ""}};
}

// Gives a copy of the first job with this ID. The state is const, so it must already hold a "jobs"
// key: a const lookup cannot add a missing one.
json jobOf(const json& state, const std::string& id) {
  for (const auto& j : state["jobs"]) {
    if (j["id"] == id) return j;
  }
  // Indexing the returned null with ["status"] gives null again, so a missing job fails the
  // caller's comparison instead of throwing.
  return nullptr;
}

// Cancel answers ok whatever it is given and changes nothing but the waiting job; retry is
// stricter and refuses an ID it does not know.
TEST(Endpoints, CancelAndRetryOfAWaitingJob) {
  ScratchDir base;
  Program p(base.path(), noEngine());
  std::string dir = p.dataDir();
  // The program reads its list when it starts, so the records must be on disk before start(). The
  // Program object is built earlier because it supplies the data folder's path.
  seedJobs(dir, {seededJob(dir, "aaaaaaaaaaa1", "attente"), seededJob(dir, "aaaaaaaaaaa2", "termine"),
                 seededJob(dir, "aaaaaaaaaaa3", "attente")});
  ASSERT_TRUE(p.start());

  EXPECT_EQ(p.call("cancel", {{"id", "aaaaaaaaaaa1"}}), json({{"ok", true}}));
  EXPECT_EQ(statusOf(p, "aaaaaaaaaaa1"), "annule");
  // Cancelling a job that has already ended is answered as ok too, but its status must stay
  // "termine".
  EXPECT_EQ(p.call("cancel", {{"id", "aaaaaaaaaaa2"}}), json({{"ok", true}}));
  EXPECT_EQ(statusOf(p, "aaaaaaaaaaa2"), "termine");
  EXPECT_EQ(p.call("cancel", {{"id", "nosuchjob000"}}), json({{"ok", true}}));
  // An ID of the wrong JSON type gets the same answer as an unknown one, not an error.
  EXPECT_EQ(p.call("cancel", {{"id", 7}}), json({{"ok", true}}));

  EXPECT_EQ(p.call("retry", {{"id", "aaaaaaaaaaa1"}}), json({{"ok", true}}));
  json state = p.state();
  // The retried job keeps its first place; moving it to the end of the queue would give 2, 3, 1.
  EXPECT_EQ(jobIds(state), Args({"aaaaaaaaaaa1", "aaaaaaaaaaa2", "aaaaaaaaaaa3"}));
  EXPECT_EQ(jobOf(state, "aaaaaaaaaaa1")["status"], "attente");
  // No job to retry is said, not answered as done.
  auto unknown = p.post("retry", R"({"id":"nosuchjob000"})");
  // post() gives the raw answer, needed here for the status and the exact body. It is checked
  // first because a request that got no answer has nothing to dereference.
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, "{\"error\":\"E_NOT_FOUND\"}\n");
}

TEST(Endpoints, RetryAfterAnErrorKeepsThePlaceAndAGoneSourceIsRefused) {
  ScratchDir base;
  Program p(base.path(), noEngine());
  std::string dir = p.dataDir();
  // The first record stopped after 2 of 4 pages, so a reset of its progress can be seen. The third
  // names its source explicitly, and this test writes no file at that path.
  seedJobs(dir, {seededJob(dir, "bbbbbbbbbbb1", "erreur", {{"error", "E_PDF"}, {"done", 2}, {"pages", 4}}),
                 seededJob(dir, "bbbbbbbbbbb2", "attente"),
                 seededJob(dir, "bbbbbbbbbbb3", "erreur",
                           {{"error", "E_LANG"}, {"src", dir + "/entrees/bbbbbbbbbbb3/source.pdf"}})});
  ASSERT_TRUE(p.start());

  EXPECT_EQ(p.call("retry", {{"id", "bbbbbbbbbbb1"}}), json({{"ok", true}}));
  json state = p.state();
  EXPECT_EQ(jobIds(state), Args({"bbbbbbbbbbb1", "bbbbbbbbbbb2", "bbbbbbbbbbb3"}));
  json first = jobOf(state, "bbbbbbbbbbb1");
  EXPECT_EQ(first["status"], "attente");
  EXPECT_EQ(first["error"], "");
  // A retry starts over: the count of done pages goes from 2 back to 0 and the old error is
  // cleared, while the page count of 4 stays.
  EXPECT_EQ(first["done"], 0);
  EXPECT_EQ(first["pages"], 4);  // the rest waits for the next run

  auto res = p.post("retry", R"({"id":"bbbbbbbbbbb3"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "{\"error\":\"E_GONE\"}\n");
  // The refused retry must leave the record as it was: still "erreur" with its first error E_LANG,
  // not the E_GONE that the request was answered with.
  json gone = jobOf(p.state(), "bbbbbbbbbbb3");
  EXPECT_EQ(gone["status"], "erreur");
  EXPECT_EQ(gone["error"], "E_LANG");
}

// Six records are removed, but only the first has a source in its own folder and a saved text. The
// other five name a source elsewhere, nested too deep or not at all, and the files they name must
// outlive them.
TEST(Endpoints, RemoveDeletesOnlyTheJobsOwnFolderAndTextAndKeepsOutputs) {
  ScratchDir base;
  ScratchDir outside;
  Program p(base.path(), noEngine());
  std::string dir = p.dataDir();
  std::string out = outside.path() + "/results/doc.pdf";
  writeBytes(out, "%PDF-1.4 result");
  writeBytes(dir + "/textes/ccccccccccc1.txt", "texte");
  // No record has the ID ccccccccccc9; the folder is named only by the src of ccccccccccc2. It has
  // to survive both the start and the removal of that record.
  writeBytes(dir + "/entrees/ccccccccccc9/source.pdf", "%PDF other job");
  writeBytes(outside.path() + "/victim/source.pdf", "%PDF not ours");
  writeBytes(dir + "/precious/source.pdf", "%PDF keep");
  writeBytes(dir + "/entrees/ccccccccccc5/sub/source.pdf", "%PDF nested");
  // The path of ccccccccccc4 begins with its own folder but climbs two levels, from
  // entrees/ccccccccccc4 to the data folder, and so ends at precious/source.pdf. Comparing the
  // start of the text would take it for the job's own. The source of ccccccccccc5 is really inside
  // its folder, but one level lower than a stored document lies.
  seedJobs(dir, {
                    seededJob(dir, "ccccccccccc1", "termine", {{"outPdf", out}}),
                    // Records whose stored path names another place than their own folder.
                    seededJob(dir, "ccccccccccc2", "termine", {{"src", dir + "/entrees/ccccccccccc9/source.pdf"}}),
                    seededJob(dir, "ccccccccccc3", "erreur", {{"src", outside.path() + "/victim/source.pdf"}}),
                    seededJob(dir, "ccccccccccc4", "annule",
                              {{"src", dir + "/entrees/ccccccccccc4/../../precious/source.pdf"}}),
                    seededJob(dir, "ccccccccccc5", "termine", {{"src", dir + "/entrees/ccccccccccc5/sub/source.pdf"}}),
                    seededJob(dir, "ccccccccccc6", "termine", {{"src", ""}}),
                    seededJob(dir, "ccccccccccc7", "attente"),
                });
  ASSERT_TRUE(p.start());

  for (const char* id :
       {"ccccccccccc1", "ccccccccccc2", "ccccccccccc3", "ccccccccccc4", "ccccccccccc5", "ccccccccccc6"}) {
    EXPECT_EQ(p.call("remove", {{"id", id}}), json({{"ok", true}})) << id;
  }
  // Removing an unknown job is answered as ok, as cancel does and unlike retry, so a repeated
  // removal does no harm.
  EXPECT_EQ(p.call("remove", {{"id", "nosuchjob000"}}), json({{"ok", true}}));
  EXPECT_EQ(jobIds(p.state()), Args({"ccccccccccc7"}));
  EXPECT_FALSE(fs::exists(dir + "/entrees/ccccccccccc1"));
  EXPECT_FALSE(fs::exists(dir + "/textes/ccccccccccc1.txt"));
  // The result was written to the user's output folder, so it stays when the job that made it
  // goes.
  EXPECT_TRUE(fs::exists(out));
  EXPECT_TRUE(fs::exists(dir + "/entrees/ccccccccccc9/source.pdf"));
  EXPECT_TRUE(fs::exists(outside.path() + "/victim/source.pdf"));
  EXPECT_TRUE(fs::exists(dir + "/precious/source.pdf"));
  EXPECT_TRUE(fs::exists(dir + "/entrees/ccccccccccc5/sub/source.pdf"));
  EXPECT_TRUE(fs::exists(dir + "/entrees/ccccccccccc7/source.pdf"));
  // The list may reach the disk after the answer, so the file is polled for up to 3 s until just
  // the waiting job is left in it.
  EXPECT_TRUE(eventually([&] { return json::parse(readBytes(dir + "/liste.json"), nullptr, false).size() == 1; }, 3s));
}

// Clear drops the three jobs that have ended, one each of "termine", "erreur" and "annule", and
// reports how many went. A second call finds none and answers 0, not an error.
TEST(Endpoints, ClearKeepsWaitingJobsInTheirOrder) {
  ScratchDir base;
  Program p(base.path(), noEngine());
  std::string dir = p.dataDir();
  seedJobs(dir, {seededJob(dir, "ddddddddddd1", "termine"), seededJob(dir, "ddddddddddd2", "attente"),
                 seededJob(dir, "ddddddddddd3", "erreur"), seededJob(dir, "ddddddddddd4", "attente"),
                 seededJob(dir, "ddddddddddd5", "annule")});
  ASSERT_TRUE(p.start());
  EXPECT_EQ(p.call("clear"), json({{"ok", true}, {"removed", 3}}));
  EXPECT_EQ(jobIds(p.state()), Args({"ddddddddddd2", "ddddddddddd4"}));
  EXPECT_EQ(p.call("clear"), json({{"ok", true}, {"removed", 0}}));
  // The stored documents go with their records, while the folder of a job still waiting is left
  // alone.
  for (const char* gone : {"ddddddddddd1", "ddddddddddd3", "ddddddddddd5"}) {
    EXPECT_FALSE(fs::exists(dir + "/entrees/" + gone)) << gone;
  }
  EXPECT_TRUE(fs::exists(dir + "/entrees/ddddddddddd2/source.pdf"));
}

TEST(Endpoints, TextOfAJob) {
  ScratchDir base;
  Program p(base.path(), noEngine());
  std::string dir = p.dataDir();
  // The form feed parts the two pages, and the second holds Arabic letters and an Arabic digit.
  // The endpoint must give all of it back unchanged.
  std::string text = "Page un\fالصفحة ٢\n";
  writeBytes(dir + "/textes/eeeeeeeeeee1.txt", text);
  seedJobs(dir, {seededJob(dir, "eeeeeeeeeee1", "termine", {{"name", "scan été.pdf"}}),
                 seededJob(dir, "eeeeeeeeeee2", "termine")});
  ASSERT_TRUE(p.start());
  EXPECT_EQ(p.call("text", {{"id", "eeeeeeeeeee1"}}), json({{"text", text}, {"name", "scan été.pdf"}}));
  // This job exists but has no text file: that is an empty text under the job's name, whereas an
  // unknown job is an error.
  EXPECT_EQ(p.call("text", {{"id", "eeeeeeeeeee2"}}), json({{"text", ""}, {"name", "eeeeeeeeeee2.pdf"}}));
  auto res = p.post("text", R"({"id":"nosuchjob000"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "{\"error\":\"E_NOT_FOUND\"}\n");
}

// ---- Settings --------------------------------------------------------------

TEST(Endpoints, SettingsApplyAllOrNothing) {
  ScratchDir base;
  ScratchDir results;
  Program p(base.path(), noEngine());
  ASSERT_TRUE(p.start());
  json before = p.state()["settings"];
  ASSERT_TRUE(before["keepText"].get<bool>());
  ASSERT_EQ(before["pdfa"], false);  // PDF/A is off until asked for
  // The temporary stream is closed at the end of the statement, so the file is complete on disk. A
  // folder below a regular file cannot be created by any user, root included, which a test based
  // on permissions could not promise.
  std::ofstream(results.path() + "/plain") << "x";

  for (const char* bad : {"relative/folder", "./here", "~/x"}) {
    // Each bad folder comes with two valid changes. Were settings applied one by one, keepText or
    // lang would have changed by the comparison with `before` further down. "~/x" is refused like
    // any relative path: the tilde is not expanded.
    auto res = p.post("settings", json({{"dir", bad}, {"keepText", false}, {"lang", "ar"}}).dump());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << bad;
    EXPECT_EQ(res->body, "{\"error\":\"E_DIR\"}\n");
  }
  auto unwritable = p.post("settings", json({{"dir", results.path() + "/plain/sub"}, {"keepText", false}}).dump());
  ASSERT_TRUE(unwritable);
  EXPECT_EQ(unwritable->status, 400);
  EXPECT_EQ(p.state()["settings"], before);

  // A blank folder keeps the old one; the rest applies.
  json after = p.call("settings", {{"dir", "   "}, {"keepText", false}, {"lang", "ar"}, {"pdfa", true}});
  // Spaces alone count as no folder given, so this is not the E_DIR case above.
  EXPECT_EQ(after["dir"], before["dir"]);
  EXPECT_EQ(after["keepText"], false);
  EXPECT_EQ(after["pdfa"], true);
  EXPECT_EQ(after["lang"], "ar");
  EXPECT_EQ(after, p.state()["settings"]);

  // An unknown language is ignored without error; a wrong type counts as absent.
  auto res = p.post("settings", R"({"lang":"de","keepText":"yes","pdfa":0})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // keepText is false and pdfa true at this point. Had "yes" been read as true or 0 as false, one
  // of them would have flipped, so equality shows that both were ignored.
  EXPECT_EQ(json::parse(res->body), after);

  // The spaces around the path are trimmed; the one inside it and the accent are kept. Neither
  // level of the folder exists yet, so the program has to create both.
  std::string chosen = results.path() + "/new folder/Résultats";
  json moved = p.call("settings", {{"dir", "  " + chosen + " "}});
  EXPECT_EQ(moved["dir"], chosen);
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_TRUE(fs::is_empty(chosen));  // the writable test leaves nothing behind
  // The answer holds every setting, not just the changed one; a setting added to the program
  // changes this count.
  EXPECT_EQ(moved.size(), 9u);
  EXPECT_TRUE(eventually(
      [&] {
        // The file may be absent or half written while it is polled. Parsing without exceptions
        // then gives a value that is not an object, and the check before the lookup turns that
        // into another try.
        json saved = json::parse(readBytes(p.dataDir() + "/reglages.json"), nullptr, false);
        return saved.is_object() && saved["dir"] == chosen;
      },
      3s));
}

TEST(Endpoints, PageTasksRoundTripThroughTheSettingsFile) {
  ScratchDir base;
  std::string settingsFile = base.path() + "/ZimbrelOCR/reglages.json";
  {
    // The block ends the first Program's life before another is made on the same folder. The wait
    // at its end sees both changes on disk, so the 4 read later can only have come from the file.
    Program p(base.path());
    ASSERT_TRUE(p.start());
    json state = p.state();
    EXPECT_EQ(state["settings"]["pageTasks"], 0);
    EXPECT_GE(state["processors"].get<int>(), 1);
    EXPECT_EQ(p.call("settings", {{"pageTasks", 4}})["pageTasks"], 4);
    EXPECT_EQ(p.call("settings", {{"lang", "en"}})["pageTasks"], 4);  // absent: unchanged
    EXPECT_EQ(p.state()["settings"]["pageTasks"], 4);
    EXPECT_TRUE(eventually(
        [&] {
          json saved = json::parse(readBytes(settingsFile), nullptr, false);
          return saved.is_object() && saved["pageTasks"] == 4 && saved["lang"] == "en";
        },
        3s));
  }
  Program again(base.path());
  ASSERT_TRUE(again.start());
  EXPECT_EQ(again.state()["settings"]["pageTasks"], 4);
  // Anything that is not one of the choices falls back to auto.
  for (json bad : {json(-1), json(100000), json(2.5), json("8"), json(nullptr), json("auto")}) {
    // Setting 2 before each bad value makes the 0 that follows a real fallback, not a leftover of
    // the previous round. Here a wrong type or null resets the value, while an absent key leaves
    // it unchanged.
    ASSERT_EQ(again.call("settings", {{"pageTasks", 2}})["pageTasks"], 2);
    EXPECT_EQ(again.call("settings", {{"pageTasks", bad}})["pageTasks"], 0) << bad.dump();
  }
  EXPECT_EQ(again.call("settings", {{"pageTasks", 8}})["pageTasks"], 8);
}

TEST(Endpoints, InstallWithoutAnEngineSaysWhatIsMissingAndWhichPackagesToInstall) {
  ScratchDir base;
  Program p(base.path(), noEngine());
  ASSERT_TRUE(p.start());
  // The answer only says that the repair was accepted; its outcome shows later in the state's
  // "setup", which is why the test polls.
  EXPECT_EQ(p.call("install"), json({{"ok", true}}));
  EXPECT_TRUE(eventually(
      [&] {
        json s = p.state()["setup"];
        return s["running"] == false && s["error"] == "E_ENGINE_PKGS";
      },
      10s));
  // JSON arrays compare in order, so this fixes the sequence too: the two programs first, then the
  // language data.
  EXPECT_EQ(p.state()["setup"]["missing"], json({"tesseract", "poppler", "fra", "ara", "eng", "osd"}));
}

// Repair with the system's engine: first without the orientation data, then
// with it.
TEST(Endpoints, InstallOnACompleteEngineEndsWithoutAnError) {
  ScratchDir base;
  ScratchDir tessdata;
  // The test needs Tesseract 5 installed with its data in this folder. Making a symlink does not
  // check its target, so a missing file would show up only in the waits below.
  std::string system = "/usr/share/tesseract-ocr/5/tessdata";
  for (const char* code : {"fra", "ara", "eng"}) {
    fs::create_symlink(system + "/" + code + ".traineddata", tessdata.path() + "/" + code + ".traineddata");
  }
  Program p(base.path(), {{"ZEROVO_TESSDATA", tessdata.path()}});
  ASSERT_TRUE(p.start());
  // Waits until no repair is running and the error is the expected one. Both must hold in the same
  // snapshot, since an error read during a repair is not yet its result.
  auto settled = [&](const std::string& error) {
    return eventually(
        [&] {
          json s = p.state()["setup"];
          return s["running"] == false && s["error"] == error;
        },
        10s);
  };
  // No install has been asked for yet: this is the result of the check that the program makes by
  // itself at its start.
  EXPECT_TRUE(settled("E_ENGINE_PKGS")) << p.state()["setup"].dump();
  EXPECT_EQ(p.state()["setup"]["missing"], json({"osd"}));

  fs::create_symlink(system + "/osd.traineddata", tessdata.path() + "/osd.traineddata");
  // The answer comes once the repair is under way: no later state shows the
  // old error.
  EXPECT_EQ(p.call("install"), json({{"ok", true}}));
  json during = p.state()["setup"];
  // A fast repair may be over before this state is read, so either a running one or a cleared
  // error is accepted; just the old error with nothing running would fail.
  EXPECT_TRUE(during["running"] == true || during["error"] == "") << during.dump();
  EXPECT_TRUE(settled("")) << p.state()["setup"].dump();
  EXPECT_EQ(p.state()["setup"]["missing"], json::array());
  EXPECT_NE(p.state()["setup"]["version"], "");
  // A second repair of the complete engine leaves it so.
  EXPECT_EQ(p.call("install"), json({{"ok", true}}));
  EXPECT_TRUE(settled(""));
}

TEST(Endpoints, AutostartSwitchFollowsTheEntry) {
  ScratchDir base;
  ScratchDir home;
  // HOME is a scratch folder, so switching autostart on and off never touches the entry of the
  // user who runs the tests.
  Program p(base.path(), {{"HOME", home.path()}, {"XDG_CONFIG_HOME", ""}});
  ASSERT_TRUE(p.start());
  std::string entry = home.path() + "/.config/autostart/ZimbrelOCR.desktop";
  EXPECT_EQ(p.state()["update"]["autostart"], false);
  EXPECT_EQ(p.call("autostart", {{"on", true}}), json({{"ok", true}}));
  EXPECT_EQ(p.state()["update"]["autostart"], true);
  // The state and the file are checked together after each switch, so the reported value cannot
  // drift from what is on disk.
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_EQ(p.call("autostart", {{"on", false}}), json({{"ok", true}}));
  EXPECT_EQ(p.state()["update"]["autostart"], false);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(p.call("autostart", json::object()), json({{"ok", true}}));  // absent "on" means off
  EXPECT_EQ(p.state()["update"]["autostart"], false);
}

TEST(Endpoints, AutostartThatCannotBeAddedAnswersTheError) {
  ScratchDir base;
  ScratchDir home;
  std::ofstream(home.path() + "/plain") << "x";
  // The configuration folder is a regular file here, so no autostart folder can be made in it and
  // adding the entry must fail.
  Program p(base.path(), {{"HOME", home.path()}, {"XDG_CONFIG_HOME", home.path() + "/plain"}});
  ASSERT_TRUE(p.start());
  auto res = p.post("autostart", R"({"on":true})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  // The wording of the error is left open; it just may not be empty.
  EXPECT_FALSE(json::parse(res->body)["error"].get<std::string>().empty());
  EXPECT_EQ(p.state()["update"]["autostart"], false);
}

// The page polls with the tag of the state it holds: while nothing changes
// the answer is a bodiless 304; a change gives the new document and tag, and
// callers that send no tag (the JSON POST among them) get the document as before.
TEST(Endpoints, StatePollSaysNothingChangedToTheTagItHolds) {
  ScratchDir base;
  Program p(base.path(), noEngine());
  std::string dir = p.dataDir();
  seedJobs(dir, {seededJob(dir, "eeeeeeeeeee1", "attente"), seededJob(dir, "eeeeeeeeeee2", "termine")});
  ASSERT_TRUE(p.start());
  // the engine check at the start settles first
  ASSERT_TRUE(eventually([&] { return p.state()["setup"]["error"] == "E_ENGINE_PKGS"; }, 10s));
  // Sends the tag only when there is one, so an empty argument stands for a caller that holds no
  // state yet.
  auto get = [&](const std::string& tag) {
    httplib::Headers h = {{"X-Token", p.token()}};
    if (!tag.empty()) h.emplace("If-None-Match", tag);
    return p.client()->Get("/api/state", h);
  };

  auto first = get("");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  std::string tag = first->get_header_value("ETag");
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(json::parse(first->body)["jobs"].size(), 2u);

  // This relies on the wait above: the end of the engine check changes "setup", which is part of
  // the state, and would give a new document between the two requests.
  auto same = get(tag);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 304);
  EXPECT_EQ(same->body, "");
  EXPECT_EQ(same->get_header_value("ETag"), tag);
  // a wrong token is refused whatever tag it sends
  auto stranger = p.client()->Get("/api/state", {{"X-Token", "0000"}, {"If-None-Match", tag}});
  ASSERT_TRUE(stranger);
  EXPECT_EQ(stranger->status, 403);

  EXPECT_EQ(p.call("cancel", {{"id", "eeeeeeeeeee1"}}), json({{"ok", true}}));
  // The old tag is sent again after the cancel, so a 200 here means that the change was noticed;
  // the new tag then gets a 304 at once.
  auto changed = get(tag);
  ASSERT_TRUE(changed);
  ASSERT_EQ(changed->status, 200);
  EXPECT_NE(changed->get_header_value("ETag"), tag);
  EXPECT_EQ(jobOf(json::parse(changed->body), "eeeeeeeeeee1")["status"], "annule");
  auto now = get(changed->get_header_value("ETag"));
  ASSERT_TRUE(now);
  EXPECT_EQ(now->status, 304);

  // the POST callers still get the whole document, with every key
  json posted = p.state();
  for (const char* key : {"jobs", "settings", "setup", "update", "version", "os"}) EXPECT_TRUE(posted.contains(key)) << key;
  EXPECT_EQ(posted["jobs"].size(), 2u);
}

}  // namespace
}  // namespace zimbrel::e2e
