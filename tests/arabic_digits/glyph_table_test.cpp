/*
 * Checks the embedded reference tables of glyph bitmaps and the parser that reads them. Order,
 * counts and value ranges are tested first, then a few entries against fixed bitmaps, and last the
 * whole tables against ones made anew from the fonts. The symbol and family lists below fix the
 * order: an entry's index gives its family by division by 144 and its symbol by the remainder of
 * 24. Comparisons with the fonts are skipped where these are not installed, and the other checks
 * still run.
 */
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/glyph_cells.h"
#include "fixtures.h"

namespace zimbrel::arabic_digits {
namespace {

// The order is that of the table, repeated in each block of 24. The ten Arabic-Indic digits must
// stay in front, since the soft table's test takes digit d from kSymbols[d].
const char* const kSymbols[] = {"٠", "١", "٢", "٣", "٤", "٥", "٦", "٧", "٨", "٩", "0", "1",
                                "2", "3", "4", "5", "6", "7", "8", "9", ".", ",", "٫", "٬"};
const char* const kFamilyNames[] = {"NotoKufiArabic", "NotoNaskhArabic", "NotoSansArabic",
                                    "Amiri",          "Scheherazade",    "DejaVuSans"};

// XOR leaves a bit set where two cells differ, and popcount adds them up: rows 101 and 110 in
// binary give 011, so 2. Rows beyond the shorter list are not counted.
int differingCells(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int d = 0;
  for (std::size_t l = 0; l < a.size() && l < b.size(); ++l) d += std::popcount(a[l] ^ b[l]);
  return d;
}

// Swaps left and right by moving bit k to bit 19 - k, so 496 (bits 4 to 8) becomes 63488 (bits 11
// to 15). The rows come in by value, which leaves the shared table unchanged.
std::vector<uint32_t> mirrored(std::vector<uint32_t> rows) {
  for (uint32_t& r : rows) {
    uint32_t m = 0;
    for (int k = 0; k < 20; ++k) {
      if (r & (1u << k)) m |= 1u << (19 - k);
    }
    r = m;
  }
  return rows;
}

TEST(GlyphTable, HoldsThirtySixReferencesPerSymbolInTableOrder) {
  const std::vector<GlyphRef>& refs = glyphRefs();
  // 6 families x 6 looks x 24 symbols. Entry 305, for example, is family 305 / 144 = 2,
  // NotoSansArabic, and symbol 305 % 24 = 17, the Latin 7.
  ASSERT_EQ(refs.size(), 864u);
  std::map<std::string, int> perSymbol;
  std::map<std::string, int> perFamily;
  for (std::size_t n = 0; n < refs.size(); ++n) {
    const GlyphRef& r = refs[n];
    EXPECT_EQ(r.Family, kFamilyNames[n / 144]) << n;
    EXPECT_EQ(r.Symbol, kSymbols[n % 24]) << n;
    // The first 432 entries are the three Noto families, 3 x 144; the later ones get a slightly
    // higher upper limit.
    EXPECT_GT(r.Ratio, 0.1) << n;
    // Amiri's thousands separator is the widest sign, at 1.2.
    EXPECT_LT(r.Ratio, n < 432 ? 1.2 : 1.25) << n;
    ASSERT_EQ(r.Rows.size(), 20u) << n;
    // A row is 20 cells in the low 20 bits, so a higher bit would be a cell outside the grid.
    for (uint32_t row : r.Rows) EXPECT_EQ(row >> 20, 0u) << n;
    ++perSymbol[r.Symbol];
    ++perFamily[r.Family];
  }
  EXPECT_EQ(perSymbol.size(), 24u);
  for (const auto& [symbol, count] : perSymbol) EXPECT_EQ(count, 36) << symbol;
  EXPECT_EQ(perFamily.size(), 6u);
  for (const auto& [family, count] : perFamily) EXPECT_EQ(count, 144) << family;
}

TEST(GlyphTable, KufiZeroAndOneOfTheHeavySmallBlockAreSolid) {
  const std::vector<GlyphRef>& refs = glyphRefs();
  ASSERT_GE(refs.size(), 2u);
  // Exact comparison works because the ratios are stored as decimals that read back to the same
  // double.
  EXPECT_EQ(refs[0].Ratio, 7.0 / 9.0);
  EXPECT_EQ(refs[1].Ratio, 3.0 / 13.0);
  // 1048575 is 2^20 - 1, a row with its 20 cells all set.
  for (int n : {0, 1}) EXPECT_EQ(refs[n].Rows, std::vector<uint32_t>(20, 1048575u)) << n;
}

TEST(GlyphTable, SevensMatchTheKnownBitmapsUnmirrored) {
  const std::vector<GlyphRef>& refs = glyphRefs();
  ASSERT_EQ(refs.size(), 864u);
  // Bit 0 is the left column: the full first rows are the bar, and 496 at the end puts the foot of
  // the stem left of the middle. Mirrored rows would fail by a wide margin.
  const std::vector<uint32_t> latinSeven = {1048575, 1048575, 1048575, 524287, 253952, 258048, 260096,
                                            129024,  64512,   32256,   32256,  32512,  16128,  8064,
                                            4032,    4032,    4064,    2032,   1008,   496};
  const std::vector<uint32_t> arabicSeven = {229404, 1015839, 1032255, 507966, 508030, 254076, 254076,
                                             127224, 127224,  63984,   63984,  31728,  32752,  32736,
                                             32736,  16320,   16320,   16320,  8128,   3968};
  const GlyphRef& latin = refs[305];
  EXPECT_EQ(latin.Symbol, "7");
  EXPECT_EQ(latin.Family, "NotoSansArabic");
  EXPECT_EQ(latin.Ratio, 5.0 / 7.0);
  EXPECT_LE(differingCells(latin.Rows, latinSeven), 8);
  EXPECT_GT(differingCells(mirrored(latin.Rows), latinSeven), 100);

  const GlyphRef& arabic = refs[295];
  EXPECT_EQ(arabic.Symbol, "٧");
  EXPECT_EQ(arabic.Ratio, 11.0 / 13.0);
  EXPECT_LE(differingCells(arabic.Rows, arabicSeven), 40);
  // This shape is nearly the same when mirrored: its first row, 229404, has bits 2 to 4 and 15 to
  // 17. Turning it upside down is what tells a wrong orientation apart.
  std::vector<uint32_t> upsideDown(arabic.Rows.rbegin(), arabic.Rows.rend());
  EXPECT_GT(differingCells(upsideDown, arabicSeven), 120);
}

TEST(GlyphTable, JsonIsOneCompactLineWithKeysInOrderAndShortestRatios) {
  std::string_view doc = embeddedGlyphTable();
  ASSERT_FALSE(doc.empty());
  EXPECT_EQ(doc.back(), '\n');
  EXPECT_EQ(doc.find('\n'), doc.size() - 1);
  EXPECT_EQ(doc.find(' '), std::string_view::npos);
  EXPECT_TRUE(
      doc.starts_with("[{\"symbol\":\"٠\",\"family\":\"NotoKufiArabic\",\"ratio\":0.7777777777777778,"
                      "\"rows\":[1048575,"));
  // Every ratio is written as the shortest decimal that reads back the same.
  int ratios = 0;
  // The key with its quotes and colon is 8 characters long, and the number after it runs to the
  // next comma.
  for (std::size_t at = doc.find("\"ratio\":"); at != std::string_view::npos; at = doc.find("\"ratio\":", at + 1)) {
    std::string_view rest = doc.substr(at + 8);
    std::string_view token = rest.substr(0, rest.find(','));
    double value = 0;
    std::from_chars(token.data(), token.data() + token.size(), value);
    char shortest[32];
    // Without a precision, to_chars writes the shortest text that reads back to the same double,
    // such as 0.7777777777777778 for 7 / 9.
    auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
    EXPECT_EQ(token, std::string_view(shortest, end - shortest));
    ++ratios;
  }
  EXPECT_EQ(ratios, 864);
}

TEST(GlyphTable, RegeneratingFromTheFontsGivesTheSameBytes) {
  if (!glyphs::allFacesInstalled(glyphs::kNotoDir)) {
    GTEST_SKIP() << "fonts-noto-core, fonts-hosny-amiri, fonts-sil-scheherazade or fonts-dejavu-core is missing";
  }
  auto refs = glyphs::makeGlyphRefs(glyphs::kNotoDir);
  ASSERT_TRUE(refs.ok()) << refs.error().describe();
  const std::string made = glyphs::glyphTableJson(refs.value());
  // Comparing inside EXPECT_TRUE keeps a failure from printing both tables in full.
  EXPECT_TRUE(made == embeddedGlyphTable()) << "the embedded table is stale: run make_glyph_table";
  // The embedded copy and the file in the source tree can go stale separately, so both are
  // compared. A file that cannot be opened leaves bytes empty and fails too.
  std::ifstream committed(ZIMBREL_SOURCE_DIR "/src/arabic_digits/glyphs/glyph_refs.json", std::ios::binary);
  std::stringstream bytes;
  bytes << committed.rdbuf();
  EXPECT_TRUE(made == bytes.str()) << "src/arabic_digits/glyphs/glyph_refs.json differs from the fonts";
}

TEST(SoftGlyphTable, HoldsEveryDigitOfEveryFamilyAndRegeneratesFromTheFonts) {
  const std::vector<GlyphRef>& soft = softGlyphRefs();
  std::map<std::string, std::map<std::string, int>> perFamily;  // family, symbol: references
  for (const GlyphRef& r : soft) {
    ASSERT_EQ(r.Rows.size(), 20u);
    for (uint32_t row : r.Rows) EXPECT_EQ(row >> 20, 0u);
    EXPECT_GT(r.Ratio, 0);
    EXPECT_TRUE(r.Family.starts_with(glyphs::kSoftPrefix)) << r.Family;
    ++perFamily[r.Family][r.Symbol];
  }
  ASSERT_EQ(perFamily.size(), 6u);
  for (const char* family : kFamilyNames) {
    // For a missing family the brackets insert an empty map, so its digits count as 0 and fail
    // below.
    const auto& symbols = perFamily[std::string(glyphs::kSoftPrefix) + family];
    // Every Arabic-Indic digit of every family, in several looks.
    for (int d = 0; d < 10; ++d) EXPECT_GE(symbols.count(kSymbols[d]) ? symbols.at(kSymbols[d]) : 0, 2) << family << d;
  }
  // The skip comes after the structural checks, so those run without the fonts as well.
  if (!glyphs::allFacesInstalled(glyphs::kNotoDir)) {
    GTEST_SKIP() << "fonts-noto-core, fonts-hosny-amiri, fonts-sil-scheherazade or fonts-dejavu-core is missing";
  }
  auto made = glyphs::makeSoftGlyphRefs(glyphs::kNotoDir);
  ASSERT_TRUE(made.ok()) << made.error().describe();
  EXPECT_TRUE(glyphs::glyphTableJson(made.value()) == embeddedSoftTable())
      << "the embedded soft table is stale: run ninja glyph_table";
}

TEST(ParseGlyphTable, DamagedDocumentsGiveWhatCanBeUsed) {
  EXPECT_TRUE(parseGlyphTable("").empty());
  EXPECT_TRUE(parseGlyphTable("not json").empty());
  EXPECT_TRUE(parseGlyphTable("{\"symbol\":\"١\"}").empty());
  // The closing brace and bracket are cut off: a document that breaks off yields nothing, not even
  // the entry that was nearly complete.
  EXPECT_TRUE(parseGlyphTable("[{\"symbol\":\"١\",\"family\":\"F\",\"ratio\":0.5,\"rows\":[1,2]").empty());
  // In a well-formed array a bad entry costs only itself: a ratio given as text, a negative row, a
  // row of 2^32, which is one too large for 32 bits, and a bare number are dropped. The fifth
  // entry stays, as key order, an extra key and an empty row list do no harm.
  auto refs = parseGlyphTable(
      "[{\"symbol\":\"١\",\"family\":\"F\",\"ratio\":0.5,\"rows\":[1,2,3]},"
      "{\"symbol\":\"٢\",\"family\":\"F\",\"ratio\":\"0.5\",\"rows\":[1]},"
      "{\"symbol\":\"٣\",\"family\":\"F\",\"ratio\":0.5,\"rows\":[-1]},"
      "{\"symbol\":\"٤\",\"family\":\"F\",\"ratio\":0.5,\"rows\":[4294967296]},"
      "{\"ratio\":1,\"rows\":[],\"family\":\"G\",\"symbol\":\"٥\",\"extra\":true},"
      "7]");
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].Symbol, "١");
  EXPECT_EQ(refs[0].Rows, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(refs[1].Symbol, "٥");
  EXPECT_EQ(refs[1].Family, "G");
  EXPECT_EQ(refs[1].Ratio, 1.0);
}

}  // namespace
}  // namespace zimbrel::arabic_digits
