// The searchable PDF as a document: its XMP metadata after the write, a
// damaged PDF that only Poppler opens, a CMYK photo's colours, and a cancel
// that comes while the PDF is being written. Real program, real tools.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <array>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/version.h"
#include "common/pdf_file.h"
#include "e2e_util.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;
constexpr int kDpi = 200;

int qpdfCheck(const std::string& pdf) {
  int status = std::system(("qpdf --check " + docs::quote(pdf) + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A scanned page of `jpeg` at 150 DPI with an XMP packet from its scanner.
void scanWithXmp(const std::string& path, const std::string& jpeg) {
  const std::string xmp =
      "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
      "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'\n"
      "  xmp:CreateDate='2019-05-01T08:00:00+02:00' xmp:ModifyDate='2019-05-01T08:00:00+02:00'"
      " xmp:MetadataDate='2019-05-01T08:00:00+02:00' xmp:CreatorTool='Scanner 7'/>\n"
      "<rdf:Description rdf:about='' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'"
      " xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
      "  <pdf:Producer>Scanner 7 PDF</pdf:Producer>\n"
      "  <dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Facture de mars</rdf:li></rdf:Alt></dc:title>\n"
      "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n" +
      std::string(400, ' ') + "\n<?xpacket end='w'?>";
  std::ofstream(path, std::ios::binary) << docs::oneScanPdf(
      jpeg, "/Metadata 6 0 R", "",
      {
          testing::streamObject("/Type /Metadata /Subtype /XML", xmp),
          "<< /Title (Facture de mars) /Producer (Scanner 7 PDF) /ModDate (D:20190501080000+02'00') >>",
      },
      "/Info 7 0 R");
}

// A text page whose file qpdf gives up on while Poppler reads it: the
// cross-reference table is gone, and of the two trailers left in the body
// the first, the one qpdf's repair takes, names no catalog.
void damagedPdf(const std::string& path) {
  const std::string text =
      "BT /F1 28 Tf 72 700 Td (Bonjour le monde, page reconstruite.) Tj 0 -40 Td (Merci beaucoup.) Tj ET";
  std::string pdf = "%PDF-1.4\n";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>"
      " /Contents 4 0 R >>",
      testing::streamObject("", text),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  for (std::size_t k = 0; k < objects.size(); ++k) {
    if (k == 2) pdf += "trailer\n<< /Size 6 >>\n";
    pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n999999\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << pdf;
}

// One text page and `dests` named destinations, each an object of its own:
// little for Poppler to read, much for the writer to write.
void manyDestinations(const std::string& path, int dests) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 4 0 R >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >>"
      " /Contents 6 0 R >>",
      "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testing::streamObject("", "BT /F1 14 Tf 72 760 Td (This page carries its own text, long enough to keep.) Tj ET"),
  };
  std::string names;
  for (int d = 0; d < dests; ++d) {
    char name[16];
    std::snprintf(name, sizeof name, "(d%07d) ", d);
    names += name + std::to_string(7 + d) + " 0 R ";
    objects.push_back("[3 0 R /XYZ 0 " + std::to_string(d % 800) + " 0]");
  }
  objects[3] = "<< /Names [" + names + "] >>";
  std::ofstream(path, std::ios::binary) << testing::buildPdf(objects, "/Root 1 0 R");
}

// The sRGB colour of pixel (x, y) of an image, as ImageMagick gives it.
std::array<int, 3> pixel(const std::string& image, int x, int y) {
  const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
  std::string p = tool("convert " + docs::quote(image) + " -colorspace sRGB -format '%[fx:int(255*" + at +
                       ".r+.5)] %[fx:int(255*" + at + ".g+.5)] %[fx:int(255*" + at + ".b+.5)]' info:");
  std::array<int, 3> rgb{-1, -1, -1};
  std::sscanf(p.c_str(), "%d %d %d", &rgb[0], &rgb[1], &rgb[2]);
  return rgb;
}

class PdfDocument : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new ScratchDir;
    files_ = base_->path() + "/files";
    fs::create_directories(files_);
    program_ = new Program(base_->path(), {{"HOME", base_->path() + "/home"}});
    ASSERT_TRUE(program_->start());
  }
  static void TearDownTestSuite() {
    delete program_;
    delete base_;
  }

  static std::string file(const std::string& n) { return files_ + "/" + n; }
  static std::string results() { return base_->path() + "/home/Documents/Zimbrel PDF OCR"; }

  static std::string upload(const std::string& name) {
    auto ids =
        uploadJobs(*program_, {{"dpi", kDpi}, {"langs", "fra"}, {"outputs", {"pdf", "txt"}}}, {{name, file(name)}});
    return ids.size() == 1 ? ids[0] : "";
  }
  static json run(const std::string& name) {
    const std::string id = upload(name);
    return id.empty() ? json(nullptr) : waitEnd(*program_, id);
  }

  static ScratchDir* base_;
  static std::string files_;
  static Program* program_;
};
ScratchDir* PdfDocument::base_ = nullptr;
std::string PdfDocument::files_;
Program* PdfDocument::program_ = nullptr;

TEST_F(PdfDocument, XmpMetadataSaysWhoWroteItAndWhenAsTheInfoDoes) {
  docs::textImage(file("page.jpg"), {"Facture numéro 1204 du mois de mars.", "Montant total à payer."});
  scanWithXmp(file("scan-xmp.pdf"), file("page.jpg"));
  json job = run("scan-xmp.pdf");
  ASSERT_EQ(job["status"], "termine") << job.dump();
  const std::string out = job["outPdf"];
  EXPECT_EQ(qpdfCheck(out), 0);
  // ExifTool reads the Info dictionary and the XMP packet on their own.
  json read = json::parse(tool("exiftool -j -G1 -a " + docs::quote(out)))[0];
  const std::string producer = std::string("Zimbrel PDF OCR ") + kVersion;
  EXPECT_EQ(read["XMP-pdf:Producer"], producer) << read.dump(1);
  EXPECT_EQ(read["PDF:Producer"], producer);
  // The same instant in both, in UTC: "2026:12:30 10:48:37Z" and "...+00:00".
  const std::string info = read["PDF:ModifyDate"];
  ASSERT_EQ(info.size(), 20u) << info;
  EXPECT_EQ(info.back(), 'Z');
  const std::string instant = info.substr(0, 19) + "+00:00";
  EXPECT_EQ(read["XMP-xmp:ModifyDate"], instant);
  EXPECT_EQ(read["XMP-xmp:MetadataDate"], instant);
  // What the scanner said stays.
  EXPECT_EQ(read["XMP-xmp:CreateDate"], "2019:05:01 08:00:00+02:00");
  EXPECT_EQ(read["XMP-xmp:CreatorTool"], "Scanner 7");
  EXPECT_EQ(read["XMP-dc:Title"], "Facture de mars");
  EXPECT_FALSE(read.contains("ExifTool:Warning")) << read["ExifTool:Warning"];
  EXPECT_EQ(docs::readBytes(program_->dataDir() + "/journal.txt").find("XMP"), std::string::npos);
}

TEST_F(PdfDocument, DamagedPdfThatOnlyPopplerReadsIsRebuiltFromItsRenderedPage) {
  damagedPdf(file("damaged.pdf"));
  ASSERT_EQ(qpdfCheck(file("damaged.pdf")), 2) << "qpdf must refuse the fixture";
  ASSERT_TRUE(hasWords(pdfText(file("damaged.pdf"), 1), {"page reconstruite"}));
  json job = run("damaged.pdf");
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["kept"], 0);
  const std::string out = job["outPdf"];
  EXPECT_EQ(qpdfCheck(out), 0);
  EXPECT_EQ(tool("mutool info " + docs::quote(out) + " 2>&1 >/dev/null"), "");
  EXPECT_EQ(pdfPages(out), 1);
  auto [w, h] = pdfPageSize(out);
  EXPECT_NEAR(w, 612, 0.5);
  EXPECT_NEAR(h, 792, 0.5);
  // The page is now the rendered image, with the recognised words on it.
  QPDF q;
  q.processFile(out.c_str());
  auto images = QPDFPageDocumentHelper(q).getAllPages().at(0).getImages();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images.begin()->second.getDict().getKey("/Filter").getName(), "/DCTDecode");
  EXPECT_TRUE(hasWords(pdfText(out, 1), {"Bonjour", "reconstruite", "Merci"}));
}

TEST_F(PdfDocument, CmykPhotoKeepsItsColoursOnThePage) {
  // Red and blue bands over white, with text: ImageMagick writes CMYK JPEGs
  // as Adobe's programs do, with inverted samples.
  docs::sh(
      "convert -size 1240x900 xc:white -fill 'rgb(210,30,30)' -draw 'rectangle 0,600 620,900'"
      " -fill 'rgb(30,60,200)' -draw 'rectangle 620,600 1240,900' -font " +
      std::string(docs::kFont) +
      " -pointsize 40 -fill black -annotate +90+120 'Photo en quadrichromie'"
      " -annotate +90+220 'Les couleurs restent justes.' -colorspace CMYK -quality 92"
      " -units PixelsPerInch -density 200 " +
      docs::quote(file("cmyk.jpg")));
  ASSERT_NE(tool("identify -format '%[colorspace]' " + docs::quote(file("cmyk.jpg"))).find("CMYK"), std::string::npos);
  json job = run("cmyk.jpg");
  ASSERT_EQ(job["status"], "termine") << job.dump();
  const std::string out = job["outPdf"];
  EXPECT_EQ(qpdfCheck(out), 0);
  EXPECT_TRUE(hasWords(pdfText(out, 1), {"quadrichromie", "couleurs"}));
  // Shown by Poppler pixel for pixel (the page is the image at the job's DPI).
  const std::string shown = base_->path() + "/cmyk-shown";
  tool("pdftoppm -r " + std::to_string(kDpi) + " -png -singlefile " + docs::quote(out) + " " + docs::quote(shown));
  // Poppler turns CMYK into RGB by its own rule, not ImageMagick's, so the
  // colours are compared by what a reader sees: white stays white and each
  // band keeps its hue. Samples read the wrong way up would turn the white
  // black and the red dark cyan.
  auto rgb = [](std::array<int, 3> c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
  };
  const std::array<int, 3> white = pixel(shown + ".png", 1100, 400), red = pixel(shown + ".png", 300, 750),
                           blue = pixel(shown + ".png", 900, 750);
  EXPECT_GE(std::min({white[0], white[1], white[2]}), 230) << rgb(white);
  EXPECT_TRUE(red[0] > 150 && red[1] < 100 && red[2] < 100) << rgb(red);
  EXPECT_TRUE(blue[2] > 110 && blue[2] > blue[0] + 60 && blue[2] > blue[1] + 40) << rgb(blue);
  std::printf("shown: white %s, red %s, blue %s (ImageMagick's own reading: red %s, blue %s)\n", rgb(white).c_str(),
              rgb(red).c_str(), rgb(blue).c_str(), rgb(pixel(file("cmyk.jpg"), 300, 750)).c_str(),
              rgb(pixel(file("cmyk.jpg"), 900, 750)).c_str());
}

TEST_F(PdfDocument, CancelWhileThePdfIsWrittenLeavesNoOutput) {
  manyDestinations(file("destinations.pdf"), 100000);
  const std::string id = upload("destinations.pdf");
  ASSERT_FALSE(id.empty());
  // The job's outputs, the writer's temporary (a short name of its own
  // beside them) among them.
  auto outputs = [] {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(results(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("destinations") || name.ends_with(".tmp")) found.push_back(name);
    }
    return found;
  };
  // The temporary file shows the write has begun.
  auto writing = [&] {
    for (const std::string& f : outputs()) {
      if (f.ends_with(".tmp")) return true;
    }
    return false;
  };
  ASSERT_TRUE(eventually(writing, 300s)) << jobById(*program_, id).dump();
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(program_->call("cancel", {{"id", id}}), json({{"ok", true}}));
  json job = waitEnd(*program_, id, 120s);
  std::printf("cancel during the write: the job ended %.0f ms after it\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
  EXPECT_EQ(job["status"], "annule") << job.dump();
  EXPECT_EQ(job["outPdf"], "");
  const std::vector<std::string> left = outputs();
  EXPECT_TRUE(left.empty()) << left[0];
}

// Two pages of text in Helvetica, a font the file does not carry: the first
// too short to be kept, so it is rendered and recognised; the second kept.
std::string unembeddedFontPdf() {
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  auto page = [](int contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents " +
           std::to_string(contents) + " 0 R >>";
  };
  return testing::buildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page(5), page(6),
       testing::streamObject("", "BT /F1 48 Tf 72 600 Td (Total 12) Tj ET"),
       testing::streamObject("",
                             "BT /F1 14 Tf 72 700 Td (Ceci est une longue ligne de texte qui reste telle quelle.) "
                             "Tj ET"),
       font},
      "/Root 1 0 R");
}

// A page drawn without its text because its font is found nowhere is not
// passed over: the job finishes, and says which page lost its text.
TEST(MissingFont, APageRenderedWithoutItsFontIsNamedInTheJob) {
  ScratchDir base;
  const std::string fonts = base.path() + "/fonts.conf";
  writeBytes(fonts,
             "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + base.path() + "/fontcache</cachedir></fontconfig>\n");
  const std::string pdf = base.path() + "/total.pdf";
  writeBytes(pdf, unembeddedFontPdf());
  struct Case {
    const char* name;
    std::string fontConfig;  // "" for the system's own
    json missing;
  };
  const Case cases[] = {
      {"no font at all", fonts, json::array({1})},
      {"the system's fonts", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir data;
    std::map<std::string, std::string> env = {{"HOME", data.path() + "/home"}};
    if (!c.fontConfig.empty()) env["FONTCONFIG_FILE"] = c.fontConfig;
    Program p(data.path(), env);
    ASSERT_TRUE(p.start());
    auto ids = uploadJobs(p, {{"dpi", kDpi}, {"langs", "fra"}, {"outputs", {"txt", "docx"}}}, {{"total.pdf", pdf}});
    ASSERT_EQ(ids.size(), 1u);
    json job = waitEnd(p, ids[0]);
    ASSERT_EQ(job["status"], "termine") << job.dump();
    EXPECT_EQ(job["kept"], 1);
    std::string text = readBytes(p.dataDir() + "/textes/" + ids[0] + ".txt");
    if (c.missing.is_null()) {
      EXPECT_TRUE(!job.contains("missingFont") || job["missingFont"] == json::array()) << job.dump();
      EXPECT_TRUE(hasWords(text, {"Total"}));
    } else {
      EXPECT_EQ(job["missingFont"], c.missing) << job.dump();
      // What the note is about: the rendered page lost its words.
      EXPECT_EQ(text.find("Total"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace zimbrel::e2e
