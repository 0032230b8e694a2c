// The mail pages of the digit review's benchmark: the held-out half must
// never move once rules are tuned on the other, and a page must come out the
// same on every run with its truth on the ink.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "mail_pages.h"

namespace zimbrel::glyphs {
namespace {

uint64_t fnv(const std::string& s, uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

TEST(MailPages, SplitIsByDocumentWithOneTypefaceHeldOutAndHalvesBalanced) {
  const std::vector<MailDocSpec> docs = mailDocSpecs();
  ASSERT_EQ(docs.size(), 168u);
  std::set<std::string> names;
  std::map<std::string, std::map<Half, int>> perTypeface;
  std::map<MailKind, std::map<Half, int>> perKind;
  std::map<Half, int> perHalf;
  for (const MailDocSpec& d : docs) {
    EXPECT_TRUE(names.insert(d.name).second) << d.name;
    ++perTypeface[d.typeface][d.half];
    ++perKind[d.kind][d.half];
    ++perHalf[d.half];
    EXPECT_LT(std::abs(d.damage.skewDegrees), 1.0) << d.name;
    EXPECT_GE(d.points, 9);
    EXPECT_LE(d.points, 14);
    EXPECT_TRUE(d.dpi == 200 || d.dpi == 300) << d.name;
  }
  EXPECT_EQ(perHalf[Half::tuning], perHalf[Half::heldOut]);
  EXPECT_EQ(perTypeface[std::string(kHeldOutTypeface)][Half::tuning], 0);
  EXPECT_GT(perTypeface[std::string(kHeldOutTypeface)][Half::heldOut], 0);
  for (const Typeface& t : mailTypefaces()) {
    if (t.name == kHeldOutTypeface) continue;
    EXPECT_GT(perTypeface[t.name][Half::tuning], 0) << t.name;
    EXPECT_GT(perTypeface[t.name][Half::heldOut], 0) << t.name;
  }
  for (const auto& [kind, halves] : perKind) {
    EXPECT_GT(halves.at(Half::tuning), 0) << static_cast<int>(kind);
    EXPECT_GT(halves.at(Half::heldOut), 0) << static_cast<int>(kind);
  }
}

// The held-out half is fixed once: rules tuned on the other half are judged
// on these documents. A change here makes earlier held-out figures void.
TEST(MailPages, HeldOutHalfIsPinned) {
  uint64_t h = fnv("");
  for (const MailDocSpec& d : mailDocSpecs()) h = fnv(d.name + " " + halfName(d.half) + "\n", h);
  EXPECT_EQ(h, 0x75a92921f51ada1dull) << std::hex << h;
}

TEST(MailPages, PhotographedDocumentIsDeterministicWithNumbersOnTheInk) {
  std::string missing;
  if (!mailFacesInstalled(missing)) GTEST_SKIP() << "missing fonts: " << missing;
  MailDocSpec spec;
  for (const MailDocSpec& d : mailDocSpecs()) {
    if (d.kind == MailKind::certificate && d.dpi == 200 && d.damage.photo && d.damage.keystoneX != 0) {
      spec = d;
      break;
    }
  }
  ASSERT_FALSE(spec.name.empty());
  Result<std::vector<MailPage>> first = drawMailDocument(spec);
  Result<std::vector<MailPage>> second = drawMailDocument(spec);
  ASSERT_TRUE(first.ok()) << first.error().describe();
  ASSERT_TRUE(second.ok()) << second.error().describe();
  ASSERT_EQ(first.value().size(), second.value().size());
  ASSERT_FALSE(first.value().empty());
  const MailPage& page = first.value().front();
  EXPECT_EQ(page.image.pixels, second.value().front().image.pixels);
  EXPECT_EQ(page.image.width, 1654);  // A4 at 200 dpi
  std::set<NumberKind> kinds;
  int numbers = 0;
  ASSERT_EQ(page.words.size(), second.value().front().words.size());
  for (std::size_t k = 0; k < page.words.size(); ++k) {
    const MailWord& w = page.words[k];
    EXPECT_EQ(w.text, second.value().front().words[k].text);
    if (w.kind == NumberKind::none) continue;
    ++numbers;
    kinds.insert(w.kind);
    // The warped box still holds the word's ink: dark pixels inside, and
    // its middle row is not blank.
    int dark = 0;
    for (int y = w.box.y0; y < w.box.y1; ++y) {
      for (int x = w.box.x0; x < w.box.x1; ++x) dark += page.image.at(x, y) < 110;
    }
    EXPECT_GT(dark, 10) << w.text;
    int rowDark = 0;
    const int mid = (w.box.y0 + w.box.y1) / 2;
    for (int x = w.box.x0; x < w.box.x1; ++x) rowDark += page.image.at(x, mid) < 150;
    EXPECT_GT(rowDark, 0) << w.text;
  }
  EXPECT_GE(numbers, 15);
  EXPECT_TRUE(kinds.count(NumberKind::date) && kinds.count(NumberKind::year) &&
              kinds.count(NumberKind::identityNumber) && kinds.count(NumberKind::yearBesideFrench));
}

}  // namespace
}  // namespace zimbrel::glyphs
