// Jobs of the real program one after the other; cancelling a running job;
// the memory a very large upload needs.
#include <signal.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "common/proc_status.h"
#include "e2e_util.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;

// Processes whose parent is `pid`, with their command names.
std::vector<std::string> childrenOf(int pid) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string n = e.path().filename();
    // Only all-digit names in /proc are processes.
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    // A process may end between the listing and this read; it is then skipped.
    if (!std::getline(stat, line)) continue;
    // The line reads "pid (name) state ppid", and a name may itself hold spaces or parentheses, so
    // the last ')' is the one that ends it. In "42 (a) b) S 7" the text after it gives state S and
    // parent 7.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    // Zombies are left out: they have ended and only wait to be reaped. For "42 (tesseract) S 7"
    // the parentheses stand at 3 and 13, so 9 characters are taken from position 4.
    if (ppid == pid && state != 'Z') names.push_back(line.substr(line.find('(') + 1, close - line.find('(') - 1));
  }
  return names;
}

// Each test gets its own program and folders, so job lists and results start empty. HOME lies
// inside the scratch folder, which keeps the outputs away from the user's real documents.
class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = base_.path() + "/files";
    fs::create_directories(files_);
    program_ =
        std::make_unique<Program>(base_.path(), std::map<std::string, std::string>{{"HOME", base_.path() + "/home"}});
    ASSERT_TRUE(program_->start());
  }
  std::string file(const std::string& n) const { return files_ + "/" + n; }
  std::string results() const { return base_.path() + "/home/Documents/Zimbrel PDF OCR"; }

  // Members are destroyed in reverse order, so the program goes before the folder it works in.
  ScratchDir base_;
  std::string files_;
  std::unique_ptr<Program> program_;
};

TEST_F(Queue, ThreeDocumentsOfOneUploadRunOneAfterTheOtherInPartOrder) {
  for (int i = 1; i <= 3; ++i)
    docs::textImage(file("d" + std::to_string(i) + ".jpg"), {"Document numéro " + std::to_string(i)});
  // The first document has two pages, which gives the later ones more time to overtake it if jobs
  // could run side by side.
  docs::scanPdf(file("d1.pdf"), {file("d1.jpg"), file("d1.jpg")});
  auto ids = uploadJobs(*program_, {{"dpi", 200}, {"langs", "fra"}, {"outputs", {"txt"}}},
                        {{"un.pdf", file("d1.pdf")}, {"deux.jpg", file("d2.jpg")}, {"trois.jpg", file("d3.jpg")}});
  ASSERT_EQ(ids.size(), 3u);
  std::vector<std::string> started;  // in the order they were first seen at work or done
  bool overlap = false;
  bool done = eventually(
      [&] {
        // Each poll takes one snapshot of all jobs. A job that starts and ends between two polls
        // is still noted, since its status is no longer "attente"; two jobs first seen in the same
        // poll are noted in list order.
        json jobs = jobsOf(*program_);
        int running = 0;
        bool all = true;
        for (const json& j : jobs) {
          std::string s = j["status"];
          running += s == "encours";
          all = all && finished(j);
          if (s != "attente" && std::find(started.begin(), started.end(), j["id"]) == started.end()) {
            started.push_back(j["id"]);
          }
        }
        // Once set, this stays set, so a single poll with two running jobs fails the test.
        overlap = overlap || running > 1;
        return all;
      },
      120s);
  ASSERT_TRUE(done);
  EXPECT_FALSE(overlap);
  EXPECT_EQ(started, ids);
  json jobs = jobsOf(*program_);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(jobs[i]["status"], "termine");
    EXPECT_TRUE(hasWords(readBytes(jobs[i]["outTxt"]), {"numéro " + std::to_string(i + 1)}));
  }
}

TEST_F(Queue, CancellingTheRunningJobKillsItsToolsAndStartsTheNext) {
  // Pages at 400 DPI take Tesseract long enough to be caught at work.
  std::vector<std::string> pages;
  for (int i = 0; i < 8; ++i) {
    pages.push_back(file("l" + std::to_string(i) + ".jpg"));
    docs::textImage(pages.back(), {"Une longue page de texte, la page " + std::to_string(i + 1),
                                   "avec plusieurs lignes pour occuper le moteur."});
  }
  docs::scanPdf(file("long.pdf"), pages);
  docs::textImage(file("next.jpg"), {"La suivante attend son tour."});
  auto ids = uploadJobs(*program_, {{"dpi", 400}, {"langs", "fra"}},
                        {{"long.pdf", file("long.pdf")}, {"next.jpg", file("next.jpg")}});
  ASSERT_EQ(ids.size(), 2u);
  // Waits for a tool to be visible as a child process, not just for the status "encours"; a cancel
  // sent between two tools would not show that a running one is killed.
  ASSERT_TRUE(eventually(
      [&] {
        json j = jobById(*program_, ids[0]);
        if (j["status"] != "encours") return false;
        for (const std::string& c : childrenOf(program_->pid())) {
          if (c == "tesseract" || c == "pdftoppm") return true;
        }
        return false;
      },
      60s));
  EXPECT_EQ(jobById(*program_, ids[1])["status"], "attente");

  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(program_->post("cancel", json{{"id", ids[0]}}.dump()));
  // The next job starts only once the cancelled run has reaped every tool
  // it started, so its own tools do not count.
  bool toolsGone = eventually(
      [&] { return childrenOf(program_->pid()).empty() || jobById(*program_, ids[1])["status"] != "attente"; }, 1s);
  // Includes the cancel request itself and the polling, so it is an upper bound on the time the
  // tools took to end.
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_TRUE(toolsGone) << "tools still running after " << took.count() << " ms";
  std::printf("tools ended %lld ms after the cancel request\n", static_cast<long long>(took.count()));

  json cancelled = waitEnd(*program_, ids[0], 5s);
  EXPECT_EQ(cancelled["status"], "annule");
  // A cancel is not a failure: the error stays empty, and no output path is recorded.
  EXPECT_EQ(cancelled["error"], "");
  EXPECT_EQ(cancelled["outPdf"], "");
  // The page count stays at the full 8 while the pages done stay below it, which shows that the
  // run was cut short.
  EXPECT_EQ(cancelled["pages"], 8);
  EXPECT_LT(cancelled["done"].get<int>(), 8);
  // Its work folder keeps the pages it read for a retry, and nothing else
  // (nothing at all when it read none).
  int saved = 0, other = 0;
  std::error_code ec;
  // With the error code given, a missing folder yields an empty loop instead of an exception. Both
  // counts are then 0, which is right for a job that had read no page; after three pages, three
  // ".page" files are expected.
  for (const auto& e : fs::directory_iterator(program_->dataDir() + "/travail/" + ids[0], ec)) {
    if (e.path().extension() == ".page") {
      ++saved;
    } else if (e.path().filename() != "reprise") {
      ++other;
    }
  }
  EXPECT_EQ(saved, cancelled["done"].get<int>());
  EXPECT_EQ(other, 0);
  // The next job starts right after and is the only one to leave results.
  EXPECT_TRUE(eventually([&] { return jobById(*program_, ids[1])["status"] != "attente"; }, 1500ms));
  json next = waitEnd(*program_, ids[1]);
  EXPECT_EQ(next["status"], "termine");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(results())) names.insert(e.path().filename());
  // The upload named no outputs, and all three formats are written. The exact set also shows that
  // the cancelled job left no file here.
  EXPECT_EQ(names, (std::set<std::string>{"next (OCR).docx", "next (OCR).pdf", "next (OCR).txt"}));
}

TEST_F(Queue, OneGibibyteUploadKeepsTheProgramSmall) {
  constexpr std::size_t kBytes = 1ull << 30;
  const std::string boundary = "----zimbrelLargeUpload";
  // The opts part comes first, then the file part up to and including the document's first line.
  // Each delimiter in the body is the boundary with two dashes before it, and the last one has two
  // more after it.
  const std::string head = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"opts\"\r\n\r\n{\"dpi\":200}\r\n--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"large.pdf\"\r\n"
                           "Content-Type: application/pdf\r\n\r\n%PDF-1.4\n";
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  // One block of 1 MiB is sent again and again, so the test itself never holds the whole document.
  const std::string block(1 << 20, 'x');
  std::size_t calls = 0;
  std::size_t written = 0;  // bytes of the document after its first line
  auto c = program_->client();
  c->set_write_timeout(120);
  c->set_read_timeout(120);
  auto t0 = std::chrono::steady_clock::now();
  // Chunked, without a length: the server cannot learn the size in advance.
  auto res = c->Post(
      "/api/upload", {{"X-Token", program_->token()}},
      [&](std::size_t, httplib::DataSink& sink) {
        // The client calls this until done() is called: the first call sends the head, the next
        // 1024 send one block each, and the last sends the tail. The size is a whole number of
        // blocks, so `written` lands exactly on it.
        if (calls++ == 0) {
          sink.write(head.data(), head.size());
        } else if (written < kBytes) {
          sink.write(block.data(), block.size());
          written += block.size();
        } else {
          // The closing delimiter must go out before done(), which ends the chunked body.
          sink.write(tail.data(), tail.size());
          sink.done();
        }
        return true;
      },
      "multipart/form-data; boundary=" + boundary);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{\"added\":1}\n");
  // VmHWM is the highest resident size the process has reached, so reading it after the upload
  // still shows the peak. The process must still be alive for this.
  long peakKb = zimbrel::testing::procStatusKiB(program_->pid(), "VmHWM");
  std::printf("1 GiB upload in %.1f s; program's peak resident memory %.1f MiB\n", secs, peakKb / 1024.0);
  json jobs = jobsOf(*program_);
  ASSERT_EQ(jobs.size(), 1u);
  // The client's "large.pdf" is stored as "source.pdf" in a folder named after the job.
  std::string src = program_->dataDir() + "/entrees/" + jobs[0]["id"].get<std::string>() + "/source.pdf";
  // Processing (which fails: this is no PDF) never deletes the stored upload.
  EXPECT_EQ(fs::file_size(src), std::string("%PDF-1.4\n").size() + kBytes);
  // Sanitizers add memory of their own, so the limit means something only in a plain build. It is
  // 64 MiB, a sixteenth of the upload, which a program holding the document in memory could not
  // meet.
  if (!zimbrel::testing::kSanitized) {
    EXPECT_LT(peakKb, 64 * 1024);
  }
}

}  // namespace
}  // namespace zimbrel::e2e
