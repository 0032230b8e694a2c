// A page's own words read from pdftotext's -bbox output, and the recognised
// words on them left out of the layer.
#include "pipeline/own_words.h"

#include <gtest/gtest.h>

namespace zimbrel::pipeline {
namespace {

const char* kBoxes =
    "<!DOCTYPE html>\n<html><head><title></title></head><body>\n<doc>\n"
    "  <page width=\"200.000000\" height=\"100.000000\">\n"
    "    <word xMin=\"10.000000\" yMin=\"80.000000\" xMax=\"50.000000\" yMax=\"90.000000\">Recu</word>\n"
    "    <word xMin=\"60.000000\" yMin=\"80.000000\" xMax=\"x\" yMax=\"90.000000\">broken</word>\n"
    "  </page>\n"
    "  <page width=\"50.000000\" height=\"50.000000\">\n"
    "    <word xMin=\"0\" yMin=\"0\" xMax=\"50\" yMax=\"50\">next</word>\n"
    "  </page>\n</doc>\n</body>\n</html>\n";

TEST(OwnWords, TheFirstPagesWordsAndTheirCover) {
  std::optional<OwnWords> own = parseOwnWords(kBoxes);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->width, 200);
  EXPECT_EQ(own->height, 100);
  ASSERT_EQ(own->boxes.size(), 1u);  // the word whose box does not read is left out
  EXPECT_EQ(own->boxes[0].x1, 50);
  EXPECT_DOUBLE_EQ(wordCover(*own), 400.0 / 20000);
  EXPECT_FALSE(parseOwnWords("Syntax Error: no page\n"));
  EXPECT_FALSE(parseOwnWords("<page width=\"0\" height=\"10\"></page>"));
}

// A layer read on an image of 400 x 200 pixels (the page at two pixels a
// point), with a word on the stamp and one beside it, then the same image
// read upside down.
TEST(OwnWords, RecognisedWordsOnThemAreLeftOut) {
  std::optional<OwnWords> own = parseOwnWords(kBoxes);
  ASSERT_TRUE(own);
  struct Case {
    int turn;
    pdf::Box onStamp, beside;
  } cases[] = {
      {0, {24, 162, 96, 178}, {200, 20, 260, 40}},
      {180, {400 - 96, 200 - 178, 400 - 24, 200 - 162}, {140, 160, 200, 180}},
  };
  for (const Case& c : cases) {
    pdf::TextLayer layer;
    layer.width = 400;
    layer.height = 200;
    layer.lines.push_back({{0, 0, 400, 200}, {{"Recu", c.onStamp}, {"Madame", c.beside}}});
    leaveOutOwnWords(layer, *own, c.turn);
    ASSERT_EQ(layer.lines[0].words.size(), 1u) << c.turn;
    EXPECT_EQ(layer.lines[0].words[0].text, "Madame") << c.turn;
  }
}

}  // namespace
}  // namespace zimbrel::pipeline
