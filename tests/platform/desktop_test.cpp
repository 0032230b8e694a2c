// The desktop functions on Linux, with xdg-open and the D-Bus tools replaced
// by recording stand-ins on the search path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/desktop_entry.h"
#include "common/scratch.h"
#include "common/standins.h"
#include "platform/platform.h"

namespace zimbrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::ScopedEnv;
using testing::StandIns;
using Args = std::vector<std::string>;

// Members are built in declaration order, and the initializer of path calls s.path(), so s has to
// come first. Destruction runs the other way round, which keeps s alive for as long as path
// exists.
class Desktop : public ::testing::Test {
 protected:
  StandIns s;
  ScopedEnv path{"PATH", s.path()};
};

TEST_F(Desktop, OpenBrowserAndOpenPathHandTheirOneArgumentToXdgOpen) {
  s.add("xdg-open");
  ASSERT_TRUE(openBrowser("http://127.0.0.1:5000/?t=abc").ok());
  // A successful return does not prove that the opener has finished, since one still running also
  // counts as opened. The recorded call is therefore waited for before it is read.
  ASSERT_TRUE(s.waitCalls("xdg-open", 1));
  // The blanks, the semicolon and $(x) would each be split or expanded by a shell. Getting the
  // path back as one unchanged argument shows that none is involved.
  ASSERT_TRUE(openPath("/tmp/a folder/-odd name;$(x).pdf").ok());
  // The count runs over the whole test: the first call stays recorded, so the second one is
  // awaited as number 2 and read as calls[1].
  ASSERT_TRUE(s.waitCalls("xdg-open", 2));
  auto calls = s.calls("xdg-open");
  EXPECT_EQ(calls[0], Args({"http://127.0.0.1:5000/?t=abc"}));
  EXPECT_EQ(calls[1], Args({"/tmp/a folder/-odd name;$(x).pdf"}));
}

TEST_F(Desktop, OpeningWithoutXdgOpenReportsTheStartError) {
  ScopedEnv bare("PATH", s.bin());
  Error err = openPath("/tmp/x.pdf");
  EXPECT_FALSE(err.ok());
  EXPECT_NE(err.detail().find("xdg-open"), std::string::npos) << err.describe();
}

// An opener that ends at once with a failure is reported with its status; one
// still running when the verdict is due (xdg-open running the program
// itself) counts as opened.
TEST_F(Desktop, AnOpenerThatFailsIsReportedOneThatRunsOnIsNot) {
  struct Case {
    const char* name;
    const char* then;
    std::string detail;  // empty: opened
  };
  // In the second case the shell kills itself, so there is no exit status to report and the text
  // names a signal instead. In the third, sleep 4 outlasts the wait for a verdict, so the later
  // exit 4 goes unreported.
  const Case cases[] = {
      {"no program for the file", "exit 3", "xdg-open /tmp/x.pdf: exit status 3"},
      {"killed", "kill -9 $$", "xdg-open /tmp/x.pdf: ended by a signal"},
      {"runs the program itself", "sleep 4; exit 4", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.add("xdg-open", c.then);
    Error err = openPath("/tmp/x.pdf");
    if (c.detail.empty()) {
      EXPECT_TRUE(err.ok()) << err.describe();
    } else {
      EXPECT_EQ(err.code(), ErrorCode::kOpen);
      EXPECT_EQ(err.detail(), c.detail);
    }
  }
  // Revealing a folder goes through the same opener, so its failure must come back in the same
  // form, with the folder as the argument named.
  s.add("xdg-open", "exit 2");
  Error err = revealPath("", "/home/u/gone");
  EXPECT_EQ(err.code(), ErrorCode::kOpen);
  EXPECT_EQ(err.detail(), "xdg-open /home/u/gone: exit status 2");
}

TEST_F(Desktop, RevealOfAFolderOpensItWithoutTheBus) {
  s.add("xdg-open");
  // Present so that a call to the bus would succeed and be recorded; without it the empty list
  // below would prove nothing.
  s.add("gdbus");
  ASSERT_TRUE(revealPath("", "/home/u/Zimbrel PDF OCR").ok());
  ASSERT_TRUE(s.waitCalls("xdg-open", 1));
  EXPECT_EQ(s.calls("xdg-open")[0], Args({"/home/u/Zimbrel PDF OCR"}));
  EXPECT_TRUE(s.calls("gdbus").empty());
}

TEST_F(Desktop, RevealOfAFileAsksTheFileManagerOverGdbus) {
  s.add("xdg-open");
  s.add("gdbus");
  ASSERT_TRUE(revealPath("/r/a b,'c\"%.pdf", "/r").ok());
  // No wait is needed here: the result of gdbus decides whether the folder is opened instead, so
  // revealPath returns after gdbus has ended.
  auto calls = s.calls("gdbus");
  ASSERT_EQ(calls.size(), 1u);
  // gdbus parses the array as text, where a bare quote would end the string early. Each special
  // character of the name is therefore percent-encoded: blank %20, comma %2C, single quote %27,
  // double quote %22 and percent %25, while slashes, letters and the dot stay.
  EXPECT_EQ(calls[0], Args({"call", "--session", "--timeout", "5", "--dest", "org.freedesktop.FileManager1",
                            "--object-path", "/org/freedesktop/FileManager1", "--method",
                            "org.freedesktop.FileManager1.ShowItems", "['file:///r/a%20b%2C%27c%22%25.pdf']", ""}));
  // A call that should not happen cannot be waited for, so a stray opener gets 200 ms to record
  // itself before the list is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(s.calls("xdg-open").empty());
}

TEST_F(Desktop, RevealFallsBackToTheFilesFolderWhenTheBusRefuses) {
  s.add("xdg-open");
  s.add("gdbus", "exit 1");
  ASSERT_TRUE(revealPath("/r/sub/out.pdf", "/r").ok());
  ASSERT_TRUE(s.waitCalls("xdg-open", 1));
  // The folder opened is the file's own parent, /r/sub, and not the /r passed as second argument.
  EXPECT_EQ(s.calls("xdg-open")[0], Args({"/r/sub"}));
}

TEST_F(Desktop, RevealUsesDbusSendWhenGdbusIsMissing) {
  ScopedEnv bare("PATH", s.bin());
  s.add("xdg-open");
  s.add("dbus-send");
  ASSERT_TRUE(revealPath("/r/out,1.pdf", "/r").ok());
  auto calls = s.calls("dbus-send");
  ASSERT_EQ(calls.size(), 1u);
  // dbus-send splits an array argument at commas, so a bare "out,1.pdf" would arrive as two items;
  // %2C keeps it one. The reply timeout is in milliseconds here, the same five seconds that gdbus
  // is given.
  EXPECT_EQ(calls[0],
            Args({"--session", "--print-reply", "--reply-timeout=5000", "--dest=org.freedesktop.FileManager1",
                  "--type=method_call", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                  "array:string:file:///r/out%2C1.pdf", "string:"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(s.calls("xdg-open").empty());
}

TEST_F(Desktop, RevealWithoutAnyBusToolOpensTheFilesFolder) {
  ScopedEnv bare("PATH", s.bin());
  s.add("xdg-open");
  // The second argument differs from the file's folder on purpose, to show which of the two is
  // opened.
  ASSERT_TRUE(revealPath("/r/out.pdf", "/elsewhere").ok());
  ASSERT_TRUE(s.waitCalls("xdg-open", 1));
  EXPECT_EQ(s.calls("xdg-open")[0], Args({"/r"}));
}

// ---- Autostart entry -------------------------------------------------------

class Autostart : public ::testing::Test {
 protected:
  StandIns s;  // only for its temporary folder
  // The members below build on one another (home, then dir, then file) and are initialized in this
  // order, so moving one up would read a string not yet constructed.
  std::string home = s.root() + "/home";
  ScopedEnv homeVar{"HOME", home};
  ScopedEnv config{"XDG_CONFIG_HOME", ""};
  std::string dir = home + "/.config/autostart";
  std::string file = dir + "/ZimbrelOCR.desktop";
};

TEST_F(Autostart, OnTwiceLeavesOneEntryThatStartsThisProgram) {
  ASSERT_TRUE(setAutostart("ZimbrelOCR", true).ok());
  std::string first = readBytes(file);
  ASSERT_TRUE(setAutostart("ZimbrelOCR", true).ok());
  EXPECT_EQ(readBytes(file), first);
  std::vector<std::string> names;
  // Listing the folder catches what comparing the file cannot: a second entry under another name,
  // or a temporary left behind.
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, Args({"ZimbrelOCR.desktop"}));
  EXPECT_TRUE(getAutostart("ZimbrelOCR"));

  EXPECT_EQ(testing::desktopEntryValue(file, "Type"), "Application");
  auto exec = testing::desktopEntryValue(file, "Exec");
  ASSERT_TRUE(exec);
  // The line is split back into arguments before comparing, so the check holds whatever quoting
  // the program's path needs.
  auto args = testing::desktopExecArgs(*exec);
  ASSERT_TRUE(args) << *exec;
  EXPECT_EQ(*args, Args({exePath(), "--demarrage"}));
  // Once the program is gone the session skips the entry instead of
  // failing to start it.
  EXPECT_EQ(testing::desktopEntryValue(file, "TryExec"), exePath());
}

TEST_F(Autostart, OffRemovesTheEntryAndSucceedsWhenItIsAbsent) {
  ASSERT_TRUE(setAutostart("ZimbrelOCR", true).ok());
  ASSERT_TRUE(setAutostart("ZimbrelOCR", false).ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(getAutostart("ZimbrelOCR"));
  // Switching off what is already off is a success, so a caller need not ask for the state first.
  EXPECT_TRUE(setAutostart("ZimbrelOCR", false).ok());
  EXPECT_FALSE(getAutostart("ZimbrelOCR"));
}

TEST_F(Autostart, ConfigHomeIsUsedOnlyWhenAbsolute) {
  {
    ScopedEnv rel("XDG_CONFIG_HOME", "relative/config");
    ASSERT_TRUE(setAutostart("ZimbrelOCR", true).ok());
    EXPECT_TRUE(fs::exists(file));
  }
  std::string other = s.root() + "/config";
  ScopedEnv abs("XDG_CONFIG_HOME", other);
  // The entry written above still exists under HOME, but the lookup now goes to the other folder,
  // so the answer is no.
  EXPECT_FALSE(getAutostart("ZimbrelOCR"));
  ASSERT_TRUE(setAutostart("ZimbrelOCR", true).ok());
  EXPECT_TRUE(fs::exists(other + "/autostart/ZimbrelOCR.desktop"));
}

TEST_F(Autostart, AnEntryThatCannotBeWrittenIsAnErrorAndNotReportedOn) {
  // A plain file stands where the configuration folder should be, so no folder can be created
  // below it. Unlike permission bits, this also stops a test run as root.
  std::ofstream(s.root() + "/plainfile") << "x";
  ScopedEnv abs("XDG_CONFIG_HOME", s.root() + "/plainfile");
  Error err = setAutostart("ZimbrelOCR", true);
  EXPECT_FALSE(err.ok());
  EXPECT_FALSE(err.detail().empty());
  EXPECT_FALSE(getAutostart("ZimbrelOCR"));
}

}  // namespace
}  // namespace zimbrel::platform
