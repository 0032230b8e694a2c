// docxPackage: the document body, the archive layout, a real consumer's view
// and well-formed XML for any input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "docx/docx.h"
#include "docx_test_util.h"

namespace zimbrel {
namespace {

using testing::ScratchDir;
using testing::writeDocx;

// The archive test compares both zip listings with this by index, so the order matters as much as
// the names. The other tests build their expected script output from it.
const std::vector<std::string> kEntryOrder = {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                              "word/document.xml", "word/styles.xml"};

// Prefers the system's interpreter by its full path, and leaves the choice to the search path only
// when that file is not there.
std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

std::string script(const std::string& name) { return std::string(ZIMBREL_TEST_DIR) + "/" + name; }

// What lies between <w:body> and <w:sectPr> in word/document.xml.
std::string bodyOf(const std::string& docx) {
  std::string doc = testing::zipEntry(docx, "word/document.xml");
  std::size_t start = doc.find("<w:body>");
  std::size_t end = doc.find("<w:sectPr>");
  // With a marker missing, the whole document comes back behind "no body: ", so the comparison in
  // the test fails and shows what was written instead of substr throwing on a bad position.
  if (start == std::string::npos || end == std::string::npos) return "no body: " + doc;
  // Steps over the 8 characters of "<w:body>" itself.
  start += 8;
  return doc.substr(start, end - start);
}

// `text` goes in as it stands, so a case with markup characters must pass it already escaped, as
// "a&lt;b&gt;" for the page text "a<b>".
std::string ltr(const std::string& text) {
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}
// Right to left is marked twice, on the paragraph (w:bidi) and on its run (w:rtl); the expected
// body needs both.
std::string rtl(const std::string& text) {
  return "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr>"
         "<w:t xml:space=\"preserve\">" +
         text + "</w:t></w:r></w:p>";
}
// The break is a paragraph of its own between two pages, not part of either, so an empty middle
// page shows as two breaks in a row.
const std::string kBreak = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";

const std::string kArabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";  // marhaban
// U+00AD in UTF-8.
const std::string kSoftHyphen = "\xC2\xAD";
// Must stay longer than what writeDocx counts as a short line: a short line becomes a paragraph of
// its own, and the cases that expect a line break inside one paragraph would fail.
const std::string kLong = "Une ligne assez longue pour ne pas compter comme courte";

struct BodyCase {
  const char* name;
  std::vector<std::string> pages;
  std::string want;
};

TEST(WriteDocx, BuildsParagraphsAndPageBreaks) {
  // Some cases work as pairs. A form feed alone on a line ends the paragraph, while inside a line
  // it just vanishes. In the first-strong-character case three Latin letters outweigh ten Arabic
  // ones because they come first; in the split case a line that opens in Arabic is right to left
  // although its French part is longer.
  const std::vector<BodyCase> cases = {
      {"no pages", {}, ""},
      {"one empty page", {""}, ""},
      {"middle page empty", {"un", "", "trois"}, ltr("un") + kBreak + kBreak + ltr("trois")},
      {"two empty pages still break", {"", ""}, kBreak},
      {"blank lines make one break of paragraph", {"a\n\n\nb"}, ltr("a") + ltr("b")},
      {"short CRLF lines are a paragraph each", {"ligne un\r\nligne deux\r\n"}, ltr("ligne un") + ltr("ligne deux")},
      {"long lines stay lines of one paragraph", {kLong + "\n" + kLong},
       "<w:p><w:r><w:t xml:space=\"preserve\">" + kLong + "</w:t></w:r><w:r><w:br/></w:r>" +
           "<w:r><w:t xml:space=\"preserve\">" + kLong + "</w:t></w:r></w:p>"},
      {"a paragraph is split where the direction changes", {kLong + "\n" + kArabic + " " + kLong},
       ltr(kLong) + rtl(kArabic + " " + kLong)},
      {"the first strong character gives the direction", {"abc " + kArabic + " " + kArabic}, ltr("abc " + kArabic + " " + kArabic)},
      {"lone CR is removed", {"ab\rcd"}, ltr("abcd")},
      {"spaces-only and form-feed lines end a paragraph", {"a\n   \nb\n\f\nc"}, ltr("a") + ltr("b") + ltr("c")},
      {"form feed inside a line is removed", {"a\fb"}, ltr("ab")},
      {"lines are trimmed of Unicode white space", {"\t  x \xE2\x80\x83\n\xC2\xA0y"}, ltr("x") + ltr("y")},
      {"soft hyphen at line end joins the word", {"exem" + kSoftHyphen + "\nple"}, ltr("exemple")},
      {"without it the lines stay apart", {"exem\nple"}, ltr("exem") + ltr("ple")},
      {"soft hyphen inside a line is dropped", {"ab" + kSoftHyphen + "cd"}, ltr("abcd")},
      {"Arabic paragraph is right to left", {kArabic + "\n" + kArabic}, rtl(kArabic) + rtl(kArabic)},
      {"direction is chosen per paragraph", {"Bonjour\n\n" + kArabic}, ltr("Bonjour") + rtl(kArabic)},
      {"escaped text", {"a<b>&c\td\ve"}, ltr("a&lt;b&gt;&amp;c\tde")},
      {"paragraphs never span pages", {"fin", "suite"}, ltr("fin") + kBreak + ltr("suite")},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    std::string path = dir.file("body.docx");
    // Stops the test on failure, because the cases share one path and bodyOf could otherwise read
    // the file an earlier case left there.
    ASSERT_TRUE(writeDocx(path, c.pages).ok()) << c.name;
    EXPECT_EQ(bodyOf(path), c.want) << c.name;
  }
}

TEST(WriteDocx, DocumentEndsWithTheA4Section) {
  ScratchDir dir;
  std::string path = dir.file("a.docx");
  ASSERT_TRUE(writeDocx(path, {"x"}).ok());
  std::string doc = testing::zipEntry(path, "word/document.xml");
  EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ", 0), 0u);
  // Sizes are in twentieths of a point: 11906 x 16838 is A4, and the margin of 1134 is 56.7
  // points, or 2 cm. The LibreOffice test below measures against the same margins.
  const std::string tail =
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
      "w:bottom=\"1134\" w:left=\"1134\" w:header=\"709\" w:footer=\"709\" w:gutter=\"0\"/>"
      "</w:sectPr></w:body></w:document>";
  // Without this a document shorter than the tail would make the subtraction below wrap around.
  ASSERT_GE(doc.size(), tail.size());
  EXPECT_EQ(doc.substr(doc.size() - tail.size()), tail);
}

TEST(WriteDocx, ArchiveHasFixedOrderDeflateAndZeroTimes) {
  ScratchDir dir;
  // No pages, one page, and several with an empty one and markup: the archive's layout must not
  // depend on the content.
  const std::vector<std::vector<std::string>> inputs = {{}, {"x"}, {kArabic, "", "z<&>"}};
  for (const auto& pages : inputs) {
    std::string path = dir.file("zip.docx");
    ASSERT_TRUE(writeDocx(path, pages).ok());
    std::string bytes = testing::readBytes(path);
    // A zip file states name, method and time twice, before each entry's data and in the directory
    // at the end. Readers may use either, so both are checked.
    for (const auto& entries : {testing::localHeaders(bytes), testing::centralDirectory(bytes)}) {
      ASSERT_EQ(entries.size(), kEntryOrder.size());
      for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, kEntryOrder[i]);
        EXPECT_EQ(entries[i].method, 8) << entries[i].name;  // Deflate
        EXPECT_EQ(entries[i].time, 0) << entries[i].name;
        EXPECT_EQ(entries[i].date, 0) << entries[i].name;
      }
    }
    int status = 0;
    std::string out = testing::runCapture("unzip -t '" + path + "' 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  }
}

// The pages of the acceptance document, and what a consumer must see of them.
TEST(WriteDocx, RealConsumerReadsMixedDocument) {
  const std::vector<std::string> pages = {
      kArabic + " \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85\n\xD9\x87\xD8\xB0\xD8\xA7 \xD9\x86\xD8\xB5",
      "Bonjour \xC3\xA0 tous,\r\nvoici la pre" + kSoftHyphen +
          "\nmi\xC3\xA8re ligne.\n\n\n"
          "Tab\tici <&> \"q\" 'a'\vfin\n\f\nDerni\xC3\xA8re",
      "",
      "abc \xD8\xA7\xD8\xA8\xD8\xAC\n\n\xD9\xA1\xD9\xA2\xD9\xA3 456",
  };
  ScratchDir dir;
  std::string path = dir.file("mixed.docx");
  ASSERT_TRUE(writeDocx(path, pages).ok());
  int status = 0;
  std::string out = testing::runCapture(python() + " '" + script("read_docx.py") + "' '" + path + "' 2>&1", status);
  ASSERT_EQ(status, 0) << out;
  std::string want;
  // Zero date and time fields read back as year 1980 with month and day 0, since zip dates count
  // from 1980.
  for (const auto& name : kEntryOrder) want += "ENTRY " + name + " 8 1980-0-0-0-0-0\n";
  want += "PARA R " + kArabic + " \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85\n";
  want += "PARA R \xD9\x87\xD8\xB0\xD8\xA7 \xD9\x86\xD8\xB5\n";
  want += "PARA B\n";
  want += "PARA L Bonjour \xC3\xA0 tous,\nPARA L voici la premi\xC3\xA8re ligne.\n";
  want += "PARA L Tab\tici <&> \"q\" 'a'fin\n";
  want += "PARA L Derni\xC3\xA8re\n";
  // Two breaks in a row: the empty third page adds no paragraph between them.
  want += "PARA B\nPARA B\n";
  want += "PARA L abc \xD8\xA7\xD8\xA8\xD8\xAC\n";
  // Arabic-Indic digits are not strong characters, so this paragraph has none and falls back to
  // left to right.
  want += "PARA L \xD9\xA1\xD9\xA2\xD9\xA3 456\n";
  want += "FONT Calibri Calibri Arial 22 24 fr-FR ar-MA\n";
  want += "PAGE 11906 16838 1134 1134 1134 1134 709 709 0\n";
  EXPECT_EQ(out, want);
  std::string test = testing::runCapture("unzip -t '" + path + "' 2>&1", status);
  EXPECT_EQ(status, 0) << test;
}

// One line of ink as pdftotext -bbox gives its words: where it starts and ends
// on the page, and whether it holds Arabic letters.
struct InkLine {
  double yMin = 0;
  // The bounds start inside out, so the first word's min and max replace them.
  double xMin = 1e9;
  double xMax = -1e9;
  bool arabic = false;
};

// Relies on pdftotext giving one word per row, in line order. A word opens a new line when its top
// lies more than 2 points from that of the current line's first word; otherwise it widens the
// current line.
std::vector<InkLine> inkLines(const std::string& bboxHtml) {
  std::vector<InkLine> lines;
  std::istringstream in(bboxHtml);
  for (std::string row; std::getline(in, row);) {
    double x0, y0, x1, y1;
    auto at = row.find("<word ");
    if (at == std::string::npos ||
        std::sscanf(row.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1,
                    &y1) != 4) {
      continue;
    }
    std::string word = row.substr(row.find('>', at) + 1);
    // 0xD8 and 0xD9 are the UTF-8 lead bytes of U+0600 to U+067F and never occur as continuation
    // bytes, so finding one means Arabic.
    bool arabic = word.find('\xD8') != std::string::npos || word.find('\xD9') != std::string::npos;
    if (lines.empty() || std::abs(lines.back().yMin - y0) > 2) lines.push_back({y0});
    InkLine& line = lines.back();
    line.xMin = std::min(line.xMin, x0);
    line.xMax = std::max(line.xMax, x1);
    line.arabic = line.arabic || arabic;
  }
  return lines;
}

// Word's and LibreOffice's reading of the paragraph forms: Arabic paragraphs
// end at the right margin, French ones start at the left margin.
TEST(WriteDocx, LibreOfficeLaysArabicOutAtTheRightMarginAndFrenchAtTheLeft) {
  const std::string arabic2 =
      "\xD9\x87\xD8\xB0\xD8\xA7 \xD9\x86\xD8\xB5 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A";  // hadha nass arabi
  ScratchDir dir;
  std::string path = dir.file("sides.docx");
  ASSERT_TRUE(
      writeDocx(path, {"Bonjour tout le monde\n\n" + kArabic + "\n\nDeuxi\xC3\xA8me paragraphe\n\n" + arabic2}).ok());
  int status = 0;
  // A profile folder inside the scratch folder keeps this run apart from the user's own
  // LibreOffice and is removed with it.
  std::string out =
      testing::runCapture("soffice -env:UserInstallation=file://" + dir.file("profile") +
                              " --headless --convert-to pdf --outdir '" + dir.path() + "' '" + path + "' 2>&1",
                          status);
  ASSERT_EQ(status, 0) << out;
  std::string bbox = testing::runCapture("pdftotext -bbox '" + dir.file("sides.pdf") + "' - 2>&1", status);
  ASSERT_EQ(status, 0) << bbox;
  std::vector<InkLine> lines = inkLines(bbox);
  ASSERT_EQ(lines.size(), 4u) << bbox;
  // A4 is 595.3 points wide; the margins are 2 cm (56.7 points) on each side.
  const double left = 56.7, right = 595.3 - 56.7;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The page text alternates French and Arabic, starting with French, so the odd lines are the
    // Arabic ones.
    EXPECT_EQ(lines[i].arabic, i % 2 == 1) << bbox;
    if (lines[i].arabic) {
      EXPECT_NEAR(lines[i].xMax, right, 3) << "Arabic line " << i << " ends away from the right margin\n" << bbox;
      // 297 is about half the page width: each text is short enough to stay in its own half, so
      // one that is stretched or centred fails here.
      EXPECT_GT(lines[i].xMin, 297) << bbox;
    } else {
      EXPECT_NEAR(lines[i].xMin, left, 3) << "French line " << i << " starts away from the left margin\n" << bbox;
      EXPECT_LT(lines[i].xMax, 297) << bbox;
    }
  }
}

// Page texts that try every way to break XML: each byte value, control
// characters, non-characters, broken sequences, markup and random bytes.
std::vector<std::string> hostilePages() {
  std::vector<std::string> pages;
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  pages.push_back(everyByte);
  // The length is given because the literal would otherwise end at its NUL.
  pages.push_back(std::string("nul\0inside", 10));
  // In order: U+FFFE, U+FFFF, the surrogates U+D800 and U+DFFF, a value just past U+10FFFF, and
  // two overlong forms of NUL.
  pages.push_back("\xEF\xBF\xBE\xEF\xBF\xBF\xED\xA0\x80\xED\xBF\xBF\xF4\x90\x80\x80\xC0\x80\xE0\x80\x80");
  pages.push_back("]]> <![CDATA[ x ]]> &#0; &#xFFFF; <?pi?> <!-- -->");
  // Sequences cut off by a line end, then stray bytes. The last line hides a soft hyphen between a
  // stray C2 and a stray AD: taking it out brings those two together as a new one.
  pages.push_back("\xE2\x82\n\xF0\x9F\x98\n\x80\x80\n\xC2\n\xC2\xC2\xAD\xAD");
  // The fixed seed gives the same pages on every run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> len(0, 400);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 200; ++i) {
    std::string p;
    int n = len(rng);
    for (int j = 0; j < n; ++j) p += static_cast<char>(byte(rng));
    pages.push_back(p);
  }
  return pages;
}

TEST(WriteDocx, AnyPageTextGivesWellFormedXml) {
  ScratchDir dir;
  std::string path = dir.file("hostile.docx");
  ASSERT_TRUE(writeDocx(path, hostilePages()).ok());
  int status = 0;
  std::string out = testing::runCapture(python() + " '" + script("wellformed.py") + "' '" + path + "' 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  // Checked by name as well as by exit status, so an entry the script never reported cannot pass
  // unnoticed.
  for (const auto& name : kEntryOrder) EXPECT_NE(out.find("OK " + name + "\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace zimbrel
