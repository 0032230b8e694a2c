// Documents end to end: the real program, Tesseract and Poppler; documents
// made from known text, posted over HTTP, and their outputs read back as a
// user would.
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "arabic_page.h"
#include "e2e_util.h"
#include "mail_pages.h"
#include "shared_program.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kPage1 = {"Bonjour le monde, voici la première page.", "Les élèves étudient à l'école."};
const std::vector<std::string> kPage2 = {"Deuxième feuille du document numérisé.", "Merci beaucoup et à bientôt."};
const std::vector<std::string> kTextLayer = {"This page already carries its own text layer, long enough to keep.",
                                             "Second line of the original text."};

// A letter page with text of its own whose crop box is its upper half and
// turned by `rotate`: one line inside the crop box, one below it that no
// viewer shows.
std::string croppedTextPage(int rotate) {
  const std::string draw =
      "BT /F1 14 Tf 72 700 Td (This line lies inside the crop box and is long enough to keep.) Tj ET\n"
      "BT /F1 14 Tf 72 200 Td (HIDDEN below the crop box) Tj ET\n";
  return testing::buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [0 400 612 792] /Rotate " +
                                std::to_string(rotate) + " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                            testing::streamObject("", draw), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                           "/Root 1 0 R");
}

// The first page of a municipal letter, clean: Arabic paragraphs with two
// French paragraphs among them and French+Arabic header rows.
void mixedLetter(const std::string& path) {
  glyphs::MailDocSpec spec;
  spec.name = "lettre-mixte";
  spec.typeface = "NotoNaskhArabic";
  spec.points = 12;
  spec.seed = 7;
  auto pages = glyphs::typesetMailDocument(spec);
  if (!pages.ok()) throw std::runtime_error(pages.error().describe());
  Error e = glyphs::writePng(pages.value().front().image, path);
  if (!e.ok()) throw std::runtime_error(e.describe());
}

// The paragraphs of a Word document, a line each: "R " before a paragraph
// laid right to left, "L " before the others, its line breaks as " / ".
std::string docxDirections(const std::string& docx) {
  return tool(python() +
              " -c 'import sys, docx\nfrom docx.oxml.ns import qn\n"
              "for p in docx.Document(sys.argv[1]).paragraphs:\n"
              "  pr = p._p.pPr\n"
              "  rtl = pr is not None and pr.find(qn(\"w:bidi\")) is not None\n"
              "  print((\"R \" if rtl else \"L \") + p.text.replace(\"\\n\", \" / \"))' " +
              docs::quote(docx));
}

// The line of `lines` holding `word`, or "" when none does.
std::string lineWith(const std::string& lines, const std::string& word) {
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (line.find(word) != std::string::npos) return line;
  }
  return "";
}

bool holdsArabicLetter(const std::string& utf8) {
  // Arabic letters are U+0621..U+064A: lead bytes D8/D9 with these trails.
  for (std::size_t k = 0; k + 1 < utf8.size(); ++k) {
    const auto a = static_cast<unsigned char>(utf8[k]), b = static_cast<unsigned char>(utf8[k + 1]);
    if ((a == 0xD8 && b >= 0xA1) || (a == 0xD9 && b <= 0x8A)) return true;
  }
  return false;
}

class Documents : public SharedProgram<Documents> {
 protected:
  static void SetUpTestSuite() {
    makeFolders();
    makeDocuments([] {
      docs::textImage(file("p1.jpg"), kPage1);
      docs::textImage(file("p2.jpg"), kPage2);
      docs::textImage(file("blank.jpg"), {});
      docs::textImage(file("turned.jpg"), {"Cette page était tournée sur le côté.", "Elle revient droite."}, 1240, 900,
                      30, 90);
      docs::scanPdf(file("scan.pdf"), {file("p1.jpg"), file("p2.jpg")});
      docs::scanPdf(file("blank.pdf"), {file("blank.jpg")});
      docs::scanPdf(file("turned.pdf"), {file("turned.jpg")});
      docs::scanPdf(file("p2.pdf"), {file("p2.jpg")});
      docs::textPdf(file("text.pdf"), {kTextLayer});
      for (int rotate : {0, 90, 180, 270}) {
        writeBytes(file("cropped" + std::to_string(rotate) + ".pdf"), croppedTextPage(rotate));
      }
      docs::unitePdfs({file("text.pdf"), file("p2.pdf")}, file("mixed.pdf"));
      docs::unitePdfs({file("text.pdf"), file("scan.pdf")}, file("mixed3.pdf"));
      docs::encryptPdf(file("scan.pdf"), file("locked.pdf"), "secret");
      {
        // A wrong stream length: Poppler still finds the text, with complaints
        // on its standard error.
        std::string text = readBytes(file("text.pdf"));
        auto at = text.find("/Length ");
        writeBytes(file("damaged.pdf"), text.replace(at, 8, "/Length 9"));
      }
      writeBytes(file("broken.pdf"), "%PDF-1.7\nthis is not the rest of a PDF file\n");
      writeBytes(file("page.html"), "<!DOCTYPE html><html><body>not a PDF</body></html>\n");
      writeBytes(file("notes.txt"), "plain notes\n");
      docs::sh("convert " + docs::quote(file("p1.jpg")) + " " + docs::quote(file("page.png")));
      arabicPage(file("facture.png"));
      mixedLetter(file("lettre-mixte.png"));
    });
    startProgram();
  }

  static std::string results() { return home() + "/Documents/Zimbrel PDF OCR"; }

  // Uploads one document and waits for its job to end.
  static json run(const std::string& name, const std::string& src, json opts = json::object()) {
    return runDocument(name, src, std::move(opts),
                       {{"dpi", 200}, {"langs", "fra"}, {"outputs", {"pdf", "txt", "docx"}}});
  }

  static void expectNoWorkFolder(const json& job) {
    EXPECT_FALSE(fs::exists(p().dataDir() + "/travail/" + job["id"].get<std::string>()));
  }
};

TEST_F(Documents, FrenchScanBecomesSearchablePdfTextAndWord) {
  json job = run("scan.pdf", file("scan.pdf"));
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["kind"], "pdf");
  EXPECT_EQ(job["pages"], 2);
  EXPECT_EQ(job["done"], 2);
  EXPECT_EQ(job["kept"], 0);
  EXPECT_EQ(job["error"], "");
  EXPECT_FALSE(job["numReview"].get<bool>());
  std::string pdf = job["outPdf"], txt = job["outTxt"], docx = job["outDocx"];
  EXPECT_EQ(pdf, results() + "/scan (OCR).pdf");
  EXPECT_EQ(txt, results() + "/scan (OCR).txt");
  EXPECT_EQ(docx, results() + "/scan (OCR).docx");

  // The PDF: both pages, each with a text layer that pdftotext reads.
  EXPECT_EQ(pdfPages(pdf), 2);
  EXPECT_TRUE(hasWords(pdfText(pdf, 1), {"Bonjour", "monde", "première"}));
  EXPECT_TRUE(hasWords(pdfText(pdf, 2), {"Deuxième", "document", "bientôt"}));

  // The text file: byte order mark, Windows line ends, a form feed between pages.
  std::string t = readBytes(txt);
  ASSERT_EQ(t.substr(0, 3), "\xEF\xBB\xBF");
  std::size_t ff = t.find("\r\n\f\r\n");
  ASSERT_NE(ff, std::string::npos);
  EXPECT_EQ(t.find('\f', ff + 3), std::string::npos);
  for (std::size_t i = t.find('\n'); i != std::string::npos; i = t.find('\n', i + 1)) {
    ASSERT_EQ(t[i - 1], '\r') << "a bare line feed at " << i;
  }
  EXPECT_TRUE(hasWords(t.substr(0, ff), {"Bonjour", "école"}));
  EXPECT_TRUE(hasWords(t.substr(ff), {"Merci", "beaucoup"}));
  EXPECT_EQ(job["chars"].get<long>(), nonSpaceChars(t.substr(3)));

  // The Word document opens and holds both pages.
  EXPECT_TRUE(hasWords(docxText(docx), {"Bonjour", "Deuxième", "Merci"}));
  // The text viewer's copy.
  EXPECT_EQ(readBytes(p().dataDir() + "/textes/" + job["id"].get<std::string>() + ".txt"), [&] {
    std::string plain = t.substr(3);
    std::string out;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      if (!(plain[i] == '\r' && i + 1 < plain.size() && plain[i + 1] == '\n')) out += plain[i];
    }
    return out;
  }());
  // What the review reads stays in the job's work folder.
  EXPECT_TRUE(fs::exists(p().dataDir() + "/travail/" + job["id"].get<std::string>() + "/revue.json"));

  // The same document again never overwrites the first results.
  std::string firstPdf = readBytes(pdf);
  json again = run("scan.pdf", file("scan.pdf"), {{"outputs", {"pdf", "txt"}}});
  ASSERT_EQ(again["status"], "termine");
  EXPECT_EQ(again["outPdf"], results() + "/scan (OCR) (2).pdf");
  EXPECT_EQ(again["outTxt"], results() + "/scan (OCR) (2).txt");
  EXPECT_EQ(again["outDocx"], "");
  EXPECT_EQ(readBytes(pdf), firstPdf);
}

TEST_F(Documents, ImageJobIsOneRecognisedPage) {
  json job = run("page.png", file("page.png"), {{"outputs", {"txt"}}});
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["kind"], "image");
  EXPECT_EQ(job["pages"], 1);
  EXPECT_EQ(job["done"], 1);
  EXPECT_EQ(job["outPdf"], "");
  std::string t = readBytes(job["outTxt"]);
  EXPECT_TRUE(hasWords(t, {"Bonjour", "monde", "école"}));
  EXPECT_EQ(t.find('\f'), std::string::npos);
  EXPECT_EQ(job["chars"].get<long>(), nonSpaceChars(t.substr(3)));
}

TEST_F(Documents, PageWithTextIsKeptAndTheScannedOneRecognised) {
  json job = run("mixed.pdf", file("mixed.pdf"));
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["pages"], 2);
  EXPECT_EQ(job["done"], 2);
  EXPECT_EQ(job["kept"], 1);
  std::string pdf = job["outPdf"];
  EXPECT_EQ(pdfPages(pdf), 2);
  // The kept page is the original page, text and all.
  EXPECT_TRUE(hasWords(pdfText(pdf, 1), {kTextLayer[0], kTextLayer[1]}));
  EXPECT_TRUE(hasWords(pdfText(pdf, 2), {"Deuxième", "Merci"}));
  std::string t = readBytes(job["outTxt"]);
  EXPECT_TRUE(hasWords(t, {kTextLayer[0]}));
  EXPECT_EQ(job["chars"].get<long>(), nonSpaceChars(t.substr(3)));
}

// `text` cut at every form feed.
std::vector<std::string> splitPages(const std::string& text) {
  std::vector<std::string> pages(1);
  for (char c : text) {
    if (c == '\f') {
      pages.emplace_back();
    } else {
      pages.back() += c;
    }
  }
  return pages;
}

TEST_F(Documents, EveryPageBoundaryIsOneSeparatorWithAKeptPage) {
  json job = run("mixed3.pdf", file("mixed3.pdf"));
  ASSERT_EQ(job["status"], "termine") << job.dump();
  ASSERT_EQ(job["pages"], 3);
  EXPECT_EQ(job["kept"], 1);
  auto expectThreePages = [&](const std::string& text, const char* what) {
    std::vector<std::string> pages = splitPages(text);
    ASSERT_EQ(pages.size(), 3u) << what << ":\n" << text;
    EXPECT_TRUE(hasWords(pages[0], {kTextLayer[0]})) << what;
    EXPECT_TRUE(hasWords(pages[1], {"Bonjour", "école"})) << what;
    EXPECT_TRUE(hasWords(pages[2], {"Deuxième", "bientôt"})) << what;
  };
  std::string t = readBytes(job["outTxt"]);
  expectThreePages(t, "text file");
  EXPECT_EQ(job["chars"].get<long>(), nonSpaceChars(t.substr(3)));
  json copy = p().call("text", {{"id", job["id"]}});
  ASSERT_TRUE(copy.is_object()) << copy.dump();
  expectThreePages(copy["text"].get<std::string>(), "text copy");
  std::string doc = tool("unzip -p " + docs::quote(job["outDocx"]) + " word/document.xml");
  std::size_t breaks = 0;
  for (std::size_t at = doc.find("<w:br w:type=\"page\"/>"); at != std::string::npos;
       at = doc.find("<w:br w:type=\"page\"/>", at + 1)) {
    ++breaks;
  }
  EXPECT_EQ(breaks, 2u) << doc;
}

// A kept page gives only the text its crop box shows, however it is turned.
TEST_F(Documents, KeptCroppedPageGivesOnlyTheTextItShows) {
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE("rotate " + std::to_string(rotate));
    const std::string name = "cropped" + std::to_string(rotate) + ".pdf";
    json job = run(name, file(name), {{"outputs", {"txt", "docx"}}});
    ASSERT_EQ(job["status"], "termine") << job.dump();
    EXPECT_EQ(job["kept"], 1);
    std::string t = readBytes(job["outTxt"]);
    EXPECT_TRUE(hasWords(t, {"This line lies inside the crop box"})) << t;
    EXPECT_EQ(t.find("HIDDEN"), std::string::npos) << t;
    std::string doc = tool("unzip -p " + docs::quote(job["outDocx"]) + " word/document.xml");
    EXPECT_NE(doc.find("inside the crop box"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("HIDDEN"), std::string::npos) << doc;
  }
}

TEST_F(Documents, DamagedTextPageIsKeptWithoutPopplersWarnings) {
  // Both streams together, as a plain run shows them: the complaints are there.
  ASSERT_NE(docs::sh("pdftotext -f 1 -l 1 " + docs::quote(file("damaged.pdf")) + " -").find("Error"),
            std::string::npos);
  json job = run("damaged.pdf", file("damaged.pdf"), {{"outputs", {"txt"}}});
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["kept"], 1);
  std::string t = readBytes(job["outTxt"]);
  EXPECT_TRUE(hasWords(t, {kTextLayer[0], kTextLayer[1]}));
  EXPECT_EQ(t.find("Error"), std::string::npos) << t;
  EXPECT_EQ(job["chars"].get<long>(), nonSpaceChars(t.substr(3)));
}

TEST_F(Documents, PasswordProtectedPdfIsEPass) {
  json job = run("locked.pdf", file("locked.pdf"));
  EXPECT_EQ(job["status"], "erreur");
  EXPECT_EQ(job["error"], "E_PASS");
  EXPECT_EQ(job["outPdf"], "");
  expectNoWorkFolder(job);
}

TEST_F(Documents, BrokenPdfIsEPdf) {
  json job = run("broken.pdf", file("broken.pdf"));
  EXPECT_EQ(job["status"], "erreur");
  EXPECT_EQ(job["error"], "E_PDF");
  EXPECT_EQ(job["pages"], 0);
  expectNoWorkFolder(job);
}

TEST_F(Documents, BlankPageIsEEmptyWithItsOutputs) {
  json job = run("blank.pdf", file("blank.pdf"));
  EXPECT_EQ(job["status"], "erreur");
  EXPECT_EQ(job["error"], "E_EMPTY");
  EXPECT_EQ(job["chars"], 0);
  EXPECT_EQ(job["done"], 1);
  for (const char* key : {"outPdf", "outTxt", "outDocx"}) {
    std::string path = job[key];
    EXPECT_FALSE(path.empty()) << key;
    EXPECT_TRUE(fs::exists(path)) << path;
  }
  EXPECT_EQ(pdfPages(job["outPdf"]), 1);
  expectNoWorkFolder(job);
}

TEST_F(Documents, HtmlNamedPdfAndTextFileAreRefused) {
  std::size_t before = jobsOf(p()).size();
  auto res = upload(p(), {{"dpi", 200}}, {{"page.pdf", file("page.html")}, {"notes.txt", file("notes.txt")}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(json::parse(res->body), json::parse(R"({"error":"E_TYPE","refused":[
      {"name":"page.pdf","reason":"notpdf"},{"name":"notes.txt","reason":"type"}]})"));
  EXPECT_EQ(jobsOf(p()).size(), before);
}

// What a user drops in bulk: the documents that become jobs are counted,
// the others are named with the reason they were left out.
TEST_F(Documents, RefusedDocumentsOfAnUploadAreListedWithTheirReason) {
  std::size_t before = jobsOf(p()).size();
  auto res = upload(p(), {{"dpi", 200}, {"langs", "fra"}},
                    {{"verrou.pdf", file("locked.pdf")},
                     {"abime.pdf", file("broken.pdf")},
                     {"notes.txt", file("notes.txt")},
                     {"texte.pdf", file("notes.txt")}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(json::parse(res->body), json::parse(R"({"added":2,"refused":[
      {"name":"notes.txt","reason":"type"},{"name":"texte.pdf","reason":"notpdf"}]})"));
  json list = jobsOf(p());
  ASSERT_EQ(list.size(), before + 2);
  EXPECT_EQ(list[before]["name"], "verrou.pdf");
  EXPECT_EQ(list[before + 1]["name"], "abime.pdf");
  // The two that were taken fail as jobs, with their own reasons.
  EXPECT_EQ(waitEnd(p(), list[before]["id"])["error"], "E_PASS");
  EXPECT_EQ(waitEnd(p(), list[before + 1]["id"])["error"], "E_PDF");
}

TEST_F(Documents, TurnedPageIsStraightenedWithRotate) {
  json job = run("turned.pdf", file("turned.pdf"), {{"rotate", true}});
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_TRUE(job["rotate"].get<bool>());
  std::string pdf = job["outPdf"];
  // The scan lies on its side (landscape page of portrait text); the
  // recognised page is shown upright.
  auto [w0, h0] = pdfPageSize(file("turned.pdf"));
  ASSERT_GT(h0, w0);
  EXPECT_NE(tool("pdfinfo " + docs::quote(pdf)).find("Page rot:        270"), std::string::npos);
  EXPECT_TRUE(hasWords(pdfText(pdf, 1), {"Cette page", "tournée", "droite"}));
}

// With the page's default languages, Arabic among them: the digit review
// reads only pages that hold Arabic script.
TEST_F(Documents, DefaultLanguagesReviewOnlyTheArabicPages) {
  json latin = run("lettre.pdf", file("scan.pdf"), {{"langs", "fra+ara+eng"}});
  ASSERT_EQ(latin["status"], "termine") << latin.dump();
  EXPECT_FALSE(latin["numReview"].get<bool>());
  EXPECT_EQ(latin["numChanges"], 0);
  EXPECT_EQ(fs::path(latin["outPdf"].get<std::string>()).filename(), "lettre (OCR).pdf") << latin.dump();
  std::string t = readBytes(latin["outTxt"]);
  EXPECT_TRUE(hasWords(t, {"Bonjour", "Merci"}));
  EXPECT_EQ(t.find("Contrôle des nombres"), std::string::npos) << t;
  EXPECT_EQ(docxText(latin["outDocx"]).find("Contrôle des nombres"), std::string::npos);

  json arabic = run("recu.png", file("facture.png"), {{"langs", "fra+ara+eng"}});
  ASSERT_EQ(arabic["status"], "termine") << arabic.dump();
  EXPECT_TRUE(arabic["numReview"].get<bool>());
  EXPECT_GE(arabic["numChanges"].get<int>(), 1);
  EXPECT_NE(readBytes(arabic["outTxt"]).find("Contrôle des nombres"), std::string::npos);
}

// A page with a letterhead and an invoice table: the Word document keeps
// the letterhead's lines and writes the table as a table, the text file a
// row a line with its cells apart.
TEST_F(Documents, WordFileKeepsLinesAndTables) {
  docs::textImage(file("table.jpg"),
                  {"Papeterie Centrale", "12 rue des Lilas", "Rabat", "", "Article              Qte              Prix",
                   "Stylo              2              3,50", "Cahier              5              12,00",
                   "Gomme              1              0,80", "Regle              4              6,20"},
                  1240, 900, 30);
  json job = run("table.jpg", file("table.jpg"), {{"langs", "fra"}});
  ASSERT_EQ(job["status"], "termine") << job.dump();
  const std::string paragraphs = docxText(job["outDocx"]);
  EXPECT_NE(paragraphs.find("Papeterie Centrale\n12 rue des Lilas\nRabat"), std::string::npos) << paragraphs;
  const std::string cells = docxCells(job["outDocx"]);
  EXPECT_NE(cells.find("Stylo\t2\t3,50\nCahier\t5\t12,00\nGomme\t1\t0,80"), std::string::npos) << cells;
  const std::string t = readBytes(job["outTxt"]);
  EXPECT_NE(t.find("Stylo\t2\t3,50\r\nCahier\t5\t12,00\r\n"), std::string::npos) << t;
  // A page without a proposal gets no review note.
  EXPECT_EQ(t.find("Contrôle des nombres"), std::string::npos) << t;
}

TEST_F(Documents, ArabicPageGoesThroughTheDigitReview) {
  json job = run("facture.png", file("facture.png"), {{"langs", "ara"}});
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_TRUE(job["numReview"].get<bool>());
  int changes = job["numChanges"];
  EXPECT_GE(changes, 1) << "the engine read every number of the drawn page right";
  EXPECT_EQ(job["outPdf"], results() + "/facture (OCR).pdf");
  EXPECT_EQ(job["outTxt"], results() + "/facture (OCR).txt");
  std::string t = readBytes(job["outTxt"]);
  EXPECT_NE(t.find("Contrôle des nombres : relisez tous les chiffres sur l’original PDF ou image.\r\n"
                   "تحقق من جميع الأرقام في المستند الأصلي."),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("Lectures proposées, non validées (" + std::to_string(changes) + ") : « "), std::string::npos) << t;
  // The proposed readings are numbers of the page, and the Word output has them too.
  EXPECT_TRUE(hasWords(docxText(job["outDocx"]), {"Lectures proposées"}));
  // The searchable PDF holds the page's words, not the note.
  EXPECT_EQ(pdfText(job["outPdf"], 1).find("Lectures"), std::string::npos);

  // Its review, on the same run: each proposal with its box on the page.
  const std::string id = job["id"];
  json review = p().call("review", {{"id", id}});
  ASSERT_TRUE(review.is_object() && review["pages"].size() == 1) << review.dump();
  const json proposals = review["pages"][0]["proposals"];
  ASSERT_EQ(proposals.size(), static_cast<std::size_t>(changes)) << review.dump();
  ASSERT_GE(changes, 2) << "one proposal to accept and one to refuse";
  for (const json& prop : proposals) {
    ASSERT_TRUE(prop.contains("box")) << prop.dump();
    const json& b = prop["box"];
    EXPECT_TRUE(0 <= b[0] && b[0] < b[2] && b[2] <= 1 && 0 <= b[1] && b[1] < b[3] && b[3] <= 1) << prop.dump();
  }
  json image = p().call("review/page", {{"id", id}, {"page", 1}});
  ASSERT_TRUE(image.is_object() && image.contains("image")) << image.dump().substr(0, 300);
  EXPECT_TRUE(image["image"].get<std::string>().starts_with("data:image/jpeg;base64,/9j/"));
  EXPECT_TRUE(fs::exists(p().dataDir() + "/travail/" + id + "/vue-1.jpg"));
  for (const json& bad : {json{{"id", id}, {"page", 0}}, json{{"id", id}, {"page", 2}}, json{{"id", id}, {"page", "1"}},
                          json{{"id", "../" + id}, {"page", 1}}}) {
    auto res = p().post("review/page", bad.dump());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << bad.dump();
    EXPECT_EQ(json::parse(res->body, nullptr, false)["error"], "E_NOT_FOUND") << bad.dump();
  }

  // The first proposal accepted, the second refused: new outputs beside the first.
  const std::string accepted = proposals[0]["new"], refusedNew = proposals[1]["new"], refusedOld = proposals[1]["old"];
  const std::string firstTxt = readBytes(job["outTxt"]), firstDocx = readBytes(job["outDocx"]),
                    firstPdf = readBytes(job["outPdf"]);
  json saved = p().call("review/save", {{"id", id}, {"refused", {1}}});
  ASSERT_TRUE(saved.is_object()) << saved;
  EXPECT_EQ(saved["outPdf"], results() + "/facture (OCR) (2).pdf") << saved.dump();
  EXPECT_EQ(saved["outTxt"], results() + "/facture (OCR) (2).txt");
  EXPECT_EQ(saved["outDocx"], results() + "/facture (OCR) (2).docx");
  EXPECT_EQ(readBytes(job["outTxt"]), firstTxt);
  EXPECT_EQ(readBytes(job["outDocx"]), firstDocx);
  EXPECT_EQ(readBytes(job["outPdf"]), firstPdf);
  // The first text's page, without the list of proposals after it.
  const std::string firstPage = firstTxt.substr(0, firstTxt.find("\r\n\f\r\n"));
  const std::string newTxt = readBytes(saved["outTxt"]);
  EXPECT_EQ(newTxt.find("Lectures proposées"), std::string::npos);
  auto count = [](const std::string& text, const std::string& word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  const bool sameNumbers = accepted == refusedNew || accepted == refusedOld;
  EXPECT_EQ(count(newTxt, refusedNew), count(firstPage, refusedNew) - 1) << newTxt;
  EXPECT_EQ(count(newTxt, refusedOld), count(firstPage, refusedOld) + 1) << newTxt;
  if (!sameNumbers) {
    EXPECT_EQ(count(newTxt, accepted), count(firstPage, accepted)) << newTxt;
  }
  // The Word document reads as the text file does.
  const std::string newWord = docxText(saved["outDocx"]);
  for (const std::string& number : {accepted, refusedNew, refusedOld}) {
    EXPECT_EQ(count(newWord, number), count(newTxt, number)) << number << "\n" << newWord;
  }
  const std::string firstLayer = pdfText(job["outPdf"], 1), newLayer = pdfText(saved["outPdf"], 1);
  EXPECT_NE(newLayer.find(accepted), std::string::npos) << newLayer;
  EXPECT_EQ(count(newLayer, refusedNew), count(firstLayer, refusedNew) - 1) << newLayer;
  // A reader shows the punctuation of a number on either side of it.
  std::string oldDigits;
  for (char c : refusedOld) {
    if (std::isdigit(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) oldDigits += c;
  }
  EXPECT_EQ(count(newLayer, oldDigits), count(firstLayer, oldDigits) + 1) << refusedOld << "\n" << newLayer;
  // A number that is no proposal writes nothing.
  auto res = p().post("review/save", json{{"id", id}, {"refused", {changes}}}.dump());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_FALSE(fs::exists(results() + "/facture (OCR) (3).txt"));

  // Removed, the job takes its review with it.
  p().call("remove", {{"id", id}});
  EXPECT_FALSE(fs::exists(p().dataDir() + "/travail/" + id));
}

// A letter of French and Arabic paragraphs: each paragraph of the Word file
// holds one direction's text and is laid in that direction, French left to
// right, Arabic right to left.
TEST_F(Documents, MixedLetterParagraphsTakeTheDirectionOfTheirText) {
  json job = run("lettre-mixte.png", file("lettre-mixte.png"), {{"langs", "ara+fra"}});
  ASSERT_EQ(job["status"], "termine") << job.dump();
  const std::string paragraphs = docxDirections(job["outDocx"]);
  for (const char* french : {"informons", "Veuillez"}) {
    const std::string line = lineWith(paragraphs, french);
    ASSERT_FALSE(line.empty()) << french << " not found in\n" << paragraphs;
    EXPECT_TRUE(line.starts_with("L ")) << line;
    // Not merged with the Arabic paragraphs around them (a stray Arabic
    // reading of a number is the engine's, not a merge).
    for (const char* neighbour : {"الرسوم", "للاستعلام", "يمكنكم"}) {
      EXPECT_EQ(line.find(neighbour), std::string::npos) << "French merged with Arabic: " << line;
    }
  }
  for (const char* arabic : {"تحية", "وعليه"}) {
    const std::string line = lineWith(paragraphs, arabic);
    ASSERT_FALSE(line.empty()) << arabic << " not found in\n" << paragraphs;
    EXPECT_TRUE(line.starts_with("R ")) << line;
  }
  // The header rows, French on the left and Arabic on the right, are a
  // table: each half in a cell of its own.
  const std::string row = lineWith(docxCells(job["outDocx"]), "Wilaya");
  ASSERT_NE(row.find('\t'), std::string::npos) << row;
  EXPECT_FALSE(holdsArabicLetter(row.substr(0, row.find('\t')))) << row;
  EXPECT_TRUE(holdsArabicLetter(row.substr(row.find('\t')))) << row;
}

}  // namespace
}  // namespace zimbrel::e2e
