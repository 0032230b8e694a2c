// Documents named on the command line (a file manager's "Open with"): queued
// in the running instance through its API, or in the new instance once it
// serves; refused and missing files are reported and the others still go.
#include <cctype>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "e2e_util.h"
#include "fake_engine.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;

// Bytes of a PDF larger than one read of the sender, so that a document
// crossing its chunks is checked byte for byte.
std::string bigPdf() {
  std::string bytes = "%PDF-1.4\n";
  std::mt19937 rng(7);
  while (bytes.size() < (700u << 10)) bytes.push_back(static_cast<char>(rng()));
  return bytes;
}

class OpenDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = base_.path() + "/files";
    fs::create_directories(files_);
    env_ = engine_.env(base_.path() + "/home");
  }
  std::string file(const std::string& name, const std::string& bytes) const {
    std::string path = files_ + "/" + name;
    writeBytes(path, bytes);
    return path;
  }
  // A start that only hands over: no browser anywhere on its search path.
  RunOutcome handOver(const std::vector<std::string>& args) const {
    auto env = env_;
    env["PATH"] = "/nonexistent";
    return runToEnd(base_.path(), env, 20s, args);
  }
  std::string stored(const Program& p, const json& job) const {
    std::string name = job["name"];
    std::string ext = name.substr(name.rfind('.'));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return readBytes(p.dataDir() + "/entrees/" + std::string(job["id"]) + "/source" + ext);
  }

  ScratchDir base_;
  FakeEngine engine_;
  std::string files_;
  std::map<std::string, std::string> env_;
};

TEST_F(OpenDocuments, SecondStartQueuesBothFilesInTheRunningInstanceWithItsSettings) {
  Program first(base_.path(), env_);
  ASSERT_TRUE(first.start());
  // The user's remembered options, as an upload from the page leaves them.
  json opts = {{"langs", "fra+eng"}, {"dpi", 400}, {"rotate", true}, {"outputs", {"txt", "docx"}}};
  ASSERT_EQ(uploadJobs(first, opts, {{"earlier.png", file("earlier.png", "png")}}).size(), 1u);
  json settingsBefore = first.state()["settings"];

  std::string pdf = bigPdf();
  std::string a = file("scan de mars.pdf", pdf);
  std::string b = file("photo.JPG", "jpeg bytes");
  RunOutcome second = handOver({a, b});
  ASSERT_TRUE(second.status.has_value()) << "the second start kept running";
  EXPECT_EQ(*second.status, 0);
  EXPECT_EQ(second.out.find("INTERFACE:"), std::string::npos) << "a second server was started";

  json jobs = jobsOf(first);
  ASSERT_EQ(jobs.size(), 3u) << jobs.dump();
  EXPECT_EQ(jobs[1]["name"], "scan de mars.pdf");
  EXPECT_EQ(jobs[2]["name"], "photo.JPG");
  for (int i : {1, 2}) {
    EXPECT_EQ(jobs[i]["langs"], "fra+eng");
    EXPECT_EQ(jobs[i]["dpi"], 400);
    EXPECT_EQ(jobs[i]["rotate"], true);
    EXPECT_EQ(jobs[i]["outputs"], json({"txt", "docx"}));
  }
  EXPECT_TRUE(stored(first, jobs[1]) == pdf) << "the stored PDF differs from the file";
  EXPECT_EQ(stored(first, jobs[2]), "jpeg bytes");
  EXPECT_EQ(first.state()["settings"], settingsBefore);
  EXPECT_NE(second.err.find(a + " : ajouté à la file d'attente"), std::string::npos) << second.err;
}

TEST_F(OpenDocuments, MissingAndRefusedFilesAreReportedAndTheOthersStillGo) {
  Program first(base_.path(), env_);
  ASSERT_TRUE(first.start());
  std::string missing = files_ + "/absent.pdf";
  std::string text = file("notes.txt", "des notes");
  std::string html = file("page.pdf", "<html></html>");
  std::string folder = files_ + "/dossier.pdf";
  fs::create_directories(folder);
  std::string good = file("bon.png", "png bytes");

  RunOutcome second = handOver({missing, text, "--demarrage", html, folder, good});
  ASSERT_TRUE(second.status.has_value());
  // A file refused is a request not done: the status says so, and the
  // terminal how many of them went.
  EXPECT_EQ(*second.status, 1);
  EXPECT_NE(second.err.find("1 fichier sur 5 ajouté à la file d'attente\n"), std::string::npos) << second.err;
  json jobs = jobsOf(first);
  ASSERT_EQ(jobs.size(), 1u) << jobs.dump();
  EXPECT_EQ(jobs[0]["name"], "bon.png");

  struct Case {
    std::string path;
    std::string report;
  };
  for (const Case& c : std::vector<Case>{{missing, "fichier introuvable"},
                                         {text, "type de fichier refusé"},
                                         {html, "type de fichier refusé"},
                                         {folder, "fichier introuvable"},
                                         {good, "ajouté à la file d'attente"}}) {
    EXPECT_NE(second.err.find(c.path + " : " + c.report + "\n"), std::string::npos) << c.path << "\n" << second.err;
  }
  EXPECT_EQ(second.err.find("--demarrage"), std::string::npos) << second.err;
  // Nothing of a refused document stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(first.dataDir() + "/entrees"), fs::directory_iterator()), 1);
}

TEST_F(OpenDocuments, FirstStartQueuesTheFilesOnceItServes) {
  std::string good = file("lettre.tif", "tiff bytes");
  std::string missing = files_ + "/absent.png";
  Program p(base_.path(), env_);
  p.setArgs({"--demarrage", good, missing});
  std::string errFile = base_.path() + "/stderr";
  p.setStderrFile(errFile);
  ASSERT_TRUE(p.start());

  // The files are sent in order: once the last is reported, all are done.
  std::string lastReport = missing + " : fichier introuvable\n";
  ASSERT_TRUE(
      eventually([&] { return readBytes(p.dataDir() + "/journal.txt").find(lastReport) != std::string::npos; }, 10s))
      << readBytes(p.dataDir() + "/journal.txt");
  json jobs = jobsOf(p);
  ASSERT_EQ(jobs.size(), 1u) << jobs.dump();
  EXPECT_EQ(jobs[0]["name"], "lettre.tif");
  EXPECT_EQ(stored(p, jobs[0]), "tiff bytes");
  EXPECT_NE(readBytes(errFile).find(lastReport), std::string::npos) << "not on standard error";
}

}  // namespace
}  // namespace zimbrel::e2e
