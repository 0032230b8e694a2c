// What the platform layer learns of the user's session on Linux: the
// documents folder of user-dirs.dirs, the locale's language, and the
// processors the program may use (affinity mask and cgroup quota).
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <thread>

#include "common/scratch.h"
#include "common/standins.h"
#include "platform/cpu_limit.h"
#include "platform/platform.h"

namespace zimbrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::writeBytes;

// Checks three things the platform layer derives for the user's session: the documents folder, the
// message language and the number of processors. The folder tests share this fixture, which points
// HOME into a scratch folder and blanks XDG_CONFIG_HOME, so that what userDirs writes under
// .config is what documentsDir() reads. The language and cgroup tests run tables of inputs through
// one function each, then the quota walk gets real folders. The last test narrows the real
// affinity mask of its own thread and has to put it back.
class DocumentsDir : public ::testing::Test {
 protected:
  // Order matters: home is built from d, and homeVar from home. Members are destroyed in reverse,
  // so the variables go before the folder they point to.
  ScratchDir d;
  std::string home = d.path() + "/home";
  ScopedEnv homeVar{"HOME", home};
  ScopedEnv config{"XDG_CONFIG_HOME", ""};
  // May be called again in one test: existing folders are no error, and the file then holds the
  // new text.
  void userDirs(const std::string& text) const {
    fs::create_directories(home + "/.config");
    writeBytes(home + "/.config/user-dirs.dirs", text);
  }
};

TEST_F(DocumentsDir, FollowsTheLineOfUserDirsAsXdgUserDirsReadsIt) {
  struct Case {
    const char* name;
    std::string file;
    std::string dir;  // "~" stands for the home folder
  };
  // The "~/Documents" rows have a file but no usable line in it, and must give the same folder as
  // having no file.
  const std::vector<Case> cases = {
      {"as xdg-user-dirs-update writes it",
       "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
       "~/Dokumente"},
      {"an absolute folder, blanks around the sign", "  XDG_DOCUMENTS_DIR = \"/srv/papiers\"\n", "/srv/papiers"},
      {"escaped quote and backslash", "XDG_DOCUMENTS_DIR=\"$HOME/Mes \\\"docs\\\" \\\\ à moi\"\n",
       "~/Mes \"docs\" \\ à moi"},
      {"the last line wins", "XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", "~/b"},
      {"no line feed at the end", "XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"", "~/Belgeler"},
      {"a relative folder is not one", "XDG_DOCUMENTS_DIR=\"Documents perso\"\n", "~/Documents"},
      {"without quotes it is not one", "XDG_DOCUMENTS_DIR=$HOME/x\n", "~/Documents"},
      {"a comment", "# XDG_DOCUMENTS_DIR=\"$HOME/x\"\n", "~/Documents"},
      {"another key that begins alike", "XDG_DOCUMENTS_DIRS=\"$HOME/x\"\n", "~/Documents"},
      {"other folders only", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", "~/Documents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    userDirs(c.file);
    // "~/b" becomes home + "/b", while "/srv/papiers" is compared as it stands.
    std::string want = c.dir.starts_with("~") ? home + c.dir.substr(1) : c.dir;
    EXPECT_EQ(documentsDir(), want);
  }
}

TEST_F(DocumentsDir, WithoutTheFileItIsDocumentsInTheHome) { EXPECT_EQ(documentsDir(), home + "/Documents"); }

TEST_F(DocumentsDir, TheConfigurationFolderIsXdgConfigHomeWhenAbsolute) {
  // Both files exist and name different folders, so the answer shows which of the two was read.
  userDirs("XDG_DOCUMENTS_DIR=\"$HOME/from-home-config\"\n");
  std::string other = d.path() + "/config";
  fs::create_directories(other);
  writeBytes(other + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/from-xdg-config\"\n");
  {
    ScopedEnv abs("XDG_CONFIG_HOME", other);
    EXPECT_EQ(documentsDir(), home + "/from-xdg-config");
  }
  // A relative value is ignored, not resolved, so the answer comes from .config in the home again.
  ScopedEnv rel("XDG_CONFIG_HOME", "config");
  EXPECT_EQ(documentsDir(), home + "/from-home-config");
}

// The first one set of LC_ALL, LC_MESSAGES and LANG names the locale, and the language is what
// stands before its "_": ar_TN.UTF-8 gives "ar". The first entry of LANGUAGE then replaces it, so
// de_DE.UTF-8 with "en:fr" gives "en". It has no effect when the locale is C or none is set, and
// the result stays empty.
TEST(UserLanguage, IsTheLocaleOfMessagesWithGettextsPrecedence) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    const char* language;
    const char* code;
  };
  // "" leaves the variable unset.
  const Case cases[] = {
      {"", "", "en_US.UTF-8", "", "en"},
      {"", "", "ar_MA.UTF-8", "", "ar"},
      {"", "", "fr_BE@euro", "", "fr"},
      {"", "ar_TN.UTF-8", "en_GB.UTF-8", "", "ar"},
      {"de_DE.UTF-8", "ar_TN.UTF-8", "en_GB.UTF-8", "", "de"},
      {"", "", "de_DE.UTF-8", "en:fr", "en"},
      {"", "", "C.UTF-8", "en", ""},
      {"", "", "POSIX", "", ""},
      {"", "", "", "en", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.all) + "|" + c.messages + "|" + c.lang + "|" + c.language);
    // All four are set in each round, or a value inherited from the shell that runs the tests
    // could decide the result.
    ScopedEnv all("LC_ALL", c.all);
    ScopedEnv messages("LC_MESSAGES", c.messages);
    ScopedEnv lang("LANG", c.lang);
    ScopedEnv language("LANGUAGE", c.language);
    EXPECT_EQ(userLanguage(), c.code);
  }
}

// 150000 over 100000 is 1.5 and gives 2; 50000 over 100000 is 0.5 and gives 1. Zero means no
// limit: it is the answer for "max", for a missing or zero number and for text that does not
// parse.
TEST(CpuLimit, CpuMaxGivesTheQuotaOverThePeriodRoundedUp) {
  struct Case {
    const char* text;
    int processors;
  };
  const Case cases[] = {
      {"200000 100000\n", 2}, {"150000 100000\n", 2}, {"50000 100000\n", 1}, {"100000 100000", 1},
      {"max 100000\n", 0},    {"", 0},                {"abc 100000\n", 0},   {"100000\n", 0},
      {"0 100000\n", 0},      {"100000 0\n", 0},      {"12x 100\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cpuMaxProcessors(c.text), c.processors);
  }
}

TEST(CpuLimit, CgroupDirJoinsTheCgroup2MountAndTheProcesssPath) {
  const std::string unified =
      "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
      "30 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
  // Three mounts lie at or under /sys/fs/cgroup here; the type after the lone "-" picks the
  // cgroup2 one.
  const std::string hybrid =
      "30 25 0:26 / /sys/fs/cgroup ro - tmpfs tmpfs ro,mode=755\n"
      "31 30 0:27 / /sys/fs/cgroup/unified rw shared:5 - cgroup2 cgroup2 rw\n"
      "32 30 0:28 / /sys/fs/cgroup/cpu rw shared:6 - cgroup cgroup rw,cpu\n";
  // The mount shows only /user.slice of the tree, so that prefix is taken off the process's path:
  // /user.slice/a.scope becomes /a.scope under the mount point. The \040 is the octal escape for a
  // blank.
  const std::string nested = "40 39 0:30 /user.slice /mnt/cg\\040two rw - cgroup2 cgroup2 rw\n";
  struct Case {
    const char* name;
    std::string mounts;
    std::string self;
    std::string dir;
  };
  // The path comes from the line that begins with "0::". Without that line, or without a cgroup2
  // mount, the result is empty.
  const std::vector<Case> cases = {
      {"unified", unified, "0::/user.slice/app.scope\n", "/sys/fs/cgroup/user.slice/app.scope"},
      {"the root cgroup", unified, "0::/\n", "/sys/fs/cgroup"},
      {"hybrid", hybrid, "4:cpu:/x\n0::/user.slice\n", "/sys/fs/cgroup/unified/user.slice"},
      {"a mount of a part of the tree", nested, "0::/user.slice/a.scope\n", "/mnt/cg two/a.scope"},
      {"no cgroup2 mounted", "22 1 0:21 / /proc rw - proc proc rw\n", "0::/x\n", ""},
      {"cgroup v1 alone", unified, "4:cpu:/x\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cgroupDir(c.mounts, c.self), c.dir);
  }
}

TEST(CpuLimit, TheSmallestQuotaOfTheCgroupAndItsParentsHolds) {
  ScratchDir d;
  std::string mount = d.path() + "/cg";
  std::string leaf = mount + "/user.slice/app.slice/job.scope";
  fs::create_directories(leaf);
  writeBytes(mount + "/cpu.max", "100000 100000\n");
  EXPECT_EQ(cgroupProcessorLimit(mount, leaf), 1) << "the mount's own folder counts";
  fs::remove(mount + "/cpu.max");
  // With no cpu.max left at any level there is no limit, which is 0 and not an error.
  EXPECT_EQ(cgroupProcessorLimit(mount, leaf), 0);
  writeBytes(mount + "/user.slice/cpu.max", "300000 100000\n");
  // The leaf's "max" sets no limit of its own and must not hide the 3 processors of user.slice
  // above it.
  writeBytes(leaf + "/cpu.max", "max 100000\n");
  EXPECT_EQ(cgroupProcessorLimit(mount, leaf), 3);
  // 1.5 rounds up to 2, which is below the 3 of user.slice.
  writeBytes(mount + "/user.slice/app.slice/cpu.max", "150000 100000\n");
  EXPECT_EQ(cgroupProcessorLimit(mount, leaf), 2);
  EXPECT_EQ(cgroupProcessorLimit(mount, d.path() + "/elsewhere"), 0);
}

// The count follows the affinity mask, as `taskset` sets it; the thread's
// own mask is narrowed, and given back, since the count is of the caller.
TEST(CpuLimit, ProcessorCountFollowsTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  int allowed = CPU_COUNT(&before);
  EXPECT_LE(processorCount(), allowed);
  std::vector<int> cpus;
  // The numbers are taken from the thread's own mask, as low ones may be missing from it: a mask
  // of 2, 5 and 7 gives 2 and 5.
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c) {
    if (CPU_ISSET(c, &before)) cpus.push_back(c);
  }
  for (std::size_t n = 1; n <= cpus.size(); ++n) {
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &narrow);
    ASSERT_EQ(::sched_setaffinity(0, sizeof narrow, &narrow), 0);
    EXPECT_EQ(processorCount(), static_cast<int>(n));
  }
  // Later tests may run on this same thread and would inherit the narrow mask.
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  // Only with more than two processors can the count tell the restored mask from the last narrow
  // one.
  if (allowed > 2) {
    EXPECT_GT(processorCount(), 2);
  }
}

}  // namespace
}  // namespace zimbrel::platform
