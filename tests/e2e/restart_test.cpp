// Restart of an idle program, and the start-with-the-system entry of a
// program whose path needs quoting.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/desktop_entry.h"
#include "common/standins.h"
#include "harness.h"
#include "platform/platform.h"
#include "seed.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Args = std::vector<std::string>;

// A program instance known only by its "instance.txt" (one that this test
// did not start itself).
struct Instance {
  std::string address;
  int port = 0;
  std::string token;

  static std::optional<Instance> read(const std::string& dataDir) {
    std::string a = readBytes(dataDir + "/instance.txt");
    auto t = a.find("/?t=");
    if (t == std::string::npos) return std::nullopt;
    Instance i{a, std::atoi(a.c_str() + a.rfind(':') + 1), a.substr(t + 4)};
    return i;
  }
  json call(const std::string& name, const json& body = json::object()) const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10);
    auto res = c.Post(("/api/" + name).c_str(), {{"X-Token", token}}, body.dump(), "application/json");
    return res ? json::parse(res->body, nullptr, false) : json(nullptr);
  }
  // Ends it through its quit endpoint and waits until it no longer answers.
  bool quit() const {
    if (call("quit") != json({{"ok", true}})) return false;
    return eventually(
        [&] {
          httplib::Client c("127.0.0.1", port);
          c.set_connection_timeout(0, 200000);
          return !c.Get("/ping");
        },
        5s);
  }
};

TEST(Restart, AnIdleProgramComesBackOnTheSamePortWithTheLastChange) {
  ScratchDir base;
  int port = freePort();
  Program p(base.path(), {{"ZEROVO_PORT", std::to_string(port)}});
  ASSERT_TRUE(p.start());
  // The restart acts before the delayed save would have written this.
  ASSERT_EQ(p.call("settings", {{"lang", "en"}, {"keepText", false}})["lang"], "en");
  EXPECT_EQ(p.call("restart"), json({{"ok", true}}));
  auto status = p.wait(5s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);

  std::optional<Instance> next;
  ASSERT_TRUE(eventually([&] { return (next = Instance::read(p.dataDir())) && next->token != p.token(); }, 5s));
  EXPECT_EQ(next->port, port);
  json state = next->call("state");
  ASSERT_TRUE(state.is_object()) << "the new process does not serve";
  EXPECT_EQ(state["settings"]["lang"], "en");
  EXPECT_EQ(state["settings"]["keepText"], false);
  EXPECT_TRUE(next->quit());
}

// The switch shows the entry as it is on the desktop, from the first state
// of each start: turned on in one run, it reads on in the next; removed
// while the program was not running, it reads off.
TEST(AutostartEntry, EachStartReportsWhetherTheEntryExists) {
  ScratchDir base, home;
  Program p(base.path(), {{"HOME", home.path()}, {"XDG_CONFIG_HOME", home.path() + "/.config"}});
  const std::string entry = home.path() + "/.config/autostart/ZimbrelOCR.desktop";
  ASSERT_TRUE(p.start());
  EXPECT_EQ(p.state()["update"]["autostart"], false);
  EXPECT_EQ(p.call("autostart", {{"on", true}}), json({{"ok", true}}));
  ASSERT_TRUE(fs::exists(entry));
  ASSERT_EQ(p.call("quit"), json({{"ok", true}}));
  ASSERT_TRUE(p.wait(10s));
  for (bool present : {true, false}) {
    SCOPED_TRACE(present);
    if (!present) fs::remove(entry);
    ASSERT_TRUE(p.start());
    EXPECT_EQ(p.state()["update"]["autostart"], present);
    ASSERT_EQ(p.call("quit"), json({{"ok", true}}));
    ASSERT_TRUE(p.wait(10s));
  }
}

// Starts a copy of the program at `exe`, turns its autostart entry on, ends
// it, and gives the entry's file.
std::string entryWrittenBy(const std::string& exe, const std::string& home) {
  ScratchDir base;
  fs::create_directories(fs::path(exe).parent_path());
  fs::copy_file(ZIMBREL_EXE, exe, fs::copy_options::overwrite_existing);
  fs::permissions(exe, fs::perms::owner_all);
  testing::ScopedEnv data("ZEROVO_DATA", base.path());
  testing::ScopedEnv nobrowser("ZEROVO_NOBROWSER", "1");
  testing::ScopedEnv h("HOME", home);
  testing::ScopedEnv xdg("XDG_CONFIG_HOME", "");
  auto child = platform::startChild({exe});
  EXPECT_TRUE(child.ok()) << child.error().describe();
  if (!child.ok()) return "";
  std::optional<Instance> running;
  EXPECT_TRUE(eventually([&] { return (running = Instance::read(base.path() + "/ZimbrelOCR")).has_value(); }, 10s));
  EXPECT_TRUE(eventually([&] { return running && running->call("state").is_object(); }, 5s));
  if (running) {
    EXPECT_EQ(running->call("autostart", {{"on", true}}), json({{"ok", true}}));
    EXPECT_TRUE(running->quit());
  }
  EXPECT_EQ(child.value()->wait(), 0);
  return home + "/.config/autostart/ZimbrelOCR.desktop";
}

// The program's own file is copied to folders whose names hold the
// characters that the Exec rules treat specially.
TEST(AutostartEntry, AProgramPathThatNeedsQuotingIsReadBackExactly) {
  for (const char* name : {"My Programs/a \"q\" `b` $HOME back\\slash;'x'", "100% sûr"}) {
    SCOPED_TRACE(name);
    ScratchDir home;
    ScratchDir place;
    std::string exe = place.path() + "/" + name + "/zimbrel-ocr";
    std::string entry = entryWrittenBy(exe, home.path());
    auto exec = testing::desktopEntryValue(entry, "Exec");
    ASSERT_TRUE(exec) << readBytes(entry);
    auto args = testing::desktopExecArgs(*exec);
    ASSERT_TRUE(args) << *exec;
    EXPECT_EQ(*args, Args({exe, "--demarrage"})) << *exec;
    if (!platform::findOnPath("desktop-file-validate").empty()) {
      platform::RunResult r = platform::runProcess({"desktop-file-validate", entry}, {}, {});
      EXPECT_EQ(r.exitCode, 0) << r.out;
    }
  }
}

// GLib's own launcher reads the entry as the desktop does; in place of the
// program, a script records how it was started. (GLib looks for the program
// before it undoes "%%", so it refuses any path with a percent sign: that
// case is left to the parser above.)
TEST(AutostartEntry, TheDesktopsLauncherStartsThatProgram) {
  if (platform::findOnPath("gio").empty()) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
  ScratchDir home;
  ScratchDir place;
  std::string exe = place.path() + "/My Programs/a \"q\" `b` $HOME back\\slash;'x'/zimbrel-ocr";
  std::string entry = entryWrittenBy(exe, home.path());
  std::string record = place.path() + "/started";
  std::ofstream(exe, std::ios::trunc) << "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" << record << "'\n";
  platform::RunResult r = platform::runProcess({"gio", "launch", entry}, {}, {});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ASSERT_TRUE(eventually([&] { return fs::exists(record) && !readBytes(record).empty(); }, 5s));
  EXPECT_EQ(readBytes(record), exe + std::string(1, '\0') + "--demarrage" + std::string(1, '\0'));
}

}  // namespace
}  // namespace zimbrel::e2e
