// The review pass on the OCR engine's own text and word table: an Arabic page
// with numbers is drawn, recognised by Tesseract, and reviewed.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include "arabic_digits/arabic_digits.h"
#include "common/invoice_page.h"
#include "common/scratch.h"
#include "fixtures.h"

namespace zimbrel::arabic_digits {
namespace {

namespace fs = std::filesystem;
using testing::arabicIndic;
using zimbrel::testing::readBytes;
using zimbrel::testing::ScratchDir;

// Single quotes keep blanks and other special characters in the path from being interpreted by the
// shell that std::system starts.
std::string quoted(const fs::path& p) {
  std::string q = "'";
  q.append(p.string()).append("'");
  return q;
}

// A failed command, including a missing program, counts as no Arabic. Both output streams go to
// the file, so the list is found whichever one it is printed on, and the line feeds around "ara"
// make it match a whole line rather than part of a longer name.
bool tesseractWithArabic() {
  ScratchDir dir;
  const fs::path out = fs::path(dir.path()) / "langs.txt";
  std::string cmd = "tesseract --list-langs > ";
  cmd.append(quoted(out)).append(" 2>&1");
  if (std::system(cmd.c_str()) != 0) return false;
  return readBytes(out).find("\nara\n") != std::string::npos;
}

// Keeps the order in which invoiceLines gives the words; the forward search in the test below
// depends on it.
std::vector<std::string> numbersOnPage() {
  std::vector<std::string> numbers;
  for (const auto& line : zimbrel::testing::invoiceLines()) {
    for (const std::string& w : line) {
      if (numberLike(w)) numbers.push_back(w);
    }
  }
  return numbers;
}

GreyImage drawPage() { return zimbrel::testing::drawInvoicePage(testing::face("NotoNaskhArabic", "Regular")); }

// Blanks and line feeds of any length separate words alike, so a comparison of two results says
// nothing about layout; the test counts line feeds separately.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

class TesseractReview : public ::testing::TestWithParam<const char*> {
 protected:
  // GTEST_SKIP leaves SetUp at once and the test body is not run. With the fonts missing, the
  // engine is not even started.
  void SetUp() override {
    if (!testing::fontsInstalled()) GTEST_SKIP() << "fonts-noto-core is not installed";
    if (!tesseractWithArabic()) GTEST_SKIP() << "tesseract with Arabic data is not installed";
  }
};

TEST_P(TesseractReview, ReplacesMisreadNumbersAndLeavesEveryOtherWord) {
  const std::string format = GetParam();
  ScratchDir dir;
  const fs::path image = fs::path(dir.path()) / ("page." + format);
  const GreyImage drawn = drawPage();
  ASSERT_TRUE(
      (format == "png" ? glyphs::writePng(drawn, image.string()) : glyphs::writeJpeg(drawn, image.string(), 85)).ok());
  const fs::path base = fs::path(dir.path()) / "page";
  std::string cmd = "tesseract ";
  cmd.append(quoted(image)).append(" ").append(quoted(base));
  // The engine appends the extensions to the base path itself: "page" becomes page.txt and
  // page.tsv. Both come from one run, so the text and the word table describe the same
  // recognition.
  cmd.append(" -l ara -c tessedit_create_tsv=1 txt > ")
      .append(quoted(fs::path(dir.path()) / "log.txt"))
      .append(" 2>&1");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << readBytes(fs::path(dir.path()) / "log.txt");
  const std::string text = readBytes(fs::path(dir.path()) / "page.txt");
  const std::string table = readBytes(fs::path(dir.path()) / "page.tsv");
  ASSERT_FALSE(text.empty());
  ASSERT_FALSE(table.empty());

  // The page image decoded from the very file the engine read.
  std::unique_ptr<Pix, void (*)(Pix*)> pix(pixRead(image.string().c_str()), [](Pix* p) { pixDestroy(&p); });
  ASSERT_TRUE(pix);
  Result<GreyImage> grey = greyFromPix(pix.get());
  ASSERT_TRUE(grey.ok());

  ReviewResult r = rewriteArabicDigits(text, table, &grey.value());
  // With no changes the loops below would have nothing to check and the test would pass without
  // proving anything.
  ASSERT_FALSE(r.changes.empty()) << "the engine read every number right:\n" << text;

  // The readings are numbers of the page, in reading order, put where the
  // engine wrote its own words: word for word, the texts differ only there.
  const std::vector<std::string> numbers = numbersOnPage();
  auto next = numbers.begin();
  // Each search starts just past the previous match, so a reading that is out of order fails.
  // Numbers without a change are passed over: with page numbers A, B, C and changes A, C, the
  // search stops at A, skips B and stops at C.
  for (const ReviewChange& c : r.changes) {
    next = std::find(next, numbers.end(), c.New);
    ASSERT_NE(next, numbers.end()) << c.Old << " -> " << c.New << " is not the next number on the page";
    ++next;
  }
  // Format characters are dropped from both sides, so a direction mark beside a number is not
  // taken for a changed word. Equal word counts then let the same index stand for the same word.
  const std::vector<std::string> before = words(plainNumbers(text));
  const std::vector<std::string> after = words(plainNumbers(r.text));
  ASSERT_EQ(before.size(), after.size()) << r.text;
  // k is the next change not yet seen in the text. It moves only when a pair of words differs, so
  // changes must be listed in text order, and the final check on k proves that none was reported
  // without showing up in the text.
  std::size_t k = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    ASSERT_LT(k, r.changes.size()) << "unexpected difference at " << before[i];
    EXPECT_EQ(before[i], r.changes[k].Old);
    EXPECT_EQ(after[i], r.changes[k].New);
    ++k;
  }
  EXPECT_EQ(k, r.changes.size());
  // Line ends and the text around the words are untouched.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(r.text.begin(), r.text.end(), '\n'));
}

// Runs the whole test once on a lossless image and once on a lossy one; the value serves as both
// file extension and choice of writer.
INSTANTIATE_TEST_SUITE_P(PageFiles, TesseractReview, ::testing::Values("png", "jpg"));

}  // namespace
}  // namespace zimbrel::arabic_digits
