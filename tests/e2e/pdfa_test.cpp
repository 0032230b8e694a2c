// PDF/A through the program: the setting makes a PDF/A-2b file that our
// check passes and readers still read, a PDF/A-1 source keeps PDF/A-1's
// layout, and a source that forbids copying keeps its protection, is not
// made PDF/A and says so.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <regex>

#include "e2e_util.h"
#include "page_measures.h"
#include "pdf/pdf.h"
#include "pdf/pdfa.h"
#include "shared_program.h"

namespace zimbrel::e2e {
namespace {

const std::vector<std::string> kLines = {"Archives municipales de la ville", "Dossier classé le douze mars"};

// Gives each fault as "rule: where", so a test that compares the result with an empty vector
// prints the faults when it fails. A check that could not run gives its error as the single entry,
// so such a file fails the comparison too.
std::vector<std::string> pdfaFaults(const std::string& path) {
  Result<std::vector<pdf::PdfaFault>> faults = pdf::checkPdfa(path);
  if (!faults.ok()) return {faults.error().describe()};
  std::vector<std::string> lines;
  for (const pdf::PdfaFault& f : faults.value()) lines.push_back(f.rule + ": " + f.where);
  return lines;
}

// What a PDF/A-1b scanner writes: our own PDF/A-2b file of the scan, claiming
// part 1 in PDF/A-1's layout (PDF 1.4, a cross-reference table).
void part1Pdf(const std::string& scan, const std::string& work, const std::string& out) {
  pdf::Document doc;
  doc.source = scan;
  doc.pdfa = true;
  doc.pages = {pdf::PageSpec{}};
  Result<pdf::Written> w = pdf::write(doc, work);
  // A fatal assertion returns from this function only, which is why it must return void and hands
  // over its result as the file `out`.
  ASSERT_TRUE(w.ok() && w.value().pdfa);
  QPDF q;
  q.processFile(work.c_str());
  QPDFObjectHandle meta = q.getRoot().getKey("/Metadata");
  // The metadata is decoded first, because the text search below would find nothing in a
  // compressed stream.
  auto data = meta.getStreamData(qpdf_dl_generalized);
  std::string packet(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  // Both markers are 15 characters long, so the packet keeps its length. If the marker were
  // absent, find would give npos and replace would throw.
  packet.replace(packet.find("<pdfaid:part>2<"), 15, "<pdfaid:part>1<");
  // The null filter and parameters declare the new bytes as stored plainly; the old filter would
  // no longer match them.
  meta.replaceStreamData(packet, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  // qpdf reads objects from `work` on demand while it writes, so `out` must be another file.
  QPDFWriter writer(q, out.c_str());
  // Object streams need a cross-reference stream and PDF 1.5, so turning them off is what brings
  // the plain table back.
  writer.setObjectStreamMode(qpdf_o_disable);
  writer.forcePDFVersion("1.4");
  writer.write();
}

// One program serves all tests of the suite, so a setting changed by one test is still in force in
// the next.
class Pdfa : public SharedProgram<Pdfa> {
 protected:
  static void SetUpTestSuite() {
    makeFolders();
    // The order matters: the image goes into the scan, and the scan is the source of both
    // part1.pdf and locked.pdf. The program starts after the documents are made.
    makeDocuments([] {
      docs::textImage(file("page.jpg"), kLines, 1240, 420, 30);
      docs::scanPdf(file("scan.pdf"), {file("page.jpg")});
      part1Pdf(file("scan.pdf"), file("work.pdf"), file("part1.pdf"));
      tool("qpdf --encrypt '' owner 256 --extract=n -- " + docs::quote(file("scan.pdf")) + " " +
           docs::quote(file("locked.pdf")));
    });
    startProgram();
  }

  // Sets the PDF/A switch on every call, on or off, so that a test does not depend on which one
  // ran before it.
  static json run(const std::string& name, bool pdfa) {
    p().call("settings", {{"pdfa", pdfa}});
    return runDocument(name, file(name), json::object(), {{"dpi", 150}, {"langs", "fra"}, {"outputs", {"pdf", "txt"}}});
  }
};

TEST_F(Pdfa, TheSettingMakesAPdfa2bFileThatReadersStillRead) {
  json job = run("scan.pdf", true);
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["pdfa"], true);
  EXPECT_EQ(job["pdfaRefused"], "");
  EXPECT_EQ(job["protection"], "");
  const std::string out = job["outPdf"];
  EXPECT_EQ(pdfaFaults(out), std::vector<std::string>{});
  const std::string info = tool("pdfinfo " + docs::quote(out));
  // The newline in the pattern ends the version, so a longer number that merely begins with 1.4 to
  // 1.7 does not match.
  EXPECT_TRUE(std::regex_search(info, std::regex("PDF version: +1\\.[4-7]\n"))) << info;
  const std::string meta = tool("pdfinfo -meta " + docs::quote(out));
  EXPECT_NE(meta.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos) << meta;
  // The text is read back by separate readers, since a layer that one accepts may be lost in
  // another. The words asked for are plain ASCII; the accented one is left out.
  EXPECT_TRUE(hasWords(lowerAscii(pdfText(out, 1)), {"archives", "municipales", "dossier"}));
  EXPECT_TRUE(hasWords(lowerAscii(tool("mutool draw -q -F txt -o - " + docs::quote(out) + " 2>/dev/null")),
                       {"archives", "municipales", "dossier"}));
  EXPECT_TRUE(hasWords(lowerAscii(readWith("pdfium", out).text), {"archives", "municipales", "dossier"}));
}

TEST_F(Pdfa, APart1SourceKeepsPart1LayoutSoItsClaimStaysTrue) {
  // The source must pass first, otherwise a faulty output would say nothing about what the program
  // did to it.
  ASSERT_EQ(pdfaFaults(file("part1.pdf")), std::vector<std::string>{});
  json job = run("part1.pdf", false);
  ASSERT_EQ(job["status"], "termine") << job.dump();
  // The flag stays false with the setting off, even though the output passes the PDF/A check
  // below.
  EXPECT_EQ(job["pdfa"], false);
  const std::string out = job["outPdf"];
  EXPECT_EQ(pdf::checkPdfa(out).value().size(), 0u) << ::testing::PrintToString(pdfaFaults(out));
  const std::string info = tool("pdfinfo " + docs::quote(out));
  EXPECT_TRUE(std::regex_search(info, std::regex("PDF version: +1\\.4\n"))) << info;
  EXPECT_TRUE(hasWords(lowerAscii(pdfText(out, 1)), {"archives", "dossier"}));
}

TEST_F(Pdfa, ACopyProtectedSourceKeepsItsProtectionAndSaysSo) {
  json job = run("locked.pdf", true);
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["pdfa"], false);
  EXPECT_EQ(job["pdfaRefused"], "encrypted");
  EXPECT_EQ(job["protection"], "copy");
  const std::string out = job["outPdf"];
  const std::string shown = tool("qpdf --show-encryption " + docs::quote(out) + " || true");
  EXPECT_NE(shown.find("extract for any purpose: not allowed"), std::string::npos) << shown;
  // Compares only the first 40 characters of the two reports, their opening lines, and not
  // everything that qpdf prints.
  EXPECT_EQ(tool("qpdf --show-encryption " + docs::quote(file("locked.pdf")) + " || true").substr(0, 40),
            shown.substr(0, 40));
  // The protection concerns the PDF only: the text output is still written and holds the
  // recognised words.
  EXPECT_TRUE(hasWords(lowerAscii(readBytes(job["outTxt"].get<std::string>())), {"archives", "dossier"}));
}

}  // namespace
}  // namespace zimbrel::e2e
