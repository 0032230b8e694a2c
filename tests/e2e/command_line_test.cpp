// The program's command line as a user or a script meets it: options that
// answer at once, the exit status of a start that names files, messages in
// the locale's language, files known by their content, refusals shown on the
// running page, and the session's own conventions (processors, documents
// folder).
#include <filesystem>

#include <gtest/gtest.h>

#include "common/standins.h"
#include "e2e_util.h"
#include "fake_engine.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

constexpr const char* kPdf = "%PDF-1.4\n%%EOF\n";
constexpr const char* kPng = "\x89PNG\r\n\x1a\n rest of a picture";

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = base_.path() + "/files";
    fs::create_directories(files_);
    env_ = engine_.env(base_.path() + "/home");
  }
  std::string file(const std::string& name, const std::string& bytes) const {
    std::string path = files_ + "/" + name;
    writeBytes(path, bytes);
    return path;
  }
  // A start that only hands over, in the locale `messages`.
  RunOutcome handOver(const std::vector<std::string>& args, const std::string& messages = "fr_FR.UTF-8") const {
    Env env = env_;
    env["PATH"] = "/nonexistent";
    env["LC_MESSAGES"] = messages;
    return runToEnd(base_.path(), env, 20s, args);
  }

  ScratchDir base_;
  FakeEngine engine_;
  std::string files_;
  Env env_;
};

// Asking for help or the version, or mistyping an option, starts nothing:
// the running instance gets no file and opens no window, and a second
// server never starts.
TEST_F(CommandLine, OptionsAnswerAtOnceInTheLocalesLanguageAndReachNoInstance) {
  testing::StandIns s;
  s.add("microsoft-edge", "sleep 5");
  s.add("xdg-open");
  Program first(base_.path(), {{"PATH", s.path()}});
  ASSERT_TRUE(first.start());
  std::string pdf = file("lettre.pdf", kPdf);
  struct Case {
    std::vector<std::string> args;
    const char* messages;
    int status;
    const char* out;  // the beginning of standard output
    const char* err;  // found in standard error
  };
  const Case cases[] = {
      {{"--help"}, "fr_FR.UTF-8", 0, "Utilisation : zimbrel-ocr [OPTION]... [FICHIER]...\n", ""},
      {{"--help", pdf}, "en_GB.UTF-8", 0, "Usage: zimbrel-ocr [OPTION]... [FILE]...\n", ""},
      {{"-h"}, "ar_MA.UTF-8", 0, "الاستعمال: zimbrel-ocr", ""},
      {{"--help"}, "de_DE.UTF-8", 0, "Utilisation : zimbrel-ocr", ""},
      {{"--version"}, "en_US.UTF-8", 0, "Zimbrel PDF OCR 1.2.3\n", ""},
      {{pdf, "--bogus"}, "en_US.UTF-8", 2, "", "zimbrel-ocr: unknown option '--bogus'\n"},
      {{"-x"}, "fr_FR.UTF-8", 2, "", "zimbrel-ocr : option inconnue « -x »\n"},
      {{"--demarrage", "--versions"}, "ar_TN.UTF-8", 2, "", "خيار غير معروف «--versions»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " in " + c.messages);
    RunOutcome o = runToEnd(base_.path(), {{"PATH", s.path()}, {"ZEROVO_NOBROWSER", ""}, {"LC_MESSAGES", c.messages}},
                            10s, c.args);
    ASSERT_TRUE(o.status) << "it kept running: " << o.out;
    EXPECT_EQ(*o.status, c.status) << o.err;
    EXPECT_EQ(o.out.find("INTERFACE:"), std::string::npos);
    EXPECT_EQ(o.out.rfind(c.out, 0), 0u) << o.out;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    if (c.status == 0) {
      EXPECT_TRUE(o.err.empty()) << o.err;
    } else {
      EXPECT_TRUE(o.out.empty()) << o.out;
    }
  }
  EXPECT_EQ(first.state()["jobs"], json::array());
  EXPECT_FALSE(s.waitCalls("microsoft-edge", 1, 1000ms)) << "a window was opened";
  EXPECT_TRUE(s.calls("xdg-open").empty());
}

TEST_F(CommandLine, TheVersionNeedsNoDataFolder) {
  RunOutcome o = runToEnd(base_.path(), {}, 10s, {"--version"});
  ASSERT_TRUE(o.status);
  EXPECT_EQ(*o.status, 0);
  EXPECT_EQ(o.out, "Zimbrel PDF OCR 1.2.3\n");
  EXPECT_FALSE(fs::exists(base_.path() + "/ZimbrelOCR"));
}

TEST_F(CommandLine, AHandOverEndsWithOneWhenAFileWasRefusedAndSaysHowManyWent) {
  Program first(base_.path(), env_);
  ASSERT_TRUE(first.start());
  std::string good = file("bon.png", "png bytes");
  std::string notes = file("notes.txt", "des notes");
  std::string missing = files_ + "/absent.pdf";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* summary;
  };
  const Case cases[] = {
      {{good}, 0, "1 fichier sur 1 ajouté à la file d'attente\n"},
      {{missing}, 1, "0 fichier sur 1 ajouté à la file d'attente\n"},
      {{notes}, 1, "0 fichier sur 1 ajouté à la file d'attente\n"},
      {{good, notes, good}, 1, "2 fichiers sur 3 ajoutés à la file d'attente\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    RunOutcome o = handOver(c.args);
    ASSERT_TRUE(o.status);
    EXPECT_EQ(*o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.summary), std::string::npos) << o.err;
  }
  EXPECT_EQ(jobsOf(first).size(), 3u);
}

TEST_F(CommandLine, TheTerminalIsToldInTheLocalesLanguage) {
  Program first(base_.path(), env_);
  ASSERT_TRUE(first.start());
  std::string good = file("bon.png", "png bytes");
  std::string missing = files_ + "/absent.pdf";
  std::string notes = file("notes.txt", "des notes");
  struct Case {
    const char* messages;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"en_US.UTF-8",
       {good + " : added to the queue\n", missing + " : file not found\n", notes + " : file type not accepted\n",
        "1 of 3 files added to the queue\n"}},
      {"ar_SA.UTF-8",
       {good + " : أُضيف إلى قائمة الانتظار\n", missing + " : الملف غير موجود\n", notes + " : نوع الملف غير مقبول\n",
        "الملفات المضافة إلى قائمة الانتظار: 1 من 3\n"}},
      {"es_ES.UTF-8", {missing + " : fichier introuvable\n", "1 fichier sur 3 ajouté à la file d'attente\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages);
    RunOutcome o = handOver({good, missing, notes}, c.messages);
    ASSERT_TRUE(o.status);
    EXPECT_EQ(*o.status, 1);
    for (const auto& line : c.lines) EXPECT_NE(o.err.find(line), std::string::npos) << line << "\n" << o.err;
  }
}

// A file manager offers "Open with" for a PDF saved without its extension:
// what it holds decides, as for an upload.
TEST_F(CommandLine, AFileWithoutAnExtensionOfOursIsTakenByWhatItHolds) {
  Program first(base_.path(), env_);
  ASSERT_TRUE(first.start());
  std::string scan = file("scan du 3 mars", kPdf);
  std::string photo = file("photo.dat", kPng);
  std::string notes = file("notes", "du texte, pas un document");
  std::string fake = file("faux.pdf", kPng);
  std::string sound = file("son", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
  std::vector<std::string> others = {file("cliché", "\xFF\xD8\xFF\xE0 jfif"), file("page", std::string("II*\0\x08\0", 6)),
                                     file("anim", "GIF89a..."), file("web", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16))};
  std::vector<std::string> args = {scan, photo, notes, fake, sound};
  args.insert(args.end(), others.begin(), others.end());
  RunOutcome o = handOver(args);
  ASSERT_TRUE(o.status);
  EXPECT_EQ(*o.status, 1);
  json jobs = jobsOf(first);
  ASSERT_EQ(jobs.size(), 6u) << jobs.dump();
  EXPECT_EQ(jobs[0]["name"], "scan du 3 mars.pdf");
  EXPECT_EQ(jobs[0]["kind"], "pdf");
  EXPECT_EQ(jobs[1]["name"], "photo.dat.png");
  EXPECT_EQ(jobs[1]["kind"], "image");
  const char* names[] = {"cliché.jpg", "page.tif", "anim.gif", "web.webp"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(jobs[2 + i]["name"], names[i]);
  EXPECT_NE(o.err.find(sound + " : type de fichier refusé\n"), std::string::npos) << o.err;
  EXPECT_EQ(readBytes(first.dataDir() + "/entrees/" + std::string(jobs[0]["id"]) + "/source.pdf"), kPdf);
  EXPECT_NE(o.err.find(notes + " : type de fichier refusé\n"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(fake + " : type de fichier refusé\n"), std::string::npos) << o.err;
}

// Started from the desktop, a refusal has no terminal to be read on: the
// running instance's page names it.
TEST_F(CommandLine, RefusalsOfAHandOverAreNamedOnTheRunningPage) {
  Program first(base_.path(), env_);
  ASSERT_TRUE(first.start());
  EXPECT_EQ(first.state()["refused"], json::array());
  RunOutcome o = handOver({files_ + "/absent.pdf", file("notes.txt", "x"), file("bon.png", "png")});
  ASSERT_TRUE(o.status);
  EXPECT_EQ(*o.status, 1);
  EXPECT_EQ(first.state()["refused"], json::parse(R"([{"n":1,"name":"absent.pdf","reason":"missing"},
                                                      {"n":2,"name":"notes.txt","reason":"type"}])"));
  RunOutcome again = handOver({files_ + "/autre.pdf"});
  EXPECT_EQ(first.state()["refused"].size(), 3u);
  EXPECT_EQ(first.state()["refused"][2], json::parse(R"({"n":3,"name":"autre.pdf","reason":"missing"})"));
  // What the endpoint takes is checked: an unknown reason or a name of the
  // wrong type is left out.
  EXPECT_EQ(first.call("refused", json::parse(R"({"refused":[{"name":"a.pdf","reason":"<b>"},{"name":5,
            "reason":"type"},{"name":"b.pdf","reason":"empty"}, 7]})")),
            json({{"ok", true}}));
  json listed = first.state()["refused"];
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[3]["name"], "b.pdf");
}

// Every file refused and no terminal (the desktop's "Open with"): the
// program starts so that its page can say why, and its journal keeps the
// log's own French while the terminal got the locale's words.
TEST_F(CommandLine, AFirstStartFromTheDesktopWhoseFilesAreAllRefusedServesAndNamesThem) {
  std::string missing = files_ + "/absent.pdf";
  Env env = env_;
  env["LC_MESSAGES"] = "en_US.UTF-8";
  Program p(base_.path(), env);
  p.setArgs({missing});
  std::string errFile = base_.path() + "/stderr";
  p.setStderrFile(errFile);
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(eventually([&] { return !p.state()["refused"].empty(); }, 10s));
  EXPECT_EQ(p.state()["refused"], json::parse(R"([{"n":1,"name":"absent.pdf","reason":"missing"}])"));
  std::string journal = readBytes(p.dataDir() + "/journal.txt");
  EXPECT_NE(journal.find(missing + " : fichier introuvable\n"), std::string::npos) << journal;
  EXPECT_NE(journal.find("0 fichier sur 1 ajouté à la file d'attente\n"), std::string::npos) << journal;
  std::string err = readBytes(errFile);
  EXPECT_NE(err.find(missing + " : file not found\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("fichier introuvable"), std::string::npos) << err;
}

// Typed at a terminal, the same start ends with the refusal: nothing was
// asked of it that it could do.
TEST_F(CommandLine, AFirstStartFromATerminalWhoseFilesAreAllRefusedEndsWithOne) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script (util-linux) is not installed";
  std::string missing = files_ + "/absent.pdf";
  Program p(base_.path(), env_);
  // script gives the program a terminal of its own and ends with its status.
  p.setExe("/usr/bin/script");
  p.setArgs({"-qec", "'" + programPath() + "' '" + missing + "' '" + file("notes.txt", "x") + "'", "/dev/null"});
  ASSERT_TRUE(p.launch());
  EXPECT_FALSE(p.awaitInterface(10s)) << "it served";
  auto status = p.wait(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  EXPECT_NE(p.stdoutText().find("0 fichier sur 2 ajouté à la file d'attente"), std::string::npos) << p.stdoutText();
  EXPECT_FALSE(fs::exists(p.dataDir() + "/instance.txt"));
}

// The page tasks are counted from the processors the program may use: under
// taskset it sees the ones it was given, not the machine's.
TEST_F(CommandLine, UnderTasksetTheProgramCountsTheProcessorsItWasGiven) {
  cpu_set_t mine;
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c) {
    if (CPU_ISSET(c, &mine)) cpus.push_back(c);
  }
  for (std::size_t n = 1; n <= cpus.size(); ++n) {
    std::string list = std::to_string(cpus[0]) + (n == 2 ? "," + std::to_string(cpus[1]) : "");
    SCOPED_TRACE(list);
    Program p(base_.path(), env_);
    p.setExe("/usr/bin/taskset");
    p.setArgs({"-c", list, programPath()});
    ASSERT_TRUE(p.start());
    EXPECT_EQ(p.state()["processors"], static_cast<int>(n));
    p.kill();
  }
}

// A German desktop names its documents folder "Dokumente", a user may name
// it otherwise: the default results folder follows user-dirs.dirs.
TEST_F(CommandLine, TheDefaultResultsFolderFollowsTheUsersDocumentsFolder) {
  std::string home = base_.path() + "/home";
  fs::create_directories(home + "/.config");
  writeBytes(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Mes papiers\"\n");
  Program p(base_.path(), env_);
  ASSERT_TRUE(p.start());
  EXPECT_EQ(p.state()["settings"]["dir"], home + "/Mes papiers/Zimbrel PDF OCR");
}

}  // namespace
}  // namespace zimbrel::e2e
