// Scans as people make them, through the real program and tools: a fax of
// several pages in one TIFF, a letter scanned into a PDF whose small print a
// render would blur, and images stored sideways or upside down.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <filesystem>

#include <gtest/gtest.h>

#include "common/tiny_image.h"
#include "e2e_util.h"
#include "page_measures.h"
#include "shared_program.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::vector<std::string>> kFax = {
    {"Télécopie de la mairie, première feuille.", "Objet : demande de permis de construire."},
    {"Deuxième feuille : plan du terrain joint.", "Surface habitable prévue de cent mètres."},
    {"Troisième feuille : signature du demandeur.", "Fait à Lyon le quatre février."},
};

const std::vector<std::string> kLetter = {"Réf. : 2024/357", "Objet : facture du 12 mars, montant 1 234,56 €",
                                          "Veuillez agréer nos salutations distinguées."};

// A bilevel page of `lines` at 200 DPI, as a fax machine sends it.
std::string faxPage(const std::string& path, const std::vector<std::string>& lines) {
  std::string cmd = "convert -size 1700x1000 xc:white -font " + std::string(docs::kFont) + " -pointsize 40";
  for (std::size_t l = 0; l < lines.size(); ++l) {
    cmd += " -annotate +120+" + std::to_string(200 + 100 * l) + " " + docs::quote(lines[l]);
  }
  docs::sh(cmd + " -colorspace Gray " + docs::quote(path));
  return path;
}

// A letter scanned at 300 DPI on A4 (2480 x 3507 pixels), its lines in small
// print, stored as a JPEG of quality 75 filling its PDF page.
void letterScan(const std::string& jpeg, const std::string& pdf) {
  std::string cmd = "convert -size 2480x3507 xc:white -font " + std::string(docs::kFont) + " -pointsize 16";
  for (std::size_t l = 0; l < kLetter.size(); ++l) {
    cmd += " -annotate +200+" + std::to_string(300 + 100 * l) + " " + docs::quote(kLetter[l]);
  }
  docs::sh(cmd + " -colorspace Gray -quality 75 " + docs::quote(jpeg));
  docs::scanPdf(pdf, {jpeg}, 300);
}

const std::vector<std::string> kNote = {"Madame, Monsieur,", "Nous avons bien reçu votre demande du 14 février.",
                                        "Veuillez agréer nos salutations distinguées."};

// `jpeg` with an EXIF orientation of `orientation` right after its start.
void exifJpeg(const std::string& jpeg, int orientation, const std::string& out) {
  const std::string bytes = readBytes(jpeg);
  std::ofstream(out, std::ios::binary) << bytes.substr(0, 2)
                                       << zimbrel::testing::exifSegment("MM", {{274, 3, orientation}})
                                       << bytes.substr(2);
}

// The filter and depth of the image each page of `pdf` draws.
std::vector<std::string> pageImageKinds(const std::string& pdf) {
  QPDF q;
  q.processFile(pdf.c_str());
  std::vector<std::string> kinds;
  for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(q).getAllPages()) {
    for (auto& [name, image] : page.getImages()) {
      QPDFObjectHandle d = image.getDict();
      kinds.push_back(d.getKey("/Filter").unparse() + " " + d.getKey("/BitsPerComponent").unparse());
    }
  }
  return kinds;
}

class Scans : public SharedProgram<Scans> {
 protected:
  static void SetUpTestSuite() {
    makeFolders();
    makeDocuments([] {
      std::string pages;
      for (std::size_t n = 0; n < kFax.size(); ++n) {
        pages += " " + docs::quote(faxPage(file("fax" + std::to_string(n + 1) + ".png"), kFax[n]));
      }
      docs::sh("convert" + pages + " -threshold 50% -compress Group4 -units PixelsPerInch -density 200 " +
               docs::quote(file("fax.tif")));
      docs::sh("convert " + docs::quote(file("fax1.png")) +
               " -threshold 50% -compress Group4 -units PixelsPerInch"
               " -density 200 " +
               docs::quote(file("fax1.tif")));
      letterScan(file("letter.jpg"), file("letter.pdf"));
      turnedNotes();
    });
    startProgram();
  }

  // A note at 150 DPI upright (a PNG), stored sideways (a PNG), upside down (a
  // TIFF), and turned in its pixels with the EXIF orientation that shows it
  // upright (JPEGs, orientations 6 and 3).
  static void turnedNotes() {
    docs::textImage(file("note.jpg"), kNote, 1240, 900, 30);
    const std::string note = docs::quote(file("note.jpg")), density = " -units PixelsPerInch -density 150 ";
    docs::sh("convert " + note + density + docs::quote(file("note.png")));
    docs::sh("convert " + note + " -rotate 90" + density + docs::quote(file("sideways.png")));
    docs::sh("convert " + note + " -rotate 180 -compress zip" + density + docs::quote(file("upside.tif")));
    docs::sh("convert " + note + " -rotate -90 -quality 90" + density + docs::quote(file("left.jpg")));
    docs::sh("convert " + note + " -rotate 180 -quality 90" + density + docs::quote(file("round.jpg")));
    exifJpeg(file("left.jpg"), 6, file("exif6.jpg"));
    exifJpeg(file("round.jpg"), 3, file("exif3.jpg"));
  }

  static json run(const std::string& name, int dpi, json opts = json::object()) {
    return runDocument(name, file(name), std::move(opts),
                       {{"dpi", dpi}, {"langs", "fra"}, {"outputs", {"pdf", "txt", "docx"}}});
  }
};

TEST_F(Scans, EveryPageOfAFaxTiffIsAPageOfEachOutputAndStaysBilevel) {
  json job = run("fax.tif", 300);
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["pages"], 3);
  EXPECT_EQ(job["firstFrameOnly"], false);
  const std::string pdf = job["outPdf"];
  std::printf("fax.tif %ju bytes, its searchable PDF %ju bytes\n",
              static_cast<uintmax_t>(fs::file_size(file("fax.tif"))), static_cast<uintmax_t>(fs::file_size(pdf)));
  // The fax's own Group 4 data, as it came: no page is made 8-bit grey.
  EXPECT_EQ(pageImageKinds(pdf), std::vector<std::string>(3, "/CCITTFaxDecode 1"));
  EXPECT_LE(fs::file_size(pdf), fs::file_size(file("fax.tif")) + 40 * 1024);
  ASSERT_EQ(pdfPages(pdf), 3);
  // Shown as it was sent, black on white: page 2 drawn at the fax's
  // resolution is its second page, but for a few pixels at the edges of
  // strokes that the renderer smooths.
  const std::string shown = base().path() + "/shown2", sent = base().path() + "/sent2.pgm";
  tool("pdftoppm -f 2 -l 2 -r 200 -gray -singlefile " + docs::quote(pdf) + " " + docs::quote(shown));
  tool("convert " + docs::quote(file("fax.tif") + "[1]") + " " + docs::quote(sent));
  const std::string differ = tool("compare -fuzz 50% -metric AE " + docs::quote(sent) + " " +
                                  docs::quote(shown + ".pgm") + " null: 2>&1; true");
  EXPECT_LT(std::stod(differ), 1700 * 1000 / 1000.0) << differ;

  const std::string txt = readBytes(job["outTxt"]).substr(3), docx = docxText(job["outDocx"]);
  const std::vector<std::string> txtPages = [&] {
    std::vector<std::string> out;
    std::istringstream in(txt);
    for (std::string page; std::getline(in, page, '\f');) out.push_back(page);
    return out;
  }();
  ASSERT_EQ(txtPages.size(), 3u) << txt;  // after the byte order mark, each page ended by a form feed
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string want = joined(kFax[static_cast<std::size_t>(n - 1)]);
    const double inPdf = cer(want, pdfText(pdf, n)), inPdfium = cer(want, readWith("pdfium", pdf, n).text);
    std::printf("fax page %d: character error rate %.4f in pdftotext, %.4f in PDFium, %.4f in the text file\n", n,
                inPdf, inPdfium, cer(want, txtPages[static_cast<std::size_t>(n - 1)]));
    EXPECT_LT(inPdf, 0.05) << pdfText(pdf, n);
    EXPECT_LT(inPdfium, 0.05);
    EXPECT_LT(cer(want, txtPages[static_cast<std::size_t>(n - 1)]), 0.05) << txt;
    EXPECT_TRUE(hasWords(docx, {n == 1 ? "mairie" : n == 2 ? "terrain" : "signature"})) << docx;
  }
}

TEST_F(Scans, AOnePageFaxKeepsItsGroup4Data) {
  json job = run("fax1.tif", 300);
  ASSERT_EQ(job["status"], "termine") << job.dump();
  std::printf("fax1.tif %ju bytes, its searchable PDF %ju bytes\n",
              static_cast<uintmax_t>(fs::file_size(file("fax1.tif"))),
              static_cast<uintmax_t>(fs::file_size(std::string(job["outPdf"]))));
  EXPECT_EQ(pageImageKinds(job["outPdf"]), std::vector<std::string>{"/CCITTFaxDecode 1"});
  EXPECT_LT(cer(joined(kFax[0]), pdfText(job["outPdf"], 1)), 0.05);
}

TEST_F(Scans, AFullPageScanIsReadAsItIsStoredAndItsWordsSitOnTheImage) {
  json job = run("letter.pdf", 300);
  ASSERT_EQ(job["status"], "termine") << job.dump();
  const std::string pdf = job["outPdf"], want = joined(kLetter);
  // What Tesseract reads of the stored image itself: the boxes the words
  // must have in the PDF, in points.
  const std::string own = base().path() + "/own";
  tool("OMP_THREAD_LIMIT=1 tesseract " + docs::quote(file("letter.jpg")) + " " + docs::quote(own) +
       " -l fra --psm 3 --dpi 300 tsv 2>/dev/null");
  const std::vector<WordBox> recognised = tableWords(readBytes(own + ".tsv"), 300);
  ASSERT_FALSE(recognised.empty());

  const std::string text = pdfText(pdf, 1);
  EXPECT_NE(text.find("Réf. : 2024/357"), std::string::npos) << text;
  EXPECT_NE(readBytes(job["outTxt"]).find("Réf. : 2024/357"), std::string::npos);
  const ReadPage pdfium = readWith("pdfium", pdf);
  const double overlap = meanOverlap(recognised, pdftotextWords(pdf)),
               pdfiumOverlap = meanOverlap(recognised, pdfium.words);
  std::printf("letter: character error rate %.4f in pdftotext, %.4f in PDFium; word box overlap %.3f, %.3f\n",
              cer(want, text), cer(want, pdfium.text), overlap, pdfiumOverlap);
  EXPECT_LT(cer(want, text), 0.02) << text;
  EXPECT_LT(cer(want, pdfium.text), 0.02) << pdfium.text;
  EXPECT_GE(overlap, 0.9);
  EXPECT_GE(pdfiumOverlap, 0.9);
}

TEST_F(Scans, ImagesStoredTurnedAreReadUprightWithTheirWordsWhereTheyStand) {
  json upright = run("note.png", 150);
  ASSERT_EQ(upright["status"], "termine") << upright.dump();
  const std::vector<WordBox> where = pdftotextWords(upright["outPdf"]);
  ASSERT_FALSE(where.empty());
  const std::string want = joined(kNote);
  struct Case {
    const char* name;
    bool straighten;  // "Redresser"
    bool checked;     // turned by the orientation check, which the job says
  } cases[] = {
      {"sideways.png", false, true},  // reads so badly that it is checked
      {"upside.tif", true, true},
      {"exif6.jpg", false, false},  // turned as its EXIF orientation says
      {"exif3.jpg", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json job = run(c.name, 150, {{"rotate", c.straighten}});
    ASSERT_EQ(job["status"], "termine") << job.dump();
    EXPECT_EQ(job.value("turned", json::array()), c.checked ? json::array({1}) : json::array()) << job.dump();
    const std::string pdf = job["outPdf"], text = pdfText(pdf, 1), txt = readBytes(job["outTxt"]).substr(3);
    const double overlap = meanOverlap(where, pdftotextWords(pdf));
    std::printf("%s: character error rate %.4f in pdftotext, %.4f in the text file; word box overlap %.3f\n", c.name,
                cer(want, text), cer(want, txt), overlap);
    EXPECT_LE(cer(want, text), 0.02) << text;
    EXPECT_LE(cer(want, txt), 0.02) << txt;
    // Shown upright: the words stand where they stand on the upright note.
    EXPECT_GE(overlap, 0.8);
  }
}

}  // namespace
}  // namespace zimbrel::e2e
