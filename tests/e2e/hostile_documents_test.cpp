// Hostile documents through the real program with the real tools: the
// program stays up and small, each job ends with the right outcome within
// its bound, and the next job runs. Also a document that ends the program
// while it runs, twice.
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/proc_status.h"
#include "e2e_util.h"
#include "fake_engine.h"
#include "hostile_docs.h"
#include "tool_peaks.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStoppedTwice = "E_STOPPED";

// The memory ceilings the program gives the tools.
long ceilingKiB(const std::string& tool) { return tool == "tesseract" ? 2L << 20 : 1L << 20; }

TEST(HostileDocuments, EachEndsWithinItsBoundAndTheProgramStaysSmall) {
  ScratchDir base;
  const std::string dir = base.path() + "/docs";
  fs::create_directories(dir);
  const std::vector<hostile::Sample> samples = hostile::corpus(dir);
  ToolPeaks tools(base.path() + "/tools");
  auto env = tools.env();
  env["HOME"] = base.path() + "/home";
  Program p(base.path(), env);
  ASSERT_TRUE(p.start());
  for (const hostile::Sample& c : samples) {
    SCOPED_TRACE(c.name);
    tools.take();
    auto ids =
        uploadJobs(p, {{"langs", "fra"}, {"dpi", c.dpi}, {"outputs", {"pdf", "txt"}}}, {{c.name, dir + "/" + c.name}});
    ASSERT_EQ(ids.size(), 1u);
    json job = waitEnd(p, ids[0], std::chrono::minutes(5));
    EXPECT_EQ(job["status"], c.status) << job.dump();
    EXPECT_EQ(job["error"], c.error) << job.dump();
    if (!c.detail.empty()) {
      EXPECT_EQ(job["errorDetail"], c.detail);
    }
    if (c.status == "termine") {
      const std::string text = readBytes(job["outTxt"]);
      if (!c.text.empty()) {
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
      }
      if (!c.absent.empty()) {
        EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
      }
      EXPECT_EQ(tool("qpdf --check " + docs::quote(job["outPdf"]) + " >/dev/null && echo ok"), "ok\n");
      if (!c.pdfAbsent.empty()) {
        const std::string shown = tool("pdftotext " + docs::quote(job["outPdf"]) + " -");
        EXPECT_EQ(shown.find(c.pdfAbsent), std::string::npos) << shown;
      }
    }
    EXPECT_EQ(job["reduced"], c.reduced);
    EXPECT_EQ(job["firstFrameOnly"], c.firstFrame);
    ASSERT_TRUE(p.running());
    // Under a sanitizer the program's memory holds the sanitizer's own
    // (shadow memory, freed blocks held back): the bound is the plain build's.
    if (!zimbrel::testing::kSanitized) {
      EXPECT_LT(zimbrel::testing::procStatusKiB(p.pid(), "VmHWM") * 1024ll, 100ll << 20) << "the program's own peak";
    }
    for (const auto& [name, use] : tools.take()) EXPECT_LE(use.peakKiB, ceilingKiB(name)) << name;
  }
  // And an ordinary job after them.
  hostile::write(dir + "/plain.pdf", hostile::onePagePdf(612, 792, hostile::kHello));
  auto ids = uploadJobs(p, {{"langs", "fra"}, {"dpi", 200}, {"outputs", {"txt"}}}, {{"plain.pdf", dir + "/plain.pdf"}});
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(waitEnd(p, ids[0])["status"], "termine");
}

// The page made of a scaled-down image measures what the stored image does:
// 30,000 pixels at 300 DPI are 100 inches.
TEST(HostileDocuments, AScaledImageKeepsItsPhysicalSize) {
  ScratchDir base;
  const std::string raster = hostile::textRaster(base.path(), "Bonjour le monde", 1200, 160, 80);
  hostile::write(base.path() + "/wide.png", hostile::greyPng(30'000, 2'400, raster, 1200, 160, 6));
  Program p(base.path(), {{"HOME", base.path() + "/home"}});
  ASSERT_TRUE(p.start());
  auto ids = uploadJobs(p, {{"langs", "fra"}, {"dpi", 300}, {"outputs", {"pdf", "txt"}}},
                        {{"wide.png", base.path() + "/wide.png"}});
  ASSERT_EQ(ids.size(), 1u);
  json job = waitEnd(p, ids[0], std::chrono::minutes(5));
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["reduced"], true);
  const std::string info = tool("pdfinfo " + docs::quote(job["outPdf"]));
  EXPECT_NE(info.find("Page size:       7200 x 576 pts"), std::string::npos) << info;
  EXPECT_NE(readBytes(job["outTxt"]).find("Bonjour"), std::string::npos);
}

// A document whose recognition ends the program (here: the test kills it
// while that document runs), twice in a row.
TEST(HostileDocuments, ADocumentThatEndsTheProgramTwiceIsNotRunAThirdTime) {
  ScratchDir base;
  ScratchDir results;
  // Recognition waits while the marker file exists, so the test can end the
  // program in the middle of it.
  FakeEngine engine;
  const std::string hold = engine.root() + "/hold";
  engine.setTesseract("while [ -e " + hold + " ]; do sleep 0.05; done\n" + FakeEngine::writeOutputs());
  writeBytes(hold, "");
  const std::string data = base.path() + "/ZimbrelOCR";
  writeBytes(data + "/reglages.json", json({{"dir", results.path()}}).dump());
  const auto env = engine.env(base.path() + "/home");
  writeBytes(base.path() + "/a.png", "\x89PNG\r\n\x1a\n one");
  writeBytes(base.path() + "/b.png", "\x89PNG\r\n\x1a\n two");

  std::string first, second;
  for (int round = 0; round < 2; ++round) {
    Program p(base.path(), env);
    ASSERT_TRUE(p.start());
    if (round == 0) {
      auto ids = uploadJobs(p, {{"langs", "fra"}, {"outputs", {"txt"}}},
                            {{"a.png", base.path() + "/a.png"}, {"b.png", base.path() + "/b.png"}});
      ASSERT_EQ(ids.size(), 2u);
      first = ids[0];
      second = ids[1];
    }
    // Running, and saved as running with the count so far.
    ASSERT_TRUE(eventually(
        [&] {
          json saved = json::parse(readBytes(data + "/liste.json"), nullptr, false);
          return saved.is_array() && !saved.empty() && saved[0]["status"] == "encours" &&
                 saved[0]["interrupted"] == round;
        },
        10s))
        << readBytes(data + "/liste.json");
    p.kill();
  }
  fs::remove(hold);
  Program p(base.path(), env);
  ASSERT_TRUE(p.start());
  json job = jobById(p, first);
  EXPECT_EQ(job["status"], "erreur");
  EXPECT_EQ(job["error"], kStoppedTwice);
  EXPECT_EQ(waitEnd(p, second, 30s)["status"], "termine");
  EXPECT_EQ(jobById(p, first)["status"], "erreur");  // still not run again
  // The user may still ask for it: it then runs like any job.
  ASSERT_TRUE(p.post("retry", json({{"id", first}}).dump()));
  EXPECT_EQ(waitEnd(p, first, 30s)["status"], "termine");
}

}  // namespace
}  // namespace zimbrel::e2e
