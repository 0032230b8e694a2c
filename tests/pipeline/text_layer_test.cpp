// The text layer read from Tesseract's word table, and the resolution rule
// for page images.
#include "pipeline/text_layer.h"

#include <gtest/gtest.h>

#include "fake_tools.h"

namespace zimbrel::pipeline {
namespace {

using namespace testing;

TEST(LayerFromTable, LinesWordsAndBoxesWithTheReviewedReadings) {
  const std::string table =
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
      "1\t1\t0\t0\t0\t0\t0\t0\t1600\t800\t-1\t\n"
      "4\t1\t1\t1\t1\t0\t100\t50\t900\t60\t-1\t\n"
      "5\t1\t1\t1\t1\t1\t900\t52\t100\t50\t91\tالمبلغ\n"
      "5\t1\t1\t1\t1\t2\t700\t55\t150\t40\t60\t١٧١\n"
      "5\t1\t1\t1\t1\t3\t500\t55\t150\t40\t95\t \n"     // a blank word: nothing to place
      "5\t1\t1\t1\t1\t4\tx\t55\t150\t40\t95\tbroken\n"  // a box that does not read
      "4\t1\t1\t1\t2\t0\t100\t150\t900\t60\t-1\t\n"
      "5\t1\t1\t1\t2\t1\t100\t150\t200\t60\t93\t128\n"
      "5\t1\t1\t1\t2\t2\t400\t150\t200\t60\t93\t(١٧٩):\n";
  pdf::TextLayer layer = layerFromTable(table, {{"١٧١", "٢٨", 1}, {"128", "١٢٣", -1}, {"١٧٩", "٤٧٩", 5}});
  EXPECT_EQ(layer.width, 1600);
  EXPECT_EQ(layer.height, 800);
  ASSERT_EQ(layer.lines.size(), 2u);
  EXPECT_DOUBLE_EQ(layer.lines[0].box.y1, 110);
  ASSERT_EQ(layer.lines[0].words.size(), 2u);
  EXPECT_EQ(layer.lines[0].words[0].text, "المبلغ");
  EXPECT_DOUBLE_EQ(layer.lines[0].words[0].box.x1, 1000);
  EXPECT_EQ(layer.lines[0].words[1].text, "٢٨");  // word row 1: the review's reading
  ASSERT_EQ(layer.lines[1].words.size(), 2u);
  EXPECT_EQ(layer.lines[1].words[0].text, "128");     // a change without a row changes nothing
  EXPECT_EQ(layer.lines[1].words[1].text, "(٤٧٩):");  // the number replaced, its punctuation kept
  EXPECT_TRUE(layerFromTable("", {}).lines.empty());
}

TEST(ImageDpi, OwnResolutionOnlyWhenUsable) {
  const std::pair<int, int> cases[] = {{0, 200}, {49, 200}, {50, 50}, {72, 72}, {2400, 2400}, {2401, 200}, {-3, 200}};
  for (auto [res, want] : cases) EXPECT_EQ(imageDpi(res, 200), want) << res;
}

TEST(PageImage, TakesTheImagesResolutionOrTheJobs) {
  PipelineFixture f;
  struct Case {
    int res;
    double want;
  } cases[] = {{0, 300}, {150, 150}, {3000, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.res);
    PIX* pix = pixCreate(16, 8, 32);
    pixSetAllArbitrary(pix, 0x20406000);
    pixSetResolution(pix, c.res, c.res);
    const std::string path = f.root + "/page" + std::to_string(c.res) + ".png";
    ASSERT_EQ(pixWrite(path.c_str(), pix, IFF_PNG), 0);
    pixDestroy(&pix);
    Result<pdf::PageImage> img = pageImage(path, 300);
    ASSERT_TRUE(img.ok()) << img.error().describe();
    EXPECT_EQ(img.value().dpiX, c.want);
    EXPECT_EQ(img.value().dpiY, c.want);
    EXPECT_FALSE(img.value().jpeg);
    EXPECT_EQ(img.value().components, 3);
    EXPECT_EQ(img.value().bytes.substr(0, 3), std::string("\x20\x40\x60", 3));
  }
  const std::string jpeg = f.root + "/page.jpg";
  writeBytes(jpeg, tinyImage(IFF_JFIF_JPEG));
  Result<pdf::PageImage> img = pageImage(jpeg, 300);
  ASSERT_TRUE(img.ok());
  EXPECT_TRUE(img.value().jpeg);
  EXPECT_TRUE(img.value().bytes.empty());  // the file itself goes into the PDF
  EXPECT_EQ(img.value().components, 1);
}

}  // namespace
}  // namespace zimbrel::pipeline
