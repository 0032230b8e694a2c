// Tools that write Windows line ends (CRLF, and a lone CR at the end of an
// old document's line), as Tesseract and Poppler do on Windows: the real
// program over HTTP with stand-in tools, and what the user gets from it.
#include <gtest/gtest.h>

#include "common/pdf_file.h"
#include "e2e_util.h"
#include "fake_engine.h"

namespace zimbrel::e2e {
namespace {

TEST(LineEnds, WindowsLineEndsOfTheToolsGiveCleanOutputsAndVersion) {
  ScratchDir base;
  FakeEngine engine;
  testing::StandIns& tools = engine.standIns();
  tools.add("tesseract",
            "case \"$1\" in\n"
            "  --version) printf 'tesseract 5.3.0\\r\\n leptonica-1.82.0\\r\\n'; exit 0;;\n"
            "  --*) exit 1;;\n"
            "esac\n"
            "if [ \"$2\" = - ]; then printf 'Rotate: 0\\r\\n'; exit 0; fi\n"
            "printf 'ligne reconnue\\r\\nseconde reconnue\\r' > \"$2.txt\"\n");
  tools.add("pdfinfo", "printf 'Pages:          2\\r\\n'");
  // Page 1 has text enough to be kept; page 2 has none and is recognised.
  tools.add(
      "pdftotext",
      "i=$2\n"
      "while [ \"$i\" -le \"$4\" ]; do\n"
      "  if [ \"$i\" = 1 ]; then printf 'texte de la page un, assez long pour rester\\r\\nsuite\\rfin\\r\\n'; fi\n"
      "  printf '\\f'; i=$((i + 1))\n"
      "done\n");
  const std::string pdf = base.file("deux.pdf");
  writeBytes(pdf, testing::emptyPagesPdf(2));
  Program p(base.path(), engine.env(base.path() + "/home"));
  ASSERT_TRUE(p.start());
  EXPECT_EQ(p.state()["setup"]["version"], "5.3.0");

  auto ids = uploadJobs(p, {{"langs", "fra"}, {"outputs", {"txt", "docx"}}}, {{"deux.pdf", pdf}});
  ASSERT_EQ(ids.size(), 1u);
  json job = waitEnd(p, ids[0], 30s);
  ASSERT_EQ(job["status"], "termine") << job.dump();
  ASSERT_EQ(job["kept"], 1);
  EXPECT_EQ(readBytes(job["outTxt"]),
            "\xEF\xBB\xBF"
            "texte de la page un, assez long pour rester\r\nsuite\r\nfin\r\n\r\n\f\r\n"
            "ligne reconnue\r\nseconde reconnue\r\n");
  EXPECT_EQ(readBytes(p.dataDir() + "/textes/" + ids[0] + ".txt"),
            "texte de la page un, assez long pour rester\nsuite\nfin\n\n\f\nligne reconnue\nseconde reconnue\n");
  const std::string words = docxText(job["outDocx"]);
  EXPECT_EQ(words.find('\r'), std::string::npos);
  // The Word file keeps the tools' lines as lines.
  EXPECT_NE(words.find("suite\nfin\n"), std::string::npos) << words;
  EXPECT_NE(words.find("ligne reconnue\nseconde reconnue"), std::string::npos) << words;
}

}  // namespace
}  // namespace zimbrel::e2e
