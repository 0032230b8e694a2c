// The searchable PDF as its users meet it: opened in qpdf, MuPDF and
// Poppler, searched, rendered, compared with the document it came from and
// with what Tesseract's own PDF gave for the same pages.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

#include "arabic_page.h"
#include "base/version.h"
#include "common/pdf_file.h"
#include "e2e_util.h"
#include "page_measures.h"
#include "shared_program.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kPage1 = {"Bonjour le monde, voici la première page.", "Les élèves étudient à l'école.",
                                         "Une troisième ligne pour mesurer le texte."};
const std::vector<std::string> kPage2 = {"Deuxième feuille du document numérisé.", "Merci beaucoup et à bientôt."};
constexpr int kDpi = 200;
using docs::kLetter;
const std::vector<std::string> kCapitals = {"FACTURE N 2024", "REGLEE LE 12 MARS"};
constexpr double kSkewDegrees = 2.6;
const std::string kStamp = "Recu le 12/03/2024 par le service courrier, reference 2024/357, page 1";

// ---- Reading PDFs ------------------------------------------------------------

// The raw bytes of every image drawn by the pages, page by page.
std::vector<std::string> imageStreams(const std::string& pdf) {
  QPDF q;
  q.processFile(pdf.c_str());
  std::vector<std::string> images;
  for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(q).getAllPages()) {
    for (auto& [name, image] : page.getImages()) {
      auto data = image.getRawStreamData();
      images.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
  }
  return images;
}

// Each page's decoded content streams and its resources as qpdf prints them.
std::vector<std::string> pageContents(const std::string& pdf) {
  QPDF q;
  q.processFile(pdf.c_str());
  std::vector<std::string> pages;
  for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(q).getAllPages()) {
    std::string all;
    for (QPDFObjectHandle s : page.getPageContents()) {
      auto data = s.getStreamData(qpdf_dl_generalized);
      all.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    // Object numbers change when the file is written again; what they hold does not.
    std::string resources = page.getAttribute("/Resources", false).unparseResolved();
    pages.push_back(all + "\nresources: " + std::regex_replace(resources, std::regex("\\d+ \\d+ R"), "R"));
  }
  return pages;
}

struct Checked {
  int qpdfStatus = -1;
  std::string mutoolComplaints;
};

int exitStatus(const std::string& cmd) {
  int status = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What qpdf --check and MuPDF say of a file. MuPDF's own note that this
// build has no colour management is said of every file and left out.
Checked check(const std::string& pdf) {
  Checked c;
  c.qpdfStatus = exitStatus("qpdf --check " + docs::quote(pdf));
  std::string said = tool("mutool draw -q -F txt -o /dev/null " + docs::quote(pdf) + " 2>&1; mutool info " +
                          docs::quote(pdf) + " 2>&1 >/dev/null");
  c.mutoolComplaints = std::regex_replace(said, std::regex("warning: ICC support is not available\n"), "");
  return c;
}

// "W x H" of each page as pdfinfo prints it.
std::vector<std::string> pageSizes(const std::string& pdf) {
  std::string info = tool("pdfinfo -f 1 -l 9999 " + docs::quote(pdf));
  std::vector<std::string> sizes;
  std::regex line("Page +\\d+ size: +([0-9.]+ x [0-9.]+)");
  for (std::sregex_iterator it(info.begin(), info.end(), line), end; it != end; ++it) sizes.push_back((*it)[1]);
  return sizes;
}

struct BoxFigures {
  double medianHeight = 0;
  double overlapping = 0;
};
BoxFigures boxFigures(const std::vector<WordBox>& words) {
  BoxFigures f;
  if (words.empty()) return f;
  std::vector<double> heights;
  int crossing = 0;
  for (const WordBox& a : words) {
    heights.push_back(a.y1 - a.y0);
    crossing += std::any_of(words.begin(), words.end(), [&](const WordBox& b) {
      return &a != &b && std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > 1 &&
             std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > 1;
    });
  }
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  f.medianHeight = heights[heights.size() / 2];
  f.overlapping = static_cast<double>(crossing) / static_cast<double>(words.size());
  return f;
}

// The share of the words of `level` (a straight page) whose centre, turned
// clockwise by `degrees` about the page's centre (cx, cy), falls within a
// third of its height of the same word's centre in `slanted`.
double shareOnTheSlant(const std::vector<WordBox>& level, std::vector<WordBox> slanted, double degrees, double cx,
                       double cy) {
  const double t = degrees * 3.14159265358979 / 180;
  int near = 0;
  for (const WordBox& w : level) {
    auto it = std::find_if(slanted.begin(), slanted.end(), [&](const WordBox& b) { return b.text == w.text; });
    if (it == slanted.end()) continue;
    const double x = (w.x0 + w.x1) / 2 - cx, y = (w.y0 + w.y1) / 2 - cy;
    const double tx = cx + x * std::cos(t) - y * std::sin(t), ty = cy + x * std::sin(t) + y * std::cos(t);
    near += std::hypot(tx - (it->x0 + it->x1) / 2, ty - (it->y0 + it->y1) / 2) < (w.y1 - w.y0) / 3;
    slanted.erase(it);
  }
  return level.empty() ? 0 : static_cast<double>(near) / static_cast<double>(level.size());
}

// The /Rotate of page 1 as qpdf reads it (0 when it has none).
int pageRotate(const std::string& pdf) {
  QPDF q;
  q.processFile(pdf.c_str());
  QPDFObjectHandle r = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle().getKey("/Rotate");
  return r.isInteger() ? r.getIntValueAsInt() : 0;
}

// ---- Fixtures --------------------------------------------------------------------

// A scanned page with a bookmark to it, page labels, a link over its first
// line, a named destination and a title.
void structuredScan(const std::string& path, const std::string& jpeg) {
  std::ofstream(path, std::ios::binary) << docs::oneScanPdf(
      jpeg,
      "/Outlines 6 0 R /PageMode /UseOutlines /PageLabels << /Nums [0 << /S /r /St 4 >>] >>"
      " /Names << /Dests << /Names [(debut) [3 0 R /Fit]] >> >>",
      "/Annots [8 0 R]",
      {
          "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
          "<< /Title (Premier chapitre) /Parent 6 0 R /Dest [3 0 R /Fit] >>",
          "<< /Type /Annot /Subtype /Link /Rect [40 380 300 400] /Border [0 0 0]"
          " /A << /S /URI /URI (https://exemple.fr/facture) >> >>",
          "<< /Title (Facture de mars) /Author (Comptabilite) >>",
      },
      "/Info 9 0 R");
}

// `scan` with `line` laid on as text (Helvetica, 10 points) at the bottom of
// its page: a scan that the scanner or a mail room stamped.
void stampedScan(const std::string& path, const std::string& scan, const std::string& line) {
  const std::string stamp = path + ".stamp.pdf", ps = path + ".ps";
  std::ofstream(ps) << "%!PS\n/Helvetica findfont 10 scalefont setfont\n72 40 moveto (" + line + ") show\nshowpage\n";
  docs::sh("gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=a4 -sDEVICE=pdfwrite -sOutputFile=" + docs::quote(stamp) + " " +
           docs::quote(ps));
  docs::sh("qpdf " + docs::quote(scan) + " --overlay " + docs::quote(stamp) + " -- " + docs::quote(path));
}

// The words of `text` in alphabetical order, one blank between them: texts
// that hold the same words compare equal whatever order a reader takes.
std::string sortedWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
  std::sort(words.begin(), words.end());
  std::string all;
  for (const std::string& w : words) all += w + " ";
  return all;
}

// How often `word` stands in `text`.
int occurrences(const std::string& text, const std::string& word) {
  int n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

class SearchablePdf : public SharedProgram<SearchablePdf> {
 protected:
  static void SetUpTestSuite() {
    makeFolders();
    makeDocuments([] {
      docs::textImage(file("p1.jpg"), kPage1);
      docs::textImage(file("p2.jpg"), kPage2);
      docs::scanPdf(file("scan.pdf"), {file("p1.jpg"), file("p2.jpg")});
      structuredScan(file("structured.pdf"), file("p1.jpg"));
      docs::textImage(file("turned.jpg"), {"Cette page était tournée sur le côté.", "Elle revient droite."}, 1240, 900,
                      30, 90);
      docs::scanPdf(file("turned.pdf"), {file("turned.jpg")});
      docs::scanPdf(file("p2.pdf"), {file("p2.jpg")});
      docs::textPdf(file("text.pdf"), {{"This page already carries its own text layer, long enough to keep.",
                                        "Second line of the original text."}});
      docs::unitePdfs({file("text.pdf"), file("p2.pdf")}, file("mixed.pdf"));
      arabicPage(file("facture.png"));
      // The same page without a resolution, and with one of 300 dots per inch.
      docs::sh("convert " + docs::quote(file("p1.jpg")) + " -strip " + docs::quote(file("bare.png")));
      docs::sh("convert " + docs::quote(file("p1.jpg")) + " -units PixelsPerInch -density 300 " +
               docs::quote(file("dense.png")));
      // A letter scanned straight and 2.6 degrees askew, the same letter upside
      // down, and short pages of capitals upright, one of them shown by /Rotate.
      docs::textImage(file("level.jpg"), kLetter, 1240, 900, 30, 0, 44);
      docs::scanPdf(file("level.pdf"), {file("level.jpg")});
      docs::sh("convert " + docs::quote(file("level.jpg")) + " -virtual-pixel white -distort SRT " +
               std::to_string(kSkewDegrees) + " -quality 90 " + docs::quote(file("skewed.jpg")));
      docs::scanPdf(file("skewed.pdf"), {file("skewed.jpg")});
      docs::textImage(file("letter-a4.jpg"), kLetter, 1240, 1754, 30, 0, 44);
      docs::scanPdf(file("letter-a4.pdf"), {file("letter-a4.jpg")});
      stampedScan(file("stamped.pdf"), file("letter-a4.pdf"), kStamp);
      docs::textImage(file("upside.jpg"), kLetter, 1240, 900, 30, 180);
      docs::scanPdf(file("upside.pdf"), {file("upside.jpg")});
      docs::textImage(file("caps.jpg"), kCapitals, 1240, 900, 40);
      docs::scanPdf(file("caps.pdf"), {file("caps.jpg")});
      docs::textImage(file("caps270.jpg"), kCapitals, 1240, 900, 40, 270);
      std::ofstream(file("caps90.pdf"), std::ios::binary)
          << docs::oneScanPdf(file("caps270.jpg"), "", "/Rotate 90", {}, "");
    });
    startProgram();
  }

  static json run(const std::string& name, json opts = json::object()) {
    return runDocument(name, file(name), std::move(opts),
                       {{"dpi", kDpi}, {"langs", "fra"}, {"outputs", {"pdf", "txt"}}});
  }

  // What Tesseract's own PDF gives for page `n` of `pdf`, and its word table.
  static std::pair<std::string, std::string> tesseractPage(const std::string& pdf, int n) {
    std::string work = base().path() + "/old" + std::to_string(n);
    std::string page = std::to_string(n);
    tool("pdftoppm -f " + page + " -l " + page + " -r " + std::to_string(kDpi) +
         " -jpeg -jpegopt quality=85 -singlefile " + docs::quote(pdf) + " " + docs::quote(work));
    tool("OMP_THREAD_LIMIT=1 tesseract " + docs::quote(work + ".jpg") + " " + docs::quote(work) +
         " -l fra --psm 3 --dpi " + std::to_string(kDpi) + " pdf tsv 2>/dev/null");
    return {tool("pdftotext -q " + docs::quote(work + ".pdf") + " -"), readBytes(work + ".tsv")};
  }
};

TEST_F(SearchablePdf, ScanKeepsItsImagesAndReadsAtLeastAsWellAsTesseractsPdf) {
  json job = run("scan.pdf");
  ASSERT_EQ(job["status"], "termine") << job.dump();
  const std::string in = file("scan.pdf"), out = job["outPdf"];
  Checked c = check(out);
  EXPECT_EQ(c.qpdfStatus, 0);
  EXPECT_EQ(c.mutoolComplaints, "");
  EXPECT_EQ(pageSizes(out), pageSizes(in));
  ASSERT_EQ(pageSizes(out).size(), 2u);
  EXPECT_LE(fs::file_size(out), fs::file_size(in) * 103 / 100 + 40 * 1024);
  EXPECT_EQ(imageStreams(out), imageStreams(in));

  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    const std::string want = joined(n == 1 ? kPage1 : kPage2);
    auto [oldText, table] = tesseractPage(in, n);
    const double ours = cer(want, pdfText(out, n)), theirs = cer(want, oldText);
    EXPECT_LE(ours, theirs) << pdfText(out, n) << "\nagainst\n" << oldText;
    EXPECT_LT(ours, 0.05);
    if (n == 1) {
      // Selecting a word highlights the word on the image.
      std::vector<WordBox> recognised = tableWords(table, kDpi);
      double overlap = meanOverlap(recognised, pdftotextWords(out));
      std::printf("word box overlap in pdftotext: %.3f; character error rate %.4f (Tesseract's PDF %.4f)\n", overlap,
                  ours, theirs);
      EXPECT_GE(overlap, 0.9);
      // pdf.js shares one box among the characters of a text item, which
      // here spans a line whose words are scaled differently: its boxes
      // drift along the line, so only PDFium's are held to the mark.
      for (const char* reader : {"pdfjs", "pdfium"}) {
        ReadPage read = readWith(reader, out);
        EXPECT_LE(cer(want, read.text), ours + 0.01) << reader << ": " << read.text;
        double readerOverlap = meanOverlap(recognised, read.words);
        std::printf("word box overlap in %s: %.3f\n", reader, readerOverlap);
        EXPECT_GE(readerOverlap, std::string(reader) == "pdfium" ? 0.9 : 0.75) << reader;
      }
    }
  }
}

TEST_F(SearchablePdf, BookmarksPageLabelsLinksAndTitleStay) {
  json job = run("structured.pdf");
  ASSERT_EQ(job["status"], "termine") << job.dump();
  const std::string out = job["outPdf"];
  EXPECT_EQ(check(out).qpdfStatus, 0);
  QPDF q;
  q.processFile(out.c_str());
  auto outlines = QPDFOutlineDocumentHelper(q).getTopLevelOutlines();
  ASSERT_EQ(outlines.size(), 1u);
  EXPECT_EQ(outlines[0].getTitle(), "Premier chapitre");
  EXPECT_TRUE(QPDFPageLabelDocumentHelper(q).hasPageLabels());
  EXPECT_EQ(q.getRoot().getKey("/PageMode").getName(), "/UseOutlines");
  EXPECT_TRUE(q.getRoot().getKey("/Names").getKey("/Dests").isDictionary());
  auto page = QPDFPageDocumentHelper(q).getAllPages().at(0);
  QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
  ASSERT_EQ(annots.getArrayNItems(), 1);
  EXPECT_EQ(annots.getArrayItem(0).getKey("/A").getKey("/URI").getUTF8Value(), "https://exemple.fr/facture");
  std::string info = tool("pdfinfo " + docs::quote(out));
  EXPECT_NE(info.find("Title:           Facture de mars"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Comptabilite"), std::string::npos) << info;
  EXPECT_NE(info.find(std::string("Producer:        Zimbrel PDF OCR ") + kVersion + "\n"), std::string::npos) << info;
  EXPECT_TRUE(hasWords(pdfText(out, 1), {"Bonjour", "école"}));
  // The first page keeps its label "iv".
  QPDFObjectHandle label = QPDFPageLabelDocumentHelper(q).getLabelForPage(0);
  EXPECT_EQ(label.getKey("/S").getName(), "/r");
  EXPECT_EQ(label.getKey("/St").getIntValue(), 4);
}

TEST_F(SearchablePdf, TurnedPageShowsUprightWithItsTextOnIt) {
  json job = run("turned.pdf", {{"rotate", true}});
  ASSERT_EQ(job["status"], "termine") << job.dump();
  const std::string out = job["outPdf"];
  EXPECT_EQ(check(out).qpdfStatus, 0);
  EXPECT_EQ(imageStreams(out), imageStreams(file("turned.pdf")));
  // Rendered as a reader shows it: the landscape page of the original, and
  // the text reads.
  std::string png = base().path() + "/turned-view";
  tool("pdftoppm -r 100 -png -singlefile " + docs::quote(out) + " " + docs::quote(png));
  std::string shown = png + ".png";
  std::string size = tool("identify -format '%w %h' " + docs::quote(shown));
  int w = 0, h = 0;
  std::sscanf(size.c_str(), "%d %d", &w, &h);
  EXPECT_GT(w, h) << size;
  EXPECT_TRUE(hasWords(tool("tesseract " + docs::quote(shown) + " - -l fra 2>/dev/null"), {"page", "droite"}));
  // The invisible words lie on the visible ones: what Poppler reads of the
  // shown page matches what it reads from the words' places.
  std::string text = pdfText(out, 1);
  EXPECT_TRUE(hasWords(text, {"Cette page", "tournée", "droite"})) << text;
  auto words = pdftotextWords(out);
  ASSERT_FALSE(words.empty());
  // Shown upright, the first line runs across the top of the page.
  EXPECT_LT(words[0].y1, h * 72.0 / 100 / 3) << words[0].text;
  EXPECT_GT(words[1].x0, words[0].x0);
}

TEST_F(SearchablePdf, MixedDocumentKeepsItsTextPageUntouched) {
  json job = run("mixed.pdf");
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["kept"], 1);
  const std::string out = job["outPdf"];
  Checked c = check(out);
  EXPECT_EQ(c.qpdfStatus, 0);  // pdfunite's broken trailer of the input is not carried over
  EXPECT_EQ(c.mutoolComplaints, "");
  std::vector<std::string> before = pageContents(file("mixed.pdf")), after = pageContents(out);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  // The scanned page keeps its own drawing, with the text layer after it.
  const std::string drawing = before[1].substr(0, before[1].find("\nresources:"));
  EXPECT_NE(after[1].find(drawing), std::string::npos);
  EXPECT_NE(after[1].find("3 Tr"), std::string::npos);
  EXPECT_TRUE(hasWords(pdfText(out, 2), {"Deuxième", "Merci"}));
}

TEST_F(SearchablePdf, ArabicNumbersOfTheReviewAreFoundInLogicalOrder) {
  json job = run("facture.png", {{"langs", "ara"}});
  ASSERT_EQ(job["status"], "termine") << job.dump();
  ASSERT_GE(job["numChanges"].get<int>(), 1);
  const std::string out = job["outPdf"];
  EXPECT_EQ(fs::path(out).filename(), "facture (OCR).pdf");
  EXPECT_EQ(check(out).qpdfStatus, 0);
  const std::string txt = readBytes(job["outTxt"]).substr(3);
  const std::string pdf = pdfText(out, 1);
  // Every proposed reading is in the PDF.
  std::regex proposed("→ « ([^ ]+) »");
  int found = 0;
  for (std::sregex_iterator it(txt.begin(), txt.end(), proposed), end; it != end; ++it) {
    EXPECT_NE(pdf.find((*it)[1]), std::string::npos) << (*it)[1] << " not in\n" << pdf;
    ++found;
  }
  EXPECT_EQ(found, std::min(job["numChanges"].get<int>(), 12));
  // Each line reads as the text file has it: words and digits in logical
  // order. (Poppler puts the blank after a number in a right-to-left line
  // before it instead, whatever the PDF says: blanks are not compared.)
  std::string lines = txt.substr(0, txt.find("Contrôle des nombres"));
  EXPECT_EQ(textLines(lines, withoutBlanks), textLines(pdf, withoutBlanks)) << pdf;
  // PDFium and pdf.js read every line as it is, blanks included (pdf.js
  // once split the line with the shortest box, whose gaps are wide for its
  // size, and gave its words in the order they stand).
  const std::vector<std::u32string> exact = textLines(lines, normalised);
  for (const char* reader : {"pdfium", "pdfjs"}) {
    EXPECT_EQ(textLines(readWith(reader, out).text, normalised), exact) << reader;
  }
}

TEST_F(SearchablePdf, ImagePagesTakeTheirOwnResolutionOrTheJobs) {
  struct Case {
    const char* name;
    double width, height;  // points
    bool sameImage;        // the file itself is the page's image
  } cases[] = {
      {"p1.jpg", 1240 * 72.0 / kDpi, 900 * 72.0 / kDpi, true},  // JFIF without density
      {"bare.png", 1240 * 72.0 / kDpi, 900 * 72.0 / kDpi, false},
      {"dense.png", 1240 * 72.0 / 300, 900 * 72.0 / 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json job = run(c.name);
    ASSERT_EQ(job["status"], "termine") << job.dump();
    const std::string out = job["outPdf"];
    Checked checked = check(out);
    EXPECT_EQ(checked.qpdfStatus, 0);
    EXPECT_EQ(checked.mutoolComplaints, "");
    auto [w, h] = pdfPageSize(out);
    EXPECT_NEAR(w, c.width, 0.01);
    EXPECT_NEAR(h, c.height, 0.01);
    if (c.sameImage) {
      EXPECT_EQ(imageStreams(out), std::vector<std::string>{readBytes(file(c.name))});
    }
    EXPECT_TRUE(hasWords(pdfText(out, 1), {"Bonjour", "école"}));
    // Lossless: the page renders back to the image's own pixels.
    if (!c.sameImage) {
      std::string png = base().path() + "/back";
      tool("pdfimages -png " + docs::quote(out) + " " + docs::quote(png));
      EXPECT_EQ(tool("compare -metric AE " + docs::quote(png + "-000.png") + " " + docs::quote(file(c.name)) +
                     " null: 2>&1 || true"),
                "0");
    }
  }
}

TEST_F(SearchablePdf, SkewedScanReadsStraightWithItsWordsOnTheSlantedLines) {
  json level = run("level.pdf"), skewed = run("skewed.pdf");
  ASSERT_EQ(level["status"], "termine") << level.dump();
  ASSERT_EQ(skewed["status"], "termine") << skewed.dump();
  const std::string out = skewed["outPdf"], want = joined(kLetter);
  EXPECT_EQ(imageStreams(out), imageStreams(file("skewed.pdf")));
  auto [w, h] = pdfPageSize(out);
  const BoxFigures straight = boxFigures(pdftotextWords(level["outPdf"]));
  for (const char* reader : {"pdftotext", "mutool", "pdfjs", "pdfium"}) {
    SCOPED_TRACE(reader);
    ReadPage read = readWith(reader, out);
    const BoxFigures f = boxFigures(read.words);
    const double slant =
        shareOnTheSlant(readWith(reader, level["outPdf"]).words, read.words, kSkewDegrees, w / 2, h / 2);
    std::printf(
        "%s on the %.1f degree scan: character error rate %.4f, median box height %.1f pt (straight %.1f), "
        "%.1f %% of the boxes over another line, %.0f %% on their slanted words\n",
        reader, kSkewDegrees, cer(want, read.text), f.medianHeight, straight.medianHeight, 100 * f.overlapping,
        100 * slant);
    // Poppler builds a line from words within half a font size of its first
    // word's baseline: a line that drops more than that is read in pieces
    // among the next line's words unless the layer keeps its baselines level.
    EXPECT_LE(cer(want, read.text), std::string(reader) == "pdftotext" ? 0.005 : 0.02) << read.text;
    EXPECT_LE(f.medianHeight, 1.3 * straight.medianHeight);
    EXPECT_LT(f.overlapping, 0.05);
    // pdf.js shares one box among the characters of a text item, which may
    // run over several words: its boxes are not the words'.
    if (std::string(reader) != "pdfjs") {
      EXPECT_GE(slant, 0.9);
    }
  }
  // In the order of the layer, the text is the letter's.
  const std::string inOrder = tool("pdftotext -q -raw " + docs::quote(out) + " -");
  std::printf("in the layer's order: character error rate %.4f\n", cer(want, inOrder));
  EXPECT_LE(cer(want, inOrder), 0.005) << inOrder;
  // The straight scan keeps its level lines.
  EXPECT_EQ(straight.overlapping, 0);
}

TEST_F(SearchablePdf, UpsideDownPageIsReadTurnedWithoutBeingAsked) {
  json job = run("upside.pdf");
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job.value("turned", json::array()), json::array({1})) << job.dump();
  const std::string out = job["outPdf"], want = joined(kLetter);
  EXPECT_EQ(pageRotate(out), 180);
  EXPECT_EQ(imageStreams(out), imageStreams(file("upside.pdf")));
  for (const char* reader : {"pdftotext", "pdfjs"}) {
    ReadPage read = readWith(reader, out);
    std::printf("%s on the upside-down page: character error rate %.4f\n", reader, cer(want, read.text));
    EXPECT_LE(cer(want, read.text), 0.02) << reader << ": " << read.text;
  }
  EXPECT_LE(cer(want, readBytes(job["outTxt"])), 0.02);
}

TEST_F(SearchablePdf, StraighteningLeavesUprightShortPagesAsTheyAre) {
  // Tesseract calls such pages upside down, with a low confidence.
  for (const char* name : {"caps.pdf", "caps90.pdf"}) {
    SCOPED_TRACE(name);
    json job = run(name, {{"rotate", true}});
    ASSERT_EQ(job["status"], "termine") << job.dump();
    const std::string out = job["outPdf"];
    EXPECT_EQ(pageRotate(out), pageRotate(file(name)));
    EXPECT_EQ(job.value("turned", json::array()), json::array()) << job.dump();
    for (const char* reader : {"pdftotext", "mutool"}) {
      EXPECT_TRUE(hasWords(readWith(reader, out).text, {"FACTURE", "MARS"})) << reader;
    }
  }
}

TEST_F(SearchablePdf, ScanWithAStampLineIsRecognisedWithoutDoubledWords) {
  json job = run("stamped.pdf");
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["kept"], 0);
  const std::string out = job["outPdf"], want = joined(kLetter) + kStamp + "\n";
  for (const char* reader : {"pdftotext", "pdfium"}) {
    ReadPage read = readWith(reader, out);
    // PDFium reads the stamp, drawn first, before the layer.
    const double error = cer(sortedWords(want), sortedWords(read.text));
    std::printf("%s on the stamped scan: character error rate %.4f (%.4f in its order)\n", reader, error,
                cer(want, read.text));
    EXPECT_LE(error, 0.02) << reader << ": " << read.text;
    EXPECT_EQ(occurrences(read.text, "courrier"), 1) << reader << ": " << read.text;
  }
}

TEST_F(SearchablePdf, TextPageRecognisedAnywayHasNoDoubledWords) {
  ASSERT_EQ(p().post("settings", json({{"keepText", false}}).dump())->status, 200);
  json job = run("text.pdf");
  ASSERT_EQ(p().post("settings", json({{"keepText", true}}).dump())->status, 200);
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["kept"], 0);
  const std::string out = job["outPdf"];
  for (const char* reader : {"pdftotext", "mutool"}) {
    const std::string text = readWith(reader, out).text;
    EXPECT_EQ(occurrences(text, "already"), 1) << reader << ": " << text;
    EXPECT_EQ(occurrences(text, "Second"), 1) << reader << ": " << text;
  }
}

}  // namespace
}  // namespace zimbrel::e2e
