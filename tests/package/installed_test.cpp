// The program as the Debian package installs it, unpacked into a scratch
// root: it needs nothing beside itself, finds the system's Tesseract,
// language data and Poppler on its own, and runs a whole job with them.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;

std::string packageRoot() {
  const char* root = std::getenv("ZIMBREL_PACKAGE_ROOT");
  return root ? root : "";
}

TEST(InstalledPackage, StartsHeadlessAndRunsAOnePageJobWithTheSystemTesseract) {
  const std::string exe = packageRoot() + "/usr/bin/zimbrel-ocr";
  ASSERT_TRUE(fs::is_regular_file(exe)) << "unpacked program missing: " << exe;
  ScratchDir base;
  std::string home = base.path() + "/home";
  // The environment of a desktop session: nothing points at the tools.
  Program p(base.path(), {{"HOME", home},
                          {"XDG_CACHE_HOME", ""},
                          {"XDG_CONFIG_HOME", ""},
                          {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                          {"ZEROVO_TESSERACT", ""},
                          {"ZEROVO_TESSDATA", ""},
                          {"ZEROVO_POPPLER", ""},
                          {"ZEROVO_PORT", ""}});
  p.setExe(exe);
  ASSERT_TRUE(p.start());

  auto ping = p.client()->Get("/ping");
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 200);
  json setup = p.state()["setup"];
  EXPECT_EQ(setup["tesseract"], "/usr/bin/tesseract") << setup.dump();
  EXPECT_EQ(setup["poppler"], "/usr/bin") << setup.dump();
  // The language data of the system's packages, not a folder of our own.
  std::string tessdata = setup["tessdata"];
  EXPECT_EQ(tessdata.rfind("/usr/share/", 0), 0u) << setup.dump();
  EXPECT_TRUE(fs::exists(tessdata + "/ara.traineddata")) << setup.dump();

  std::string jpeg = base.path() + "/page.jpg";
  std::string pdf = base.path() + "/lettre.pdf";
  docs::textImage(jpeg, {"Bonjour le monde", "une page de lettre"});
  docs::scanPdf(pdf, {jpeg});
  auto ids = uploadJobs(p, {{"langs", "fra"}, {"outputs", {"pdf", "txt"}}}, {{"lettre.pdf", pdf}});
  ASSERT_EQ(ids.size(), 1u);
  json job = waitEnd(p, ids[0]);
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["pages"], 1);
  EXPECT_TRUE(hasWords(readBytes(job["outTxt"]), {"Bonjour", "monde", "lettre"}));
  EXPECT_TRUE(hasWords(pdfText(job["outPdf"], 1), {"Bonjour", "monde"}));
  EXPECT_EQ(fs::path(std::string(job["outPdf"])).parent_path(), fs::path(home) / "Documents" / "Zimbrel PDF OCR");
}

}  // namespace
}  // namespace zimbrel::e2e
