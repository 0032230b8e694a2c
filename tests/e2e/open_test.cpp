// The open endpoint with the desktop programs replaced by recording
// stand-ins on the program's search path.
#include <filesystem>

#include <gtest/gtest.h>

#include "common/standins.h"
#include "harness.h"
#include "seed.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::StandIns;
using Args = std::vector<std::string>;

std::string showItems(const std::string& uri) { return "['" + uri + "']"; }

class Open : public ::testing::Test {
 protected:
  void SetUp() override {
    s.add("xdg-open");
    s.add("gdbus");
    writeBytes(pdf, "%PDF-1.4");
    writeBytes(txt, "texte");
    std::string dir = p.dataDir();
    seedSettings(dir, {{"dir", results}});
    // Four jobs for four situations: both outputs, text only, no output at all, and a recorded PDF
    // that is never written to disk.
    seedJobs(dir,
             {seededJob(dir, "fffffffffff1", "termine", {{"outPdf", pdf}, {"outTxt", txt}}),
              seededJob(dir, "fffffffffff2", "termine", {{"outTxt", txt}}), seededJob(dir, "fffffffffff3", "erreur"),
              seededJob(dir, "fffffffffff4", "termine", {{"outPdf", results + "/deleted.pdf"}})});
    ASSERT_TRUE(p.start());
  }

  // Calls open and gives the one program call it caused: name and arguments.
  // The answer names the file or folder it showed.
  std::pair<std::string, Args> openCall(const json& body, const std::string& shown) {
    // Calls left from an earlier case would be counted in the sum below and break the check for
    // exactly one.
    s.clearCalls();
    EXPECT_EQ(p.call("open", body), json({{"ok", true}, {"path", shown}})) << body.dump();
    EXPECT_TRUE(eventually([&] { return s.calls("xdg-open").size() + s.calls("gdbus").size() > 0; }, 5s));
    // Leaves time for a wrong second call, such as both programs being started, to be recorded
    // before the count.
    std::this_thread::sleep_for(100ms);
    auto x = s.calls("xdg-open");
    auto g = s.calls("gdbus");
    EXPECT_EQ(x.size() + g.size(), 1u) << body.dump();
    if (!g.empty()) return {"gdbus", g[0]};
    return {"xdg-open", x.empty() ? Args{} : x[0]};
  }

  // Order matters: the paths and the program below are built from these members, and destruction
  // in reverse order ends the program before its folders go.
  StandIns s;
  ScratchDir base;
  ScratchDir out;
  // The accent and the space make the file URI differ from the plain path, so a missing
  // percent-encoding shows.
  std::string results = out.path() + "/Résultats OCR";
  std::string pdf = results + "/scan.pdf";
  std::string txt = results + "/scan.txt";
  Program p{base.path(), {{"PATH", s.path()}, {"ZEROVO_TESSERACT", ""}, {"ZEROVO_POPPLER", ""}}};
};

TEST_F(Open, EachKindOpensItsOutputOrTheFirstThereIs) {
  struct Case {
    const char* name;
    json body;
    std::string shown;
    std::string program;
    Args args;
  };
  // Encoded by hand: é is the UTF-8 bytes C3 A9 and the space is 20. The scratch folder's own path
  // goes in unencoded, so it must hold only characters that need no escape.
  std::string pdfUri = "file://" + out.path() + "/R%C3%A9sultats%20OCR/scan.pdf";
  const Case cases[] = {
      {"pdf", {{"id", "fffffffffff1"}, {"kind", "pdf"}}, pdf, "xdg-open", {pdf}},
      {"txt", {{"id", "fffffffffff1"}, {"kind", "txt"}}, txt, "xdg-open", {txt}},
      {"docx missing: first output", {{"id", "fffffffffff1"}, {"kind", "docx"}}, pdf, "xdg-open", {pdf}},
      {"unknown kind: first output", {{"id", "fffffffffff2"}, {"kind", "zip"}}, txt, "xdg-open", {txt}},
      {"dir: the first output shown selected",
       {{"id", "fffffffffff1"}, {"kind", "dir"}},
       pdf,
       "gdbus",
       {"call", "--session", "--timeout", "5", "--dest", "org.freedesktop.FileManager1", "--object-path",
        "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems", showItems(pdfUri), ""}},
      {"job without outputs: the results folder",
       {{"id", "fffffffffff3"}, {"kind", "pdf"}},
       results,
       "xdg-open",
       {results}},
      {"no id: the results folder", json::object(), results, "xdg-open", {results}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [program, args] = openCall(c.body, c.shown);
    EXPECT_EQ(program, c.program);
    EXPECT_EQ(args, c.args);
  }
}

TEST_F(Open, ADeletedOutputIsGone) {
  // The job still names its PDF, but the file is not there. The request must fail and not fall
  // back to another output or the results folder.
  auto res = p.post("open", R"({"id":"fffffffffff4","kind":"pdf"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "{\"error\":\"E_GONE\"}\n");
  // An absent call cannot be waited for, so a fixed pause gives a late one the chance to appear.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(s.calls("xdg-open").empty());
}

TEST(OpenWithoutShell, AnswersTheStartError) {
  StandIns s;  // empty: no xdg-open anywhere
  ScratchDir base;
  Program p(base.path(), {{"PATH", s.bin()}, {"ZEROVO_TESSERACT", ""}, {"ZEROVO_POPPLER", ""}});
  ASSERT_TRUE(p.start());
  auto res = p.post("open", "{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  const json answer = json::parse(res->body);
  EXPECT_EQ(answer["error"], "E_OTHER") << res->body;
  EXPECT_NE(answer["detail"].get<std::string>().find("xdg-open"), std::string::npos) << res->body;
}

// An opener that ends at once with a failure (no program for the file, a
// folder the file manager refuses) is reported, not taken for an opening.
TEST(OpenerThatFails, AnswersEOpenWithItsStatus) {
  StandIns s;
  // The two statuses differ so that the answer tells whose failure it reports.
  s.add("xdg-open", "exit 3");
  s.add("gdbus", "exit 1");
  ScratchDir base;
  ScratchDir out;
  const std::string pdf = out.path() + "/scan.pdf";
  writeBytes(pdf, "%PDF-1.4");
  Program p(base.path(), {{"PATH", s.path()}, {"ZEROVO_TESSERACT", ""}, {"ZEROVO_POPPLER", ""}});
  std::string dir = p.dataDir();
  seedSettings(dir, {{"dir", out.path()}});
  seedJobs(dir, {seededJob(dir, "fffffffffff1", "termine", {{"outPdf", pdf}})});
  ASSERT_TRUE(p.start());
  const struct {
    const char* body;
    // The path expected in the error. For "dir" it is the folder and not the PDF: once gdbus has
    // failed with 1, xdg-open is tried on the folder holding the output, and its status 3 is the
    // one reported.
    std::string shown;
  } cases[] = {
      {R"({"id":"fffffffffff1","kind":"pdf"})", pdf},
      {R"({"id":"fffffffffff1","kind":"dir"})", out.path()},
      {"{}", out.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto res = p.post("open", c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    const json answer = json::parse(res->body);
    EXPECT_EQ(answer["error"], "E_OPEN") << res->body;
    EXPECT_EQ(answer["detail"], "xdg-open " + c.shown + ": exit status 3") << res->body;
  }
}

}  // namespace
}  // namespace zimbrel::e2e
