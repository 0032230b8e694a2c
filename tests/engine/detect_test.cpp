// Engine detection over fake runtime, tools and installation folders, with
// fake Tesseract programs that answer like the real one.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "engine/engine.h"
#include "engine/test_util.h"

namespace zimbrel::engine {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::writeBytes;
using testing::writeScript;

// A Tesseract that prints `version` for "--version" and names `own` as its
// language folder.
std::string fakeTesseract(const std::string& version, const std::string& own) {
  // The doubled backslashes in `version` reach the script as backslash and letter, and the shell's
  // printf turns them into line feeds and carriage returns; a percent sign would be read as a
  // format. The language listing names only fra whatever the folder holds, so a test that wants a
  // complete folder has to put the files there with installLangs. Any call other than the two
  // known ones exits with 3.
  return "case \"$1\" in\n"
         "  --version) printf '" +
         version +
         "' ;;\n"
         "  --list-langs) printf 'List of available languages in \"" +
         own +
         "/\" (4):\\nfra\\n' ;;\n"
         "  *) exit 3 ;;\n"
         "esac";
}

// Adds to what is there and removes nothing, so several calls on one folder build it up step by
// step. The content is no real language data; the tests need only a regular file of the right
// name.
void installLangs(const std::string& dir, std::initializer_list<const char*> codes) {
  for (const char* c : codes) writeBytes(dir + "/" + c + ".traineddata", "x");
}

// Every place that detection looks at lies under `root`, so a test chooses what is found by
// creating and removing files there, calls run() and reads app.setup.
class DetectTest : public ::testing::Test {
 protected:
  // The three ZEROVO_ variables are unset because a value from the caller's shell would override
  // the candidates under test. PATH is reduced to one empty folder so that a Tesseract or Poppler
  // of this machine cannot be found; the fake scripts therefore keep to what the shell itself
  // provides, such as printf and echo.
  DetectTest()
      : app(root.file("data"), std::string(32, '0')),
        noTesseract("ZEROVO_TESSERACT", nullptr),
        noTessdata("ZEROVO_TESSDATA", nullptr),
        noPoppler("ZEROVO_POPPLER", nullptr),
        path("PATH", root.file("path")) {
    // Detection is told these folders instead of the machine's own. With systemPackages on, the
    // language folder that Tesseract names for itself is a candidate too.
    places.runtimeDir = root.file("runtime");
    places.installDirs = {root.file("pf"), root.file("pf86"), root.file("local")};
    places.systemPackages = true;
    fs::create_directories(root.file("path"));
  }

  // detectLocked is called with app.mu held. The lock is gone again when run() returns, and the
  // tests then read app.setup without it, which holds only while no other thread works on this
  // app.
  void run() {
    MutexLock lock(app.mu);
    detectLocked(app, places);
  }

  // Has to stay the first member: the initializers of the later ones call root.file(). As members
  // are destroyed in reverse order, the environment is also restored before the folder object
  // goes.
  ScratchDir root;
  App app;
  Places places;
  ScopedEnv noTesseract;
  ScopedEnv noTessdata;
  ScopedEnv noPoppler;
  ScopedEnv path;
};

// All ten candidates exist at the start, and each round removes the one that just won, so the next
// in the list must take over. This checks the whole order with one set of files.
TEST_F(DetectTest, TesseractCandidatesAreTriedInOrder) {
  const std::string script = fakeTesseract("tesseract 1.0\\n", root.file("none"));
  // Each installation folder is tried directly and then under "Programs" before the next folder
  // has its turn; PATH comes last.
  const std::vector<std::string> order = {
      root.file("env/tesseract"),
      root.file("runtime/bin/tesseract"),
      root.file("data/outils/tesseract/tesseract"),
      root.file("pf/Tesseract-OCR/tesseract"),
      root.file("pf/Programs/Tesseract-OCR/tesseract"),
      root.file("pf86/Tesseract-OCR/tesseract"),
      root.file("pf86/Programs/Tesseract-OCR/tesseract"),
      root.file("local/Tesseract-OCR/tesseract"),
      root.file("local/Programs/Tesseract-OCR/tesseract"),
      root.file("path/tesseract"),
  };
  for (const auto& p : order) writeScript(p, script);
  // Still set after its file is gone: a missing file is passed over silently.
  ScopedEnv env("ZEROVO_TESSERACT", order[0]);
  for (const auto& want : order) {
    run();
    EXPECT_EQ(app.setup.Tesseract, want);
    fs::remove(want);
  }
  // With no candidate left, the path found in the round before must be cleared, not kept.
  run();
  EXPECT_EQ(app.setup.Tesseract, "");
}

// The folder sits in runtime/bin, which comes before the installation folders, so it would win if
// it counted. Folders normally carry the execute bit too, so looking at that bit alone would not
// tell them from a program.
TEST_F(DetectTest, FolderNamedLikeTheProgramIsNoCandidate) {
  fs::create_directories(root.file("runtime/bin/tesseract"));
  writeScript(root.file("pf/Tesseract-OCR/tesseract"), fakeTesseract("tesseract 1\\n", root.file("x")));
  run();
  EXPECT_EQ(app.setup.Tesseract, root.file("pf/Tesseract-OCR/tesseract"));
}

// The cases build on each other: files installed by one stay for the next, so their order matters
// and none can be run alone.
TEST_F(DetectTest, TessdataCandidatesLaterOnesWin) {
  const std::string own = root.file("own");
  writeScript(root.file("path/tesseract"), fakeTesseract("tesseract 1\\n", own));
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string want;
  };
  // The own folder first holds fra, ara and eng, three of four, and the data folder is kept; osd
  // completes it and it wins. The runtime folder then lacks only eng and changes nothing; with eng
  // both are complete, and the runtime one wins as the later candidate.
  const Case cases[] = {
      {"nothing anywhere: the data folder", [] {}, root.file("data/tessdata")},
      {"own folder with three of four",
       [&] {
         installLangs(own, {"fra", "ara", "eng"});
       },
       root.file("data/tessdata")},
      {"own folder complete", [&] { installLangs(own, {"osd"}); }, own},
      {"runtime with three of four",
       [&] {
         installLangs(root.file("runtime/share/tessdata"), {"fra", "ara", "osd"});
       },
       own},
      {"runtime complete", [&] { installLangs(root.file("runtime/share/tessdata"), {"eng"}); },
       root.file("runtime/share/tessdata")},
  };
  for (const auto& c : cases) {
    c.prepare();
    run();
    EXPECT_EQ(app.setup.TessData, c.want) << c.name;
  }
  // The forced folder does not exist and holds no language, yet it must win over the complete
  // runtime folder.
  ScopedEnv forced("ZEROVO_TESSDATA", root.file("no/such/folder"));
  run();
  EXPECT_EQ(app.setup.TessData, root.file("no/such/folder")) << "taken unchanged";
}

// The same complete folder that wins in the test above; only systemPackages differs, so the switch
// alone decides.
TEST_F(DetectTest, OwnFolderIsNoCandidateWithoutSystemPackages) {
  const std::string own = root.file("own");
  installLangs(own, {"fra", "ara", "eng", "osd"});
  writeScript(root.file("path/tesseract"), fakeTesseract("tesseract 1\\n", own));
  places.systemPackages = false;
  run();
  EXPECT_EQ(app.setup.TessData, root.file("data/tessdata"));
}

// In the first run the folder Tesseract names is missing, so our data folder is chosen and
// receives the text configuration. Once the named folder is complete it is chosen instead, and
// from then on nothing may be written.
TEST_F(DetectTest, ExtrasGoIntoOurTessdataButNeverIntoTheSystemOne) {
  const std::string own = root.file("own");
  writeScript(root.file("path/tesseract"), fakeTesseract("tesseract 1\\n", own));
  run();
  EXPECT_EQ(readBytes(root.file("data/tessdata/configs/txt")), "tessedit_create_txt 1\n");
  EXPECT_FALSE(fs::exists(root.file("data/tessdata/pdf.ttf")));

  installLangs(own, {"fra", "ara", "eng", "osd"});
  run();
  ASSERT_EQ(app.setup.TessData, own);
  EXPECT_FALSE(fs::exists(own + "/pdf.ttf"));
  EXPECT_FALSE(fs::exists(own + "/configs"));
  // The same folder reached through ZEROVO_TESSDATA is still the system's.
  ScopedEnv forced("ZEROVO_TESSDATA", own + "/");
  // The fake names its folder with a trailing slash, and TessData was expected without one; here
  // the forced value carries the slash. Comparing the bare strings could miss that both are one
  // folder and write into it.
  run();
  EXPECT_FALSE(fs::exists(own + "/configs"));
}

// Here the folder that Tesseract names is the bundled one. Being named by Tesseract is therefore
// not enough to make a folder the system's; if it were, the bundled data would be left without its
// text configuration.
TEST_F(DetectTest, BundledTesseractNamingTheBundledDataGetsTheExtras) {
  const std::string bundled = root.file("runtime/share/tessdata");
  installLangs(bundled, {"fra", "ara", "eng", "osd"});
  writeScript(root.file("runtime/bin/tesseract"), fakeTesseract("tesseract 1\\n", bundled));
  run();
  ASSERT_EQ(app.setup.TessData, bundled);
  EXPECT_EQ(readBytes(bundled + "/configs/txt"), "tessedit_create_txt 1\n");
}

// The data folder would be the fallback for the language data, but without a Tesseract it must not
// even be created.
TEST_F(DetectTest, NoExtrasWithoutTesseract) {
  run();
  EXPECT_EQ(app.setup.Tesseract, "");
  EXPECT_FALSE(fs::exists(root.file("data/tessdata")));
}

TEST_F(DetectTest, PopplerCandidatesInOrder) {
  // The walk: byte order, depth first, folders named like the program skipped.
  writeScript(root.file("data/outils/poppler/b/pdftoppm"), "exit 0");
  // In byte order "a" comes before "b" and "b" before "pdftoppm". The walk enters a, skips the
  // folder a/pdftoppm, goes on into a/x and finds the program there, before it reaches b or the
  // file at the top. The result is the folder of the program, not its path.
  fs::create_directories(root.file("data/outils/poppler/a/pdftoppm"));
  writeScript(root.file("data/outils/poppler/a/x/pdftoppm"), "exit 0");
  writeScript(root.file("data/outils/poppler/pdftoppm"), "exit 0");
  writeScript(root.file("path/pdftoppm"), "exit 0");
  writeScript(root.file("runtime/bin/pdftoppm"), "exit 0");
  run();
  EXPECT_EQ(app.setup.Poppler, root.file("data/outils/poppler/a/x")) << "runtime lacks pdftotext";

  // Only the runtime folder is held to having both programs: a/x was accepted with pdftoppm alone.
  // Completing the pair moves the runtime folder back to the front.
  writeScript(root.file("runtime/bin/pdftotext"), "exit 0");
  run();
  EXPECT_EQ(app.setup.Poppler, root.file("runtime/bin"));

  {
    ScopedEnv forced("ZEROVO_POPPLER", root.file("names/nothing"));
    run();
    EXPECT_EQ(app.setup.Poppler, root.file("names/nothing")) << "used even when no folder is there";
  }
  fs::remove_all(root.file("runtime"));
  fs::remove_all(root.file("data/outils/poppler"));
  run();
  EXPECT_EQ(app.setup.Poppler, root.file("path"));
  // Unlike the version, a Poppler folder found earlier is not kept once its program is gone.
  fs::remove(root.file("path/pdftoppm"));
  run();
  EXPECT_EQ(app.setup.Poppler, "");
}

TEST_F(DetectTest, VersionIsTheFirstLineWithoutTheProgramNameOrBlanks) {
  struct Case {
    const char* output;
    const char* want;
  };
  // The name is removed only when written in lower case and followed by a blank: " tesseract
  // 5.3.0 \t" gives "5.3.0", while "Tesseract v5" and "tesseract5.0" stay whole. The carriage
  // return goes with the blanks. The last case must stay last, as the checks after the loop expect
  // its version to be kept.
  const Case cases[] = {
      {"tesseract 5.3.0\\r\\n leptonica-1.82.0\\r\\n", "5.3.0"},
      {"tesseract 5.3.0\\r", "5.3.0"},
      {" tesseract  5.3.0 \\t\\n", "5.3.0"},
      {"tesseract 4.1.1", "4.1.1"},
      {"Tesseract v5\\nmore\\n", "Tesseract v5"},
      {"tesseract5.0\\n", "tesseract5.0"},
  };
  for (const auto& c : cases) {
    writeScript(root.file("path/tesseract"), fakeTesseract(c.output, root.file("x")));
    run();
    EXPECT_EQ(app.setup.Version, c.want) << c.output;
  }
  // The output alone would give "9.9"; only the exit code tells detection to ignore it.
  writeScript(root.file("path/tesseract"), "echo 'tesseract 9.9'; exit 1");
  run();
  EXPECT_EQ(app.setup.Version, "tesseract5.0") << "a failed run keeps the old version";
  fs::remove(root.file("path/tesseract"));
  run();
  EXPECT_EQ(app.setup.Version, "tesseract5.0") << "no Tesseract keeps it too";
}

TEST_F(DetectTest, LanguagesAreTheInstalledOfferedOnesInOrder) {
  ScopedEnv forced("ZEROVO_TESSDATA", root.file("td"));
  // Installed in a different order than expected, to show that the result follows the offered list
  // and not the folder. The installed ita must not appear, as it is not offered.
  installLangs(root.file("td"), {"deu", "eng", "fra", "ita"});
  fs::create_directories(root.file("td/ara.traineddata"));  // a folder is not a language
  run();
  EXPECT_EQ(app.setup.Langs, "fra+eng+deu");
  EXPECT_EQ(missingLangsLocked(app), (std::vector<std::string>{"ara", "osd"}));
  EXPECT_FALSE(readyLocked(app));
}

// Adds one part per step, so each check fails for one more reason less. pdftoppm alone on PATH is
// enough for Poppler here; pdftotext is not asked for.
TEST_F(DetectTest, ReadyNeedsTesseractPopplerAndTheFourLanguages) {
  ScopedEnv forced("ZEROVO_TESSDATA", root.file("td"));
  installLangs(root.file("td"), {"fra", "ara", "eng", "osd"});
  run();
  EXPECT_FALSE(readyLocked(app)) << "no tools";
  writeScript(root.file("path/tesseract"), fakeTesseract("tesseract 1\\n", root.file("x")));
  run();
  EXPECT_FALSE(readyLocked(app)) << "no Poppler";
  writeScript(root.file("path/pdftoppm"), "exit 0");
  run();
  EXPECT_TRUE(readyLocked(app));
  EXPECT_TRUE(missingLangsLocked(app).empty());
}

TEST_F(DetectTest, BundledFontConfigurationIsExported) {
  // Unsetting both through ScopedEnv also cleans up: detection sets them in this very process, and
  // without the restore at scope exit they would leak into later tests and the programs those
  // start.
  ScopedEnv a("FONTCONFIG_PATH", nullptr);
  ScopedEnv b("FONTCONFIG_FILE", nullptr);
  run();
  EXPECT_EQ(std::getenv("FONTCONFIG_FILE"), nullptr);
  writeBytes(root.file("runtime/etc/fonts/fonts.conf"), "<fontconfig/>");
  run();
  EXPECT_STREQ(std::getenv("FONTCONFIG_PATH"), (root.file("runtime/etc/fonts")).c_str());
  EXPECT_STREQ(std::getenv("FONTCONFIG_FILE"), (root.file("runtime/etc/fonts/fonts.conf")).c_str());
}

// The argument is an empty path, not a folder without files; it must still give the full list.
TEST(MissingLangs, EmptyFolderMissesAllInOrder) {
  EXPECT_EQ(missingLangs(std::string()), (std::vector<std::string>{"fra", "ara", "eng", "osd"}));
}

TEST(ValidLangs, KeepsInstalledCodesInOrder) {
  ScratchDir root;
  const std::string td = root.file("td");
  // The nine-letter code has its file, so when it is dropped the form of the code is the reason,
  // not a missing file. Likewise "../x" leads from td to a file that exists, and a check for
  // existence alone would let it through.
  installLangs(td, {"fra", "ara", "abcdefghi"});
  writeBytes(root.file("x.traineddata"), "");  // beside the folder, never inside
  struct Case {
    const char* in;
    const char* want;
  };
  // The order and repetitions of the request are kept, so "fra+fra" stays as it is. Blanks around
  // a code are cut, codes without a file such as deu are dropped, and when nothing is left the
  // result is empty.
  const Case cases[] = {
      {" fra + deu +ara ", "fra+ara"},
      {"fra+fra", "fra+fra"},
      {"ara+fra", "ara+fra"},
      {"abcdefghi+fra", "fra"},
      {"deu", ""},
      {"", ""},
      {"+++", ""},
      {"../x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(validLangs(td, c.in), c.want) << c.in;
}

}  // namespace
}  // namespace zimbrel::engine
