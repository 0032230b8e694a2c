// The text layer read from Tesseract's word table.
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

TEST(MeanConfidence, OfTheWordsAsTheyStand) {
  const std::string head =
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
      "1\t1\t0\t0\t0\t0\t0\t0\t1600\t800\t-1\t\n"
      "4\t1\t1\t1\t1\t0\t100\t50\t900\t60\t-1\t\n";
  struct Case {
    const char* name;
    std::string rows;
    double mean;
  } cases[] = {
      {"two words", "5\t1\t1\t1\t1\t1\t100\t50\t200\t40\t90\tBonjour\n5\t1\t1\t1\t1\t2\t400\t50\t100\t40\t60\tle\n",
       75},
      {"blank words and bad numbers left out",
       "5\t1\t1\t1\t1\t1\t100\t50\t200\t40\t90\tBonjour\n5\t1\t1\t1\t1\t2\t400\t50\t100\t40\t10\t \n"
       "5\t1\t1\t1\t1\t3\t600\t50\t100\t40\t-1\tx\n5\t1\t1\t1\t1\t4\t700\t50\t100\t40\tnan?\ty\n",
       90},
      // Read down a page lying on its side: taller than wide.
      {"a word standing up",
       "5\t1\t1\t1\t1\t1\t100\t50\t30\t200\t96\tCette\n5\t1\t1\t1\t1\t2\t100\t300\t30\t20\t96\ta\n", 48},
      {"no word", "", 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(meanConfidence(head + c.rows), c.mean) << c.name;
  EXPECT_DOUBLE_EQ(meanConfidence(""), 0);
}

}  // namespace
}  // namespace zimbrel::pipeline
