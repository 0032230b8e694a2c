// "Réessayer" with the real program and tools: a job cancelled after some of
// its pages goes on from the first page not read.
#include <filesystem>

#include <gtest/gtest.h>

#include "shared_program.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Retry : public SharedProgram<Retry> {
 protected:
  static void SetUpTestSuite() {
    makeFolders();
    std::vector<std::vector<std::string>> pages;
    for (const char* word : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}) {
      pages.push_back({std::string("Feuillet ") + word + " du classeur"});
    }
    docs::textPdf(file("five.pdf"), pages);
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
  EXPECT_FALSE(fs::exists(p().dataDir() + "/travail/" + id));
}

}  // namespace
}  // namespace zimbrel::e2e
