// The command lines against the real Tesseract and Poppler, with a tessdata
// folder of our own holding the language data and our text configuration.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <tuple>

#include "app/app.h"
#include "engine/engine.h"
#include "engine/test_util.h"
#include "platform/platform.h"

namespace zimbrel::engine {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::ScratchDir;

// The page count of pdfinfo's "Pages:" line, or -1.
int pagesOf(const std::string& info) {
  // The line feed ties the match to the start of a line. The 7 skips it and the six characters of
  // "Pages:"; atoi then passes over the padding blanks, so "\nPages:   12" gives 12.
  std::size_t at = info.find("\nPages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 7);
}

platform::RunResult run(const std::string& program, const Args& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::RunOptions opt;
  // Holds Tesseract's OpenMP to one thread.
  opt.extraEnv = {"OMP_THREAD_LIMIT=1"};
  return platform::runProcess(argv, opt, {});
}

// Detection and drawing the page are done once for the whole suite. The tests share the results
// and must not change them; each writes into a subfolder of its own.
class Tools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<ScratchDir>();
    tesseract = platform::findOnPath("tesseract");
    ASSERT_FALSE(tesseract.empty()) << "run scripts/setup.sh";
    {
      // This app serves only to learn where the system keeps its language data, and is gone with
      // its lock at the end of the block.
      App app(dir->file("data"), std::string(32, '0'));
      MutexLock lock(app.mu);
      detectLocked(app);
      system = app.setup.TessData;
    }
    tessData = dir->file("td");
    fs::create_directories(tessData);
    // Links spare copying the large files. The folder itself is ours, so the text configuration
    // can be written beside them without touching the system's. osd is needed for orientation
    // detection.
    for (const char* code : {"eng", "ara", "osd"}) {
      std::string f = std::string(code) + ".traineddata";
      fs::create_symlink(system + "/" + f, tessData + "/" + f);
    }
    Log log;
    writeTessExtras(tessData, log);
    image = dir->file("page.png");
    auto made = platform::runProcess(
        {"convert", "-background", "white", "-fill", "black", "-font", "DejaVu-Sans", "-pointsize", "40",
         "label:Searchable text 2026\nThe quick brown fox jumps\n"
         "over the lazy dog again\nand again, line after line\nso that orientation\n"
         "detection has enough letters",
         image},
        {}, {});
    ASSERT_EQ(made.exitCode, 0) << made.out;
  }
  // Destroys the folder object when the suite ends; as a static member it would otherwise last
  // until the program exits.
  static void TearDownTestSuite() { dir.reset(); }

  // Static because each test gets a new fixture object, while SetUpTestSuite runs without any.
  static inline std::unique_ptr<ScratchDir> dir;
  static inline std::string tesseract;
  static inline std::string system;
  static inline std::string tessData;
  static inline std::string image;
};

TEST_F(Tools, RecognitionWritesTheTextAndTheWordTableOnly) {
  for (auto [langs, rotate, dpi] : {std::tuple{"eng", false, 0}, std::tuple{"eng+ara", true, 300}}) {
    // The resolution keeps the two runs apart: 0 gives p00001 and 300 gives p00301, so the second
    // cannot pass on files left by the first.
    std::string work = workName(dir->file("ocr"), dpi + 1);
    fs::create_directories(dir->file("ocr"));
    auto r = run(tesseract, ocrArgs(image, work, langs, tessData, rotate, dpi));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(readBytes(work + ".txt").find("Searchable"), std::string::npos) << langs;
    std::string table = readBytes(work + ".tsv");
    EXPECT_EQ(table.rfind("level\tpage_num", 0), 0u) << langs;
    // The tab before the word shows that it begins a column of the table, not just that it occurs
    // somewhere.
    EXPECT_NE(table.find("\tSearchable"), std::string::npos) << langs;
    EXPECT_FALSE(fs::exists(work + ".pdf")) << langs;
  }
}

TEST_F(Tools, OrientationDetectionPrintsTheAngle) {
  auto r = run(tesseract, osdArgs(image, tessData));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The page was drawn upright, so no turn is expected.
  EXPECT_NE(r.out.find("Rotate: 0"), std::string::npos) << r.out;
}

TEST_F(Tools, PopplerCommandLines) {
  std::string base = dir->file("pop");
  fs::create_directories(base);
  std::string src = workName(base, 1);
  // A one-page PDF of the page, as Tesseract's own PDF output writes it
  // (with the system's language folder, which has what that output needs).
  ASSERT_EQ(run(tesseract, {image, src, "-l", "eng", "--tessdata-dir", system, "pdf"}).exitCode, 0);
  // Tesseract adds the extension to the name it is given, so `src` goes without it into that call
  // and with it into those that follow.
  src += ".pdf";

  auto info = run("pdfinfo", pdfinfoArgs(src));
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_EQ(pagesOf(info.out), 1) << info.out;

  std::string rendered = workName(base, 3);
  EXPECT_EQ(run("pdftoppm", pdftoppmArgs(1, 72, src, rendered)).exitCode, 0);
  // These three bytes open a JPEG file. The name is checked too: pdftoppm normally adds the page
  // number, and with it the file would not be found here.
  EXPECT_EQ(readBytes(rendered + ".jpg").rfind("\xFF\xD8\xFF", 0), 0u) << "a JPEG without page suffix";
}

TEST(CommandLines, WorkNameAndTheConditionalOcrArguments) {
  // The number is padded to five digits but never cut, so 123456 keeps all six.
  EXPECT_EQ(workName("/w", 7), "/w/p00007");
  EXPECT_EQ(workName("/w", 123456), "/w/p123456");
  EXPECT_EQ(ocrArgs("i.jpg", "/w/p00001", "fra+ara", "/td", true, 300),
            (Args{"i.jpg", "/w/p00001", "-l", "fra+ara", "--tessdata-dir", "/td", "--psm", "1", "--dpi", "300", "-c",
                  "tessedit_create_tsv=1", "txt"}));
  // Without rotation the page mode is 3 instead of 1, and a resolution of 0 leaves "--dpi" out
  // altogether instead of passing a zero.
  EXPECT_EQ(ocrArgs("i.png", "/w/p00001", "fra+eng", "/td", false, 0),
            (Args{"i.png", "/w/p00001", "-l", "fra+eng", "--tessdata-dir", "/td", "--psm", "3", "-c",
                  "tessedit_create_tsv=1", "txt"}));
}

TEST(CommandLines, PdftotextReadsTheCropAreaInPointsWithItsLayout) {
  // The four numbers are left, top, width and height. At 72 dots per inch one pixel is one point,
  // so they need no conversion. Page 12 is both first and last, and the final "-" sends the text
  // to standard output.
  EXPECT_EQ(pdftotextAreaArgs(12, {400, 0, 392, 612}, "/d/in.pdf"),
            (Args{"-f", "12", "-l", "12", "-r", "72", "-x", "400", "-y", "0", "-W", "392", "-H", "612", "-layout",
                  "-enc", "UTF-8", "/d/in.pdf", "-"}));
  EXPECT_EQ(pdfinfoPagesArgs(1, 100000, "/d/in.pdf"), (Args{"-f", "1", "-l", "100000", "-box", "/d/in.pdf"}));
}

}  // namespace
}  // namespace zimbrel::engine
