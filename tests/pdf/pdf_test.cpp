// The PDF writer: what stays of the source document, where the words land,
// how page images are embedded, and what a failed write leaves.
#include "pdf/pdf.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <thread>

#include "common/pdf_file.h"
#include "pdf/layer.h"
#include "pdf/xmp.h"

namespace zimbrel::pdf {
namespace {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    std::string t = (fs::temp_directory_path() / "zimbrel-pdf-XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted; a temporary left behind shows here
  // whatever it is called.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(path_)) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }

 private:
  std::string path_;
};

using testing::buildPdf;

std::string stream(const std::string& dict, const std::string& data) { return testing::streamObject(dict, data); }

constexpr const char* kPageContent = "q 0 0 1 rg 10 10 100 100 re f Q % our own drawing, left as it is";
constexpr const char* kXmp = "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>";

// Two pages with an outline, page labels, a named destination, a link and
// a title, the second page inheriting /Rotate 90 from the page tree.
std::string structuredPdf() {
  return buildPdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R /PageLabels << /Nums [0 << /S /r >> 1 << /S /D /St 5 >>] >>"
          " /Names << /Dests << /Names [(chap) [3 0 R /Fit]] >> >> /Metadata 10 0 R /PageMode /UseOutlines >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Rotate 90 /MediaBox [0 0 200 100] >>",
          "<< /Type /Page /Parent 2 0 R /Rotate 0 /MediaBox [50 20 450 320] /Contents 5 0 R /Annots [9 0 R] >>",
          "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /ZbOCR 11 0 R >> >> >>",
          stream("", kPageContent),
          stream("", "BT /ZbOCR 12 Tf 10 10 Td (x) Tj ET"),
          "<< /Type /Outlines /First 8 0 R /Last 8 0 R /Count 1 >>",
          "<< /Title (Chapitre un) /Parent 7 0 R /Dest [3 0 R /Fit] >>",
          "<< /Type /Annot /Subtype /Link /Rect [60 30 160 60] /A << /S /URI /URI (https://example.org/) >> >>",
          stream("/Type /Metadata /Subtype /XML", kXmp),
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          "<< /Title (Rapport annuel) /Author (Service) /Producer (Scanner 1.0) >>",
      },
      "/Root 1 0 R /Info 12 0 R");
}

TextLayer oneWord(const std::string& text, Box box, int width = 400, int height = 300) {
  TextLayer layer;
  layer.width = width;
  layer.height = height;
  layer.lines.push_back({box, {{text, box}}});
  return layer;
}

std::string rawStream(QPDFObjectHandle s) {
  return s.getRawStreamData()->getSize() == 0
             ? std::string()
             : std::string(reinterpret_cast<const char*>(s.getRawStreamData()->getBuffer()),
                           s.getRawStreamData()->getSize());
}

// The decoded content of a page, all its streams in order.
std::string pageContent(QPDFPageObjectHelper page) {
  std::string all;
  for (QPDFObjectHandle s : page.getPageContents()) {
    auto data = s.getStreamData(qpdf_dl_generalized);
    all.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return all;
}

TEST(Writer, KeepsTheDocumentAndAddsTheLayerInAStreamOfItsOwn) {
  Scratch dir;
  const std::string src = dir.file("src.pdf"), out = dir.file("out.pdf");
  std::ofstream(src, std::ios::binary) << structuredPdf();
  Document doc;
  doc.source = src;
  doc.producer = "Zimbrel PDF OCR test";
  PageSpec first;
  first.kind = PageSpec::Kind::overlay;
  first.sourcePage = 0;
  first.layer = oneWord("Bonjour", {40, 60, 200, 90});
  PageSpec second;
  second.kind = PageSpec::Kind::overlay;
  second.sourcePage = 1;
  second.layer = oneWord("monde", {10, 10, 100, 40}, 100, 200);
  doc.pages = {first, second};
  Result<Written> written = write(doc, out);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.pdf", "src.pdf"}));
  // A packet without rdf:RDF is not ours to guess at.
  EXPECT_EQ(written.value().xmpKept, "the packet has no rdf:RDF");

  QPDF q;
  q.processFile(out.c_str());
  auto pages = QPDFPageDocumentHelper(q).getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  // The page's own content stream, byte for byte, then ours.
  std::vector<QPDFObjectHandle> contents = pages[0].getPageContents();
  ASSERT_EQ(contents.size(), 3u);
  EXPECT_EQ(rawStream(contents[1]), kPageContent);
  EXPECT_NE(pageContent(pages[0]).find("3 Tr"), std::string::npos);
  // Structure and metadata.
  QPDFObjectHandle root = q.getRoot();
  EXPECT_EQ(QPDFOutlineDocumentHelper(q).getTopLevelOutlines().at(0).getTitle(), "Chapitre un");
  EXPECT_TRUE(QPDFPageLabelDocumentHelper(q).hasPageLabels());
  EXPECT_TRUE(root.getKey("/Names").getKey("/Dests").isDictionary());
  EXPECT_EQ(root.getKey("/PageMode").getName(), "/UseOutlines");
  EXPECT_EQ(rawStream(root.getKey("/Metadata")), kXmp);
  EXPECT_EQ(pages[0].getObjectHandle().getKey("/Annots").getArrayNItems(), 1);
  QPDFObjectHandle info = q.getTrailer().getKey("/Info");
  EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Rapport annuel");
  EXPECT_EQ(info.getKey("/Author").getUTF8Value(), "Service");
  EXPECT_EQ(info.getKey("/Producer").getUTF8Value(), "Zimbrel PDF OCR test");
  EXPECT_TRUE(info.getKey("/ModDate").isString());
  // One layer font for the file, under a name the page did not use yet.
  QPDFObjectHandle f1 = pages[0].getAttribute("/Resources", false).getKey("/Font").getKey("/ZbOCR");
  QPDFObjectHandle f2 = pages[1].getAttribute("/Resources", false).getKey("/Font").getKey("/ZbOCR2");
  ASSERT_TRUE(f1.isIndirect());
  EXPECT_EQ(f1.getObjGen(), f2.getObjGen());
  EXPECT_EQ(pages[1].getAttribute("/Resources", false).getKey("/Font").getKey("/ZbOCR").getKey("/BaseFont").getName(),
            "/Helvetica");
  EXPECT_EQ(pages[1].getAttribute("/Rotate", false).getIntValue(), 90);  // untouched
}

TEST(Writer, KeptPagesAreNotTouchedAndTurnedPagesGetTheirRotation) {
  Scratch dir;
  const std::string src = dir.file("src.pdf"), out = dir.file("out.pdf");
  std::ofstream(src, std::ios::binary) << structuredPdf();
  Document doc;
  doc.source = src;
  PageSpec kept;
  kept.sourcePage = 0;
  PageSpec turned;
  turned.kind = PageSpec::Kind::overlay;
  turned.sourcePage = 1;
  turned.turn = 180;
  doc.pages = {kept, turned};
  ASSERT_TRUE(write(doc, out).ok());
  QPDF q;
  q.processFile(out.c_str());
  auto pages = QPDFPageDocumentHelper(q).getAllPages();
  EXPECT_EQ(pages[0].getPageContents().size(), 1u);
  EXPECT_EQ(pages[0].getObjectHandle().getKey("/Resources").isNull(), true);
  // Inherited 90 plus the half turn the recognition needed.
  EXPECT_EQ(pages[1].getObjectHandle().getKey("/Rotate").getIntValue(), 270);
}

// Where the image's corners land on the page for each shown rotation: the
// image's top left corner is the top left of the page as shown.
TEST(Layer, ImageToPageFollowsTheShownRotation) {
  struct Case {
    int rotate;
    double topLeftX, topLeftY, bottomRightX, bottomRightY;
  } cases[] = {
      {0, 50, 320, 450, 20},
      {90, 50, 20, 450, 320},
      {180, 450, 20, 50, 320},
      {270, 450, 320, 50, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    // A 400 x 300 box, shown turned: the image is 300 x 400 when turned by a quarter.
    const bool quarter = c.rotate % 180 != 0;
    const int w = quarter ? 300 : 400, h = quarter ? 400 : 300;
    Matrix m = imageToPage(50, 20, 450, 320, c.rotate, w, h);
    auto at = [&](double x, double y) { return std::pair{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; };
    EXPECT_EQ(at(0, 0), (std::pair{c.topLeftX, c.topLeftY}));
    EXPECT_EQ(at(w, h), (std::pair{c.bottomRightX, c.bottomRightY}));
  }
}

// A word's codes are its characters in the order the line shows them.
TEST(Layer, WordsAreWrittenInTheOrderTheyAreShown) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, Box>> words;  // reading order
    const char* codes;                               // of the last word
  } cases[] = {
      {"latin", {{"Bonjour", {10, 10, 80, 30}}}, "<0042006F006E006A006F00750072>"},
      {"arabic", {{"رقم", {10, 10, 80, 30}}}, "<064506420631>"},
      {"number inside an arabic word", {{"رقم٤٦٩٧", {10, 10, 80, 30}}}, "<0664066606690667064506420631>"},
      {"number alone", {{"٤٦٩٧", {10, 10, 80, 30}}}, "<0664066606690667>"},
      {"brackets in an arabic line are not mirrored",
       {{"المادة", {50, 10, 90, 30}}, {"(٣)", {10, 10, 40, 30}}},
       "<002906630028>"},
      {"arabic name in a french line",
       {{"pour", {10, 10, 40, 30}}, {"النور", {50, 10, 90, 30}}},
       "<06310648064606440627>"},
  };
  for (const Case& c : cases) {
    TextLayer layer{100, 100, {{{10, 10, 90, 30}, {}}}};
    for (auto [text, box] : c.words) layer.lines[0].words.push_back({text, box});
    std::string ops = layerContent(layer, {}, {"F", {}});
    EXPECT_NE(ops.find(c.codes), std::string::npos) << c.name << "\n" << ops;
  }
}

TEST(Layer, WordsFillTheirBoxesLeftToRightWithBlanksInTheGaps) {
  TextLayer layer;
  layer.width = 100;
  layer.height = 100;
  // In reading order of a right-to-left line: the right word first.
  layer.lines.push_back({{10, 20, 90, 40}, {{"cd", {50, 22, 90, 38}}, {"ab", {10, 22, 30, 40}}}});
  std::string ops = layerContent(layer, imageToPage(0, 0, 100, 100, 0, 100, 100), {"F", {}});
  // As tall as the line (20), 0.2 of it below the baseline, scaled to the box.
  EXPECT_EQ(ops,
            "q\n3 Tr\n"
            "BT /F 20 Tf 100 Tz 1 0 0 1 10 64 Tm <00610062> Tj ET\n"
            "BT /F 20 Tf 200 Tz 1 0 0 1 30 64 Tm <0020> Tj ET\n"
            "BT /F 20 Tf 200 Tz 1 0 0 1 50 64 Tm <00630064> Tj ET\n"
            "Q\n");
  EXPECT_EQ(layerContent(TextLayer{}, {}, {"F", {}}), "");
}

// Words read on a straightened copy go back where they stand on the
// skewed image, level: the box's corner turned back about the centre.
TEST(Layer, WordsOfAStraightenedCopyArePlacedOnTheSkewedImage) {
  TextLayer layer;
  layer.width = 100;
  layer.height = 100;
  layer.lines.push_back({{10, 20, 90, 40}, {{"ab", {10, 22, 30, 40}}}});
  const Matrix toPage = imageToPage(0, 0, 100, 100, 0, 100, 100);
  EXPECT_EQ(layerContent(layer, toPage, {"F", {}}),
            "q\n3 Tr\nBT /F 20 Tf 100 Tz 1 0 0 1 10 64 Tm <00610062> Tj ET\nQ\n");
  // A quarter turn back: the baseline's corner (10, 36) of the copy is
  // (36, 90) of the image, (36, 10) on the page.
  layer.skew = 90;
  EXPECT_EQ(layerContent(layer, toPage, {"F", {}}),
            "q\n3 Tr\nBT /F 20 Tf 100 Tz 1 0 0 1 36 10 Tm <00610062> Tj ET\nQ\n");
}

// A text object of the layer as its operators give it.
struct Drawn {
  std::string font;
  double size = 0;      // the font size on the page
  double x = 0, y = 0;  // the baseline's origin
};

std::vector<Drawn> drawnObjects(const std::string& ops) {
  std::vector<Drawn> out;
  const std::regex object(R"(BT /(\S+) (\S+) Tf \S+ Tz (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) Tm)");
  for (std::sregex_iterator it(ops.begin(), ops.end(), object), end; it != end; ++it) {
    const auto& m = *it;
    out.push_back(
        {m[1], std::stod(m[2]) * std::hypot(std::stod(m[5]), std::stod(m[6])), std::stod(m[7]), std::stod(m[8])});
  }
  return out;
}

// Where the box of a glyph of `d` has its vertical centre, page space: the
// level font reaches 0.8 em up and 0.2 down, slanted form v its ascent up
// and the rest of half an em down.
double boxCentre(const Drawn& d) {
  if (d.font == "F") return d.y + 0.3 * d.size;
  const double ascent = slantAscentUnits(d.font.back() - '0') / 2048.0;
  return d.y + (ascent - 0.25) * d.size;
}

// A line that drops by its own height across a skewed page: in the slanted
// forms its words keep their boxes (the level font's), and their baselines
// stay within half a font size of each other, as Poppler needs to read them
// as one line.
TEST(Layer, SkewedLineKeepsItsBoxesOnBaselinesWithinHalfAFontSize) {
  TextLayer layer;
  layer.width = 400;
  layer.height = 100;
  layer.skew = 3;
  layer.lines.push_back(
      {{10, 40, 390, 60}, {{"un", {10, 40, 110, 60}}, {"deux", {140, 40, 240, 60}}, {"trois", {270, 40, 370, 60}}}});
  const Matrix toPage = imageToPage(0, 0, 400, 100, 0, 400, 100);
  const std::vector<Drawn> level = drawnObjects(layerContent(layer, toPage, {"F", {}}));
  const std::vector<Drawn> slanted = drawnObjects(layerContent(layer, toPage, {"F", {"S0", "S1", "S2", "S3", "S4"}}));
  ASSERT_EQ(level.size(), 5u);  // three words, two blanks
  ASSERT_EQ(slanted.size(), level.size());
  auto [low, high] =
      std::minmax_element(level.begin(), level.end(), [](const Drawn& a, const Drawn& b) { return a.y < b.y; });
  EXPECT_GT(high->y - low->y, 0.5 * level[0].size);  // the level font's baselines part
  double lowest = slanted[0].y, highest = slanted[0].y;
  for (std::size_t k = 0; k < level.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NE(slanted[k].font, "F");
    EXPECT_NEAR(slanted[k].size, 2 * level[k].size, 0.01);  // a box half an em tall: the same height
    // The baseline moves along the slant: the origin by its sine.
    EXPECT_NEAR(slanted[k].x, level[k].x, 0.6);
    EXPECT_NEAR(boxCentre(slanted[k]), boxCentre(level[k]), 0.05);
    lowest = std::min(lowest, slanted[k].y);
    highest = std::max(highest, slanted[k].y);
  }
  EXPECT_LE(highest - lowest, 0.5 * slanted[0].size);
  // Skewed so far that no form holds its baselines near level: the page
  // keeps the level font.
  layer.skew = 10;
  for (const Drawn& d : drawnObjects(layerContent(layer, toPage, {"F", {"S0", "S1", "S2", "S3", "S4"}}))) {
    EXPECT_EQ(d.font, "F");
  }
}

// One page of 200 x 100 points drawing `content` with an image Im0 and a
// form Fm0 whose own content is `form` (drawing Im0 as well).
std::string imagePage(const std::string& content, const std::string& form = "") {
  return testing::buildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /XObject << /Im0 4 0 R /Fm0 5 0 R >> >>"
       " /Contents 6 0 R >>",
       testing::streamObject("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8",
                             std::string(1, '\x80')),
       testing::streamObject("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix [0.5 0 0 1 0 0] "
                             "/Resources << /XObject << /Im0 4 0 R >> >>",
                             form),
       testing::streamObject("", content)},
      "/Root 1 0 R");
}

TEST(ImageCover, TheLargestImageDrawnOverThePageBox) {
  struct Case {
    const char* name;
    std::string content, form;
    double cover;
  } cases[] = {
      {"the whole page", "q 200 0 0 100 0 0 cm /Im0 Do Q", "", 1},
      {"half of it", "q 100 0 0 100 0 0 cm /Im0 Do Q", "", 0.5},
      {"the largest of two", "q 20 0 0 10 0 0 cm /Im0 Do Q q 2 0 0 2 0 0 cm 80 0 0 25 0 0 cm /Im0 Do Q", "", 0.4},
      {"drawn by a form", "q 200 0 0 100 0 0 cm /Fm0 Do Q", "/Im0 Do", 0.5},
      {"more than the page", "q 400 0 0 200 0 0 cm /Im0 Do Q", "", 1},
      {"no image", "BT /F1 12 Tf (x) Tj ET", "", 0},
      {"an inline image", "q 100 0 0 50 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q", "", 0.25},
  };
  Scratch dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("page.pdf");
    std::ofstream(path, std::ios::binary) << imagePage(c.content, c.form);
    Result<double> cover = imageCover(path, 0);
    ASSERT_TRUE(cover.ok()) << cover.error().describe();
    EXPECT_NEAR(cover.value(), c.cover, 1e-9);
  }
  EXPECT_FALSE(imageCover(dir.file("page.pdf"), 1).ok());
  EXPECT_FALSE(imageCover(dir.file("none.pdf"), 0).ok());
}

// pdf.js reads a right-to-left line in order only as one run of text, which
// it ends at a gap over 0.6 or (after a blank) under 0.102 of the font size
// operand: the operand is fitted to the line's gaps, the text matrix keeping
// the glyphs as tall as the line.
TEST(Layer, RightToLeftLinesFitTheFontSizeToTheirGaps) {
  struct Case {
    const char* name;
    const char* left;
    const char* right;
    double gap;        // pixels = points, the line being 20 tall
    const char* word;  // the right word's object
  } cases[] = {
      {"gap within bounds", "ب", "ا", 6, "BT /F 20 Tf 100 Tz 1 0 0 1 26 64 Tm <0627> Tj ET"},
      {"wide gap", "ب", "ا", 22, "BT /F 40 Tf 50 Tz 1 0 0 0.5 42 64 Tm <0627> Tj ET"},
      {"narrow gap", "ب", "ا", 1.1, "BT /F 10 Tf 200 Tz 1 0 0 2 21.1 64 Tm <0627> Tj ET"},
      {"left to right line keeps its size", "a", "b", 22, "BT /F 20 Tf 100 Tz 1 0 0 1 42 64 Tm <0062> Tj ET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextLayer layer{200, 100, {{{10, 20, 90, 40}, {}}}};
    const double x = 20 + c.gap;
    // Reading order: the right word first in a right-to-left line.
    const bool rtl = std::string(c.left) != "a";
    Word left{c.left, {10, 22, 20, 40}}, right{c.right, {x, 22, x + 10, 40}};
    layer.lines[0].words = rtl ? std::vector<Word>{right, left} : std::vector<Word>{left, right};
    std::string ops = layerContent(layer, imageToPage(0, 0, 200, 100, 0, 200, 100), {"F", {}});
    EXPECT_NE(ops.find(c.word), std::string::npos) << ops;
  }
  // Gaps too unlike for any one size (1 and 10): the line's own size.
  TextLayer layer{200, 100, {{{10, 20, 190, 40}, {}}}};
  layer.lines[0].words = {{"ج", {150, 22, 160, 40}}, {"ب", {31, 22, 140, 40}}, {"ا", {10, 22, 30, 40}}};
  std::string ops = layerContent(layer, imageToPage(0, 0, 200, 100, 0, 200, 100), {"F", {}});
  std::regex object("BT /F 20 Tf [0-9.]+ Tz 1 0 0 1 [0-9.]+ 64 Tm <[0-9A-F]+> Tj ET\n");
  auto objects = std::distance(std::sregex_iterator(ops.begin(), ops.end(), object), std::sregex_iterator());
  EXPECT_EQ(objects, 5) << ops;  // three words, two blanks
}

TEST(Writer, ImagePagesEmbedAJpegAsItIsAndOtherSamplesWithoutLoss) {
  Scratch dir;
  const std::string jpeg = dir.file("page.jpg"), out = dir.file("out.pdf");
  const std::string jpegBytes = "\xFF\xD8\xFF\xE0 stands for a JPEG file \xFF\xD9";
  std::ofstream(jpeg, std::ios::binary) << jpegBytes;
  PageSpec fromFile;
  fromFile.kind = PageSpec::Kind::image;
  fromFile.image = {true, jpeg, "", 300, 150, 3, 150, 75};
  fromFile.layer = oneWord("mot", {10, 10, 60, 40}, 300, 150);
  PageSpec samples;
  samples.kind = PageSpec::Kind::image;
  samples.image = {false, "", std::string("\x00\x7F\xFF\x10\x20\x30", 6), 3, 2, 1, 72, 72};
  Document doc;
  doc.pages = {fromFile, samples};
  ASSERT_TRUE(write(doc, out).ok());

  QPDF q;
  q.processFile(out.c_str());
  auto pages = QPDFPageDocumentHelper(q).getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  auto box = pages[0].getMediaBox().getArrayAsRectangle();
  EXPECT_DOUBLE_EQ(box.urx, 144);  // 300 pixels at 150 per inch
  EXPECT_DOUBLE_EQ(box.ury, 144);  // 150 pixels at 75 per inch
  QPDFObjectHandle im0 = pages[0].getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0");
  EXPECT_EQ(im0.getDict().getKey("/Filter").getName(), "/DCTDecode");
  EXPECT_EQ(rawStream(im0), jpegBytes);
  EXPECT_NE(pageContent(pages[0]).find("3 Tr"), std::string::npos);
  QPDFObjectHandle im1 = pages[1].getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0");
  EXPECT_EQ(im1.getDict().getKey("/ColorSpace").getName(), "/DeviceGray");
  auto decoded = im1.getStreamData(qpdf_dl_generalized);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize()),
            std::string("\x00\x7F\xFF\x10\x20\x30", 6));
  EXPECT_EQ(q.getTrailer().getKey("/Info").getKey("/CreationDate").isString(), true);
}

TEST(Writer, FailureLeavesNothingAtThePath) {
  Scratch dir;
  const std::string broken = dir.file("broken.pdf"), out = dir.file("out.pdf");
  std::ofstream(broken) << "%PDF-1.4\nnot the rest of a PDF\n";
  const std::string good = dir.file("good.pdf");
  std::ofstream(good, std::ios::binary) << structuredPdf();
  struct Case {
    const char* name;
    Document doc;
  } cases[] = {
      {"source does not open", {broken, {PageSpec{}}, ""}},
      {"page beyond the source", {good, {PageSpec{PageSpec::Kind::overlay, 7, 0, {}, {}, 0}}, ""}},
      {"image without a size", {"", {PageSpec{PageSpec::Kind::image, 0, 0, {}, {}, 0}}, ""}},
  };
  // The broken source fails for what it is, not for the test's making.
  EXPECT_FALSE(pageCount(broken).ok());
  EXPECT_TRUE(pageCount(good).ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error e = write(c.doc, out).error();
    EXPECT_FALSE(e.ok());
    EXPECT_EQ(e.detail().rfind("PDF : ", 0), 0u) << e.describe();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"broken.pdf", "good.pdf"}));
  }
}

// The packet a scanner wrote, Flate-compressed as many do.
const std::string kScannerXmp =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
    "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'\n"
    " xmp:CreateDate='2019-05-01T08:00:00+02:00' xmp:ModifyDate='2019-05-01T08:00:00+02:00'"
    " xmp:MetadataDate='2019-05-01T08:00:00+02:00'>\n"
    " <pdf:Producer>Scanner 1.0</pdf:Producer>\n"
    "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n" +
    std::string(200, ' ') + "\n<?xpacket end='w'?>";

std::string deflated(const std::string& data) {
  std::string out;
  Pl_String sink("out", nullptr, out);
  Pl_Flate flate("flate", &sink, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  flate.finish();
  return out;
}

// One empty page and `metadata`, the catalog's /Metadata stream.
std::string pdfWithMetadata(const std::string& metadata) {
  return buildPdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
          metadata,
      },
      "/Root 1 0 R");
}

// "D:YYYYMMDDHHmmSSZ" as XMP writes the same instant.
std::string isoOf(const std::string& pdfDate) {
  if (pdfDate.size() != 17 || pdfDate.back() != 'Z') return "not a UTC date: " + pdfDate;
  const std::string d = pdfDate.substr(2);
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "T" + d.substr(8, 2) + ":" + d.substr(10, 2) +
         ":" + d.substr(12, 2) + "+00:00";
}

TEST(Writer, XmpPacketGetsTheProducerAndTheInstantOfTheInfoAndKeepsTheRest) {
  Scratch dir;
  const std::string src = dir.file("src.pdf"), out = dir.file("out.pdf");
  const std::string xmp = kScannerXmp;
  std::ofstream(src, std::ios::binary) << pdfWithMetadata(
      stream("/Type /Metadata /Subtype /XML /Filter /FlateDecode", deflated(xmp)));
  Document doc;
  doc.source = src;
  doc.producer = "Zimbrel PDF OCR 9.9";
  doc.pages = {PageSpec{}};
  Result<Written> written = write(doc, out);
  ASSERT_TRUE(written.ok()) << written.error().describe();
  EXPECT_EQ(written.value().xmpKept, "");

  QPDF q;
  q.processFile(out.c_str());
  const std::string modDate = q.getTrailer().getKey("/Info").getKey("/ModDate").getUTF8Value();
  QPDFObjectHandle meta = q.getRoot().getKey("/Metadata");
  // Unfiltered, so that tools that look for the packet in the bytes find it.
  EXPECT_FALSE(meta.getDict().hasKey("/Filter"));
  EXPECT_EQ(meta.getDict().getKey("/Subtype").getName(), "/XML");
  std::string want = xmp;
  for (const char* key : {"xmp:ModifyDate='", "xmp:MetadataDate='"}) {
    want.replace(want.find(key) + std::string(key).size(), 25, isoOf(modDate));
  }
  want.replace(want.find("Scanner 1.0"), 11, "Zimbrel PDF OCR 9.9");
  EXPECT_EQ(rawStream(meta), want);
}

TEST(Writer, XmpPacketThatCannotBeChangedSafelyStaysAsItWasAndSaysWhy) {
  Scratch dir;
  const std::string src = dir.file("src.pdf"), out = dir.file("out.pdf");
  const std::string xmp = "<!DOCTYPE x>" + kScannerXmp;
  std::ofstream(src, std::ios::binary) << pdfWithMetadata(stream("/Type /Metadata /Subtype /XML", xmp));
  Document doc;
  doc.source = src;
  doc.pages = {PageSpec{}};
  Result<Written> written = write(doc, out);
  ASSERT_TRUE(written.ok()) << written.error().describe();
  EXPECT_EQ(written.value().xmpKept, "the packet has a document type declaration");
  QPDF q;
  q.processFile(out.c_str());
  EXPECT_EQ(rawStream(q.getRoot().getKey("/Metadata")), xmp);
}

// A packet that decodes to more than any real one holds (a deflate bomb:
// eight megabytes of blanks in a few kilobytes) is left as it is, never held
// decoded nor written out unfiltered.
TEST(Writer, XmpPacketLargerThanAnyRealOneStaysAsItWas) {
  Scratch dir;
  const std::string src = dir.file("src.pdf"), out = dir.file("out.pdf");
  std::string xmp = kScannerXmp;
  xmp.insert(xmp.find("<?xpacket end"), std::string(8 << 20, ' '));
  const std::string packed = deflated(xmp);
  ASSERT_LT(packed.size(), 64u << 10);
  std::ofstream(src, std::ios::binary) << pdfWithMetadata(
      stream("/Type /Metadata /Subtype /XML /Filter /FlateDecode", packed));
  Document doc;
  doc.source = src;
  doc.pages = {PageSpec{}};
  Result<Written> written = write(doc, out);
  ASSERT_TRUE(written.ok()) << written.error().describe();
  EXPECT_EQ(written.value().xmpKept, "its packet is over 4 MB");
  EXPECT_LT(fs::file_size(out), 64u << 10);
}

// Page trees and boxes as Poppler takes them, each page as a viewer shows it.
TEST(PageSizes, FollowPopplerAndRefuseAPageThatDoesNotReadWhole) {
  Scratch dir;
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    std::vector<PageSize> sizes;  // empty: refused
  } cases[] = {
      {"a page that also holds kids is a page, its kids unseen",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /Kids [4 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] >>"},
       {{612, 792, 0}}},
      {"the crop box within the media box; a rotation that is no quarter turn is none",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1036800 1036800] /CropBox [-100 0 612 792] /Rotate 135 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 600] /CropBox [500 500 900 900] /Rotate -90 >>"},
       {{612, 792, 0}, {400, 600, 270}}},
      {"an unterminated string in the page",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Z (abc >>"},
       {}},
      {"an array nested 600 deep in the page's resources",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /F 4 0 R /X " + std::string(600, '[') +
            std::string(600, ']') + " >> >>",
        font},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = dir.file("src.pdf");
    std::ofstream(src, std::ios::binary) << buildPdf(c.objects, "/Root 1 0 R");
    Result<std::vector<PageSize>> got = pageSizes(src);
    if (c.sizes.empty()) {
      EXPECT_FALSE(got.ok());
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().describe();
    ASSERT_EQ(got.value().size(), c.sizes.size());
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      EXPECT_DOUBLE_EQ(got.value()[i].width, c.sizes[i].width) << i;
      EXPECT_DOUBLE_EQ(got.value()[i].height, c.sizes[i].height) << i;
      EXPECT_EQ(got.value()[i].rotate, c.sizes[i].rotate) << i;
    }
  }
}

// The layer of a page with a crop box lies on the crop box (what pdftoppm
// rendered), and a rotation Poppler takes as none is written as none.
TEST(Writer, TheLayerLiesOnTheVisibleAreaAndOddRotationsAreWrittenAsPopplerTakesThem) {
  Scratch dir;
  const std::string src = dir.file("src.pdf"), out = dir.file("out.pdf");
  std::ofstream(src, std::ios::binary) << buildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 2000] /CropBox [100 1000 500 1300] /Rotate 135 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Rotate 45 >>"},
      "/Root 1 0 R");
  Document doc;
  doc.source = src;
  PageSpec page;
  page.kind = PageSpec::Kind::overlay;
  // The whole rendered image, 400 x 300 pixels for 400 x 300 points.
  page.layer = oneWord("Bonjour", {0, 0, 400, 300});
  PageSpec kept;
  kept.sourcePage = 1;
  doc.pages = {page, kept};
  ASSERT_TRUE(write(doc, out).ok());
  QPDF q;
  q.processFile(out.c_str());
  auto pages = QPDFPageDocumentHelper(q).getAllPages();
  for (auto& p : pages) EXPECT_EQ(p.getObjectHandle().getKey("/Rotate").getIntValue(), 0);
  // The word's origin (the text matrix's last two numbers): the image's left
  // edge on the crop box's, its baseline within the crop box.
  const std::string content = pageContent(pages[0]);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(content, m, std::regex(R"(([-\d.]+) ([-\d.]+) Tm)"))) << content;
  const double x = std::stod(m[1]), y = std::stod(m[2]);
  EXPECT_GE(x, 99.0) << content;
  EXPECT_LE(x, 101.0) << content;
  EXPECT_GE(y, 1000.0) << content;
  EXPECT_LE(y, 1300.0) << content;
}

// The written file is checked against the pages it must show.
TEST(CheckOutput, RefusesAFileWithOtherPagesOrSizes) {
  Scratch dir;
  const std::string good = dir.file("good.pdf"), nullPage = dir.file("null.pdf");
  std::ofstream(good, std::ios::binary) << testing::emptyPagesPdf(2);
  // What qpdf wrote of a page it could not parse: a null in the page tree.
  std::ofstream(nullPage, std::ios::binary) << buildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "null"}, "/Root 1 0 R");
  const ExpectedPage a4{595, 842, 1};
  EXPECT_TRUE(checkOutput(good, {a4, a4}).ok());
  EXPECT_TRUE(checkOutput(good, {a4, ExpectedPage{}}).ok());  // any size
  struct Case {
    const char* name;
    std::string path;
    std::vector<ExpectedPage> expected;
    const char* says;
  } cases[] = {
      {"a page too many", good, {a4}, "2 pages instead of 1"},
      {"another size", good, {a4, ExpectedPage{842, 595, 1}}, "page 2 is 595.0 x 842.0 pt instead of 842.0 x 595.0"},
      {"a null page", nullPage, {a4}, "page 1 does not read whole"},
      {"no file", dir.file("none.pdf"), {a4}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error e = checkOutput(c.path, c.expected);
    EXPECT_EQ(e.code(), ErrorCode::kOutput);
    if (*c.says) {
      EXPECT_EQ(e.detail(), std::string("PDF : ") + c.says);
    }
  }
}

// A long document written while another thread asks the write to stop once
// the temporary file has begun to fill: the write ends before it is done and
// leaves nothing behind.
TEST(Writer, StopDuringTheWriteEndsItAndLeavesNoFile) {
  Scratch dir;
  const std::string src = dir.file("long.pdf"), out = dir.file("out.pdf");
  constexpr int kPages = 20000;
  std::ofstream(src, std::ios::binary) << testing::emptyPagesPdf(kPages);
  Document doc;
  doc.source = src;
  doc.pages.resize(kPages);
  for (int p = 0; p < kPages; ++p) doc.pages[static_cast<std::size_t>(p)].sourcePage = p;

  std::stop_source cancel;
  std::atomic<bool> done{false};
  std::uintmax_t largestSeen = 0;
  std::jthread watcher([&] {
    while (!done) {
      for (const std::string& name : dir.names()) {
        if (name == "long.pdf") continue;
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(dir.file(name), ec);
        if (!ec && size > 0) {
          largestSeen = std::max(largestSeen, size);
          cancel.request_stop();
        }
      }
      std::this_thread::yield();
    }
  });
  Error e = write(doc, out, cancel.get_token()).error();
  done = true;
  watcher.join();
  ASSERT_TRUE(cancel.stop_requested()) << "the write ended before the watcher saw its file";
  EXPECT_EQ(e.code(), ErrorCode::kCancelled);
  EXPECT_EQ(e.detail(), "PDF : cancelled");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"long.pdf"});

  // The same document written to the end is far larger than what the
  // cancelled write had put down.
  ASSERT_TRUE(write(doc, out).ok());
  std::printf("cancelled write stopped at %ju of %ju bytes\n", largestSeen, fs::file_size(out));
  EXPECT_LT(largestSeen, fs::file_size(out) / 2);

  // Asked before it starts, the write does nothing at all.
  fs::remove(out);
  std::stop_source before;
  before.request_stop();
  EXPECT_EQ(write(doc, out, before.get_token()).error().detail(), "PDF : cancelled");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"long.pdf"});
}

// Where the open file at `path` is being read by this process, or -1
// while no file descriptor holds it.
long long readPosition(const std::string& path) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    if (fs::read_symlink(fd.path(), ec) != path) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    std::string key;
    long long pos = -1;
    while (info >> key) {
      if (key == "pos:" && info >> pos) return pos;
    }
  }
  return -1;
}

// A one-page document followed by tens of megabytes after its end: qpdf
// finds no cross-reference table where it looks and rebuilds one by reading
// the whole file, a line at a time, inside its open. Each function that
// opens a job's document is asked to stop as soon as its open reads the
// file: it ends with the cancel's error well before the repair would be
// done, whether the stop comes during the open or before it.
TEST(Open, AStopEndsTheRepairOfADamagedFileInsideTheOpen) {
  Scratch dir;
  const std::string padded = dir.file("padded.pdf");
  {
    std::ofstream out(padded, std::ios::binary);
    out << testing::emptyPagesPdf(1) << "\n%";
    const std::string piece(1 << 20, 'x');
    for (int i = 0; i < 48; ++i) out << piece;
    out << "\n";
  }
  // The document opens, repaired, when nothing stops it.
  ASSERT_TRUE(pageSizes(padded).ok());
  const std::string out = dir.file("out.pdf");
  struct Case {
    const char* name;
    std::function<Error(const Access&)> open;
  } cases[] = {
      {"page sizes", [&](const Access& a) { return pageSizes(padded, a).error(); }},
      {"page count", [&](const Access& a) { return pageCount(padded, a).error(); }},
      {"image cover", [&](const Access& a) { return imageCover(padded, 0, a).error(); }},
      {"output check", [&](const Access& a) { return checkOutput(padded, {ExpectedPage{}}, a); }},
      {"write",
       [&](const Access& a) {
         Document doc;
         doc.source = padded;
         doc.pages.resize(1);
         return write(doc, out, a.stop).error();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source during;
    std::atomic<bool> done{false};
    std::jthread watcher([&] {
      while (!done) {
        if (readPosition(padded) > 0) {
          during.request_stop();
          return;
        }
        std::this_thread::yield();
      }
    });
    Error e = c.open(Access{during.get_token(), ""});
    done = true;
    watcher.join();
    ASSERT_TRUE(during.stop_requested()) << "the open ended before the watcher saw it read";
    EXPECT_EQ(e.code(), ErrorCode::kCancelled) << e.describe();
    EXPECT_EQ(e.detail(), "PDF : cancelled");

    std::stop_source before;
    before.request_stop();
    EXPECT_EQ(c.open(Access{before.get_token(), ""}).code(), ErrorCode::kCancelled);
    EXPECT_FALSE(fs::exists(out));
  }
  std::stop_source before;
  before.request_stop();
  EXPECT_FALSE(pageScan(padded, 0, dir.file("scan"), 1e6, Access{before.get_token(), ""}));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"padded.pdf"});
}

// Whatever another user planted beside the output under a name it could
// guess is never opened: a link there keeps its target as it was.
TEST(Writer, ALinkPlantedBesideTheOutputIsNeverFollowed) {
  Scratch dir;
  const std::string src = dir.file("src.pdf"), out = dir.file("out.pdf"), victim = dir.file("victim");
  std::ofstream(src, std::ios::binary) << structuredPdf();
  std::ofstream(victim) << "precious";
  for (const char* guess : {"out.pdf.tmp", ".out.pdf.tmp", "out.tmp"}) fs::create_symlink(victim, dir.file(guess));
  Document doc;
  doc.source = src;
  PageSpec page;
  page.kind = PageSpec::Kind::overlay;
  page.layer = oneWord("Bonjour", {40, 60, 200, 90});
  doc.pages = {page};
  ASSERT_TRUE(write(doc, out).ok());
  std::ifstream kept(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
  Result<int64_t> count = pageCount(out);
  ASSERT_TRUE(count.ok()) << count.error().describe();
  EXPECT_EQ(count.value(), pageCount(src).value());
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{".out.pdf.tmp", "out.pdf", "out.pdf.tmp", "out.tmp", "src.pdf", "victim"}));
}

TEST(LayerFont, IsTheCommittedGlyphLessTrueTypeFont) {
  std::string_view f = layerFont();
  ASSERT_GT(f.size(), 12u);
  EXPECT_EQ(f.substr(0, 4), std::string_view("\0\1\0\0", 4)) << "TrueType outlines";
  std::ifstream in(ZIMBREL_SOURCE_DIR "/src/pdf/fonts/pdf.ttf", std::ios::binary);
  EXPECT_EQ(f, std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace
}  // namespace zimbrel::pdf
