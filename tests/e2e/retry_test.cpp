// "Réessayer" with the real program and tools: a job cancelled after some of
// its pages goes on from the first page not read.
#include <filesystem>

#include <gtest/gtest.h>

#include "shared_program.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassword = "Gr3n@dine-47";

// Every file under `dir` that holds `secret`.
std::vector<std::string> filesHolding(const std::string& dir, const std::string& secret) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    if (e.is_regular_file() && readBytes(e.path().string()).find(secret) != std::string::npos) {
      found.push_back(e.path().string());
    }
  }
  return found;
}

class Retry : public SharedProgram<Retry> {
 protected:
  static void SetUpTestSuite() {
    makeFolders();
    makeDocuments([] {
      std::vector<std::vector<std::string>> pages;
      for (const char* word : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}) {
        pages.push_back({std::string("Feuillet ") + word + " du classeur"});
      }
      docs::textPdf(file("five.pdf"), pages);
      docs::textPdf(file("plain.pdf"), {{"Contrat Sierra confidentiel"}});
      docs::encryptPdf(file("plain.pdf"), file("locked.pdf"), kPassword);
    });
    startProgram();
    // Every page recognised, one at a time, so that a cancel lands between pages.
    ASSERT_EQ(p().call("settings", {{"dir", base().path() + "/out"}, {"keepText", false}, {"pageTasks", 1}})["keepText"],
              false);
  }
};

TEST_F(Retry, ACancelledJobGoesOnFromThePagesAlreadyRead) {
  auto ids = uploadJobs(p(), {{"langs", "fra"}, {"dpi", 200}, {"outputs", {"pdf", "txt"}}}, {{"five.pdf", file("five.pdf")}});
  ASSERT_EQ(ids.size(), 1u);
  const std::string id = ids[0];
  ASSERT_TRUE(eventually([&] { return jobById(p(), id)["done"].get<int>() >= 2; }, 120s));
  p().call("cancel", {{"id", id}});
  json cancelled = waitEnd(p(), id);
  ASSERT_EQ(cancelled["status"], "annule");
  const int read = cancelled["done"];
  ASSERT_LT(read, 5) << "the job ended before the cancel";
  EXPECT_TRUE(fs::exists(p().dataDir() + "/travail/" + id));

  p().call("retry", {{"id", id}});
  json job = waitEnd(p(), id);
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_EQ(job["done"], 5);
  // The pages read before the cancel are taken as they were, the others
  // recognised: the outputs hold every page, in order.
  EXPECT_GE(job["resumed"].get<int>(), read);
  EXPECT_LT(job["resumed"].get<int>(), 5);
  EXPECT_EQ(job["restarted"], "");
  for (const std::string& text : {readBytes(job["outTxt"]), tool("pdftotext " + docs::quote(job["outPdf"]) + " -")}) {
    std::size_t at = 0;
    for (const char* word : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}) {
      at = text.find(word, at);
      EXPECT_NE(at, std::string::npos) << word << " in " << text;
    }
  }
  EXPECT_NE(tool("pdfinfo " + docs::quote(job["outPdf"])).find("Pages:           5"), std::string::npos);
  // What stays of the run is its review's record, no saved page.
  EXPECT_FALSE(fs::exists(p().dataDir() + "/travail/" + id + "/reprise"));
  EXPECT_TRUE(fs::exists(p().dataDir() + "/travail/" + id + "/revue.json"));
}

// A PDF opened only with its password: asked for, refused when wrong with
// its own error, read when right; the password is kept nowhere.
TEST_F(Retry, AProtectedPdfIsReadWithThePasswordGivenForThatRun) {
  auto ids = uploadJobs(p(), {{"langs", "fra"}, {"dpi", 200}, {"outputs", {"pdf", "txt"}}}, {{"locked.pdf", file("locked.pdf")}});
  ASSERT_EQ(ids.size(), 1u);
  const std::string id = ids[0];
  EXPECT_EQ(waitEnd(p(), id)["error"], "E_PASS");

  EXPECT_EQ(p().call("retry", {{"id", id}, {"password", "not-the-password"}}), json({{"ok", true}}));
  json wrong = waitEnd(p(), id);
  EXPECT_EQ(wrong["status"], "erreur");
  EXPECT_EQ(wrong["error"], "E_PASS_WRONG");

  EXPECT_EQ(p().call("retry", {{"id", id}, {"password", kPassword}}), json({{"ok", true}}));
  json job = waitEnd(p(), id);
  ASSERT_EQ(job["status"], "termine") << job.dump();
  EXPECT_NE(readBytes(job["outTxt"]).find("Sierra"), std::string::npos);
  // The searchable PDF keeps the source's protection and its text layer.
  EXPECT_NE(tool("pdftotext -upw " + docs::quote(kPassword) + " " + docs::quote(job["outPdf"]) + " -").find("Sierra"),
            std::string::npos);

  // Only for that run: a retry without it is asked again.
  EXPECT_EQ(p().call("retry", {{"id", id}}), json({{"ok", true}}));
  EXPECT_EQ(waitEnd(p(), id)["error"], "E_PASS");
  // Nowhere: not in the state document, the saved list, the journal, the
  // work folder.
  EXPECT_EQ(p().state().dump().find(kPassword), std::string::npos);
  EXPECT_EQ(filesHolding(p().dataDir(), kPassword), std::vector<std::string>{});
}

}  // namespace
}  // namespace zimbrel::e2e
