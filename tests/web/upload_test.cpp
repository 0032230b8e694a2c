// Upload intake over real HTTP: an in-process server with the upload handler
// and an App without worker, so the jobs stay as the upload made them.
#include "web/upload.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "common/scratch.h"

namespace zimbrel::web {
namespace {

// Posts multipart requests to a local server whose one route is handleUpload, then checks the
// answer, the job list, the settings and the folders left on disk. multipart() turns Parts into a
// body and post() sends it; the two tests of streams that go wrong feed the connection themselves.
// The handler runs on the server's threads, so tests look at the App through jobs() and
// settings(), which copy under its lock. The settings made in SetUp are the defaults that an
// accepted upload replaces and a refused one must leave alone.
std::vector<std::string> outputWords(const std::vector<Output>& outputs) {
  std::vector<std::string> words;
  for (Output o : outputs) words.emplace_back(word(o));
  return words;
}

namespace fs = std::filesystem;
using json = nlohmann::json;
using zimbrel::testing::readBytes;

const std::string kToken(32, 'a');
// Delimiter lines put two more dashes before this. No part's content may contain it, or the body
// would split there.
const std::string kBoundary = "----zimbrelTestBoundary";

// Documents travel in parts named "f" and options in parts named "opts", as the two helpers below
// build them.
struct Part {
  std::string name;
  std::string filename;  // none when empty
  std::string content;
};

std::string multipart(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& p : parts) {
    body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    // Without a file name the part is a plain form field; the handler does not take it for a
    // document even when it is named "f".
    if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"";
    body += "\r\n";
    if (!p.filename.empty()) body += "Content-Type: application/octet-stream\r\n";
    // The empty line ends the part's headers. The line break after the content belongs to the next
    // delimiter and must not end up in the stored file.
    body += "\r\n" + p.content + "\r\n";
  }
  // The closing delimiter is six bytes longer than the boundary: two dashes on each side and the
  // line break. ChunkedBodyOverTheLimit relies on this count to cut it off.
  return body + "--" + kBoundary + "--\r\n";
}

Part opts(const json& o) { return {"opts", "", o.dump()}; }
Part file(const std::string& name, const std::string& content) { return {"f", name, content}; }

// Only the beginnings of files: the upload looks no deeper than the signature, and no worker opens
// the document afterwards.
const std::string kPdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n";
const std::string kPng = "\x89PNG\r\n\x1a\n rest of an image";

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<App>(root_, kToken);
    {
      // None of these is what the tests send as a change, such as "ara" or 400 dpi, so a changed
      // default shows.
      MutexLock lock(app_->mu);
      app_->settings.Langs = "fra+eng";
      app_->settings.DPI = 200;
      app_->settings.Rotate = true;
      app_->settings.Outputs = {Output::txt, Output::docx};
    }
    server_.Post("/api/upload",
                 [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                   // limits_ is read at each request, so a test may lower a limit after SetUp, as
                   // long as it does so before it posts.
                   handleUpload(*app_, port_, req, res, read, limits_);
                 });
    // Binding here, before the thread starts, means that port_ is known and no longer written when
    // the first request comes.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    // The order is needed: stop() ends the listening, join() waits for the server thread, and only
    // then may the App go, since the handler uses it.
    server_.stop();
    thread_.join();
    app_.reset();
  }

  // The defaults make a valid request, so that a test can spoil the type or the token alone.
  httplib::Result post(const std::string& body, const std::string& type = "multipart/form-data; boundary=" + kBoundary,
                       const std::string& token = kToken) {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(20);
    return c.Post("/api/upload", {{"X-Token", token}}, body, type);
  }
  httplib::Result upload(const std::vector<Part>& parts) { return post(multipart(parts)); }

  // The copied pointers keep the jobs alive after the lock is released, even if the App's list
  // changes.
  std::vector<std::shared_ptr<Job>> jobs() {
    MutexLock lock(app_->mu);
    return app_->jobs;
  }
  Settings settings() {
    MutexLock lock(app_->mu);
    return app_->settings;
  }
  // Folders under "entrees": what the uploads left on disk.
  std::size_t stored() {
    std::string dir = root_ + "/entrees";
    // The folder is absent until an upload stores something, and a directory iterator on a missing
    // folder would throw.
    if (!fs::exists(dir)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  // root_ takes its value from scratch_, so scratch_ has to be declared first.
  zimbrel::testing::ScratchDir scratch_{"upload"};
  std::string root_ = scratch_.path();
  std::unique_ptr<App> app_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  UploadLimits limits_;
};

TEST_F(UploadTest, StoresTheDocumentAndQueuesItsJob) {
  // Taken before the upload; together with the second reading below it brackets the job's time
  // without a fixed tolerance.
  int64_t before = nowMillis();
  auto res =
      upload({opts({{"langs", "ara"}, {"dpi", 400}, {"rotate", false}, {"outputs", {"pdf"}}}), file("Scan.PDF", kPdf)});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "{\"added\":1}\n");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_FALSE(res->has_header("Cache-Control"));
  auto list = jobs();
  ASSERT_EQ(list.size(), 1u);
  const Job& j = *list[0];
  EXPECT_EQ(j.Name, "Scan.PDF");
  EXPECT_EQ(j.Kind, JobKind::pdf);
  EXPECT_EQ(app_->state(j).Status, JobStatus::waiting);
  EXPECT_EQ(j.ID.size(), 12u);
  EXPECT_EQ(j.ID.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Each job has a folder of its own, named by its ID. The document in it is always "source" plus
  // the suffix in lower case, so the client's file name never becomes part of the path.
  EXPECT_EQ(j.Src, root_ + "/entrees/" + j.ID + "/source.pdf");
  EXPECT_EQ(readBytes(j.Src), kPdf);
  EXPECT_GE(app_->state(j).Added, before);
  EXPECT_LE(app_->state(j).Added, nowMillis());
  EXPECT_EQ(j.Langs, "ara");
  EXPECT_EQ(j.DPI, 400);
  EXPECT_FALSE(j.Rotate);
  EXPECT_EQ(j.Outputs, std::vector<Output>{Output::pdf});
  EXPECT_EQ(app_->state(j).Pages, 0);
  EXPECT_TRUE(app_->state(j).OutPDF.empty());
  // The folder holds the one document.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(j.Src).parent_path()), fs::directory_iterator()), 1);
  struct stat st {};
  ASSERT_EQ(::stat(j.Src.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the user's scan is the user's alone
  ASSERT_EQ(::stat(fs::path(j.Src).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The options are the new defaults.
  Settings s = settings();
  EXPECT_EQ(s.Langs, "ara");
  EXPECT_EQ(s.DPI, 400);
  EXPECT_EQ(s.Outputs, std::vector<Output>{Output::pdf});
}

TEST_F(UploadTest, RefusedDocumentsLeaveNothingAndTheDefaultsUnchanged) {
  // A suffix that is not accepted gives "type", no bytes give "empty", and a .pdf without the
  // exact signature gives "notpdf". A part without a file name is not listed at all, so that
  // answer has only the error.
  struct Case {
    const char* name;
    Part part;
    std::string refused;  // the answer's list, "" when the part is no document
  } cases[] = {
      {"text file", file("notes.txt", "some notes"), R"([{"name":"notes.txt","reason":"type"}])"},
      {"empty image", file("photo.png", ""), R"([{"name":"photo.png","reason":"empty"}])"},
      {"html named pdf", file("page.pdf", "<!DOCTYPE html><html></html>"),
       R"([{"name":"page.pdf","reason":"notpdf"}])"},
      {"three-byte pdf", file("tiny.pdf", "%PD"), R"([{"name":"tiny.pdf","reason":"notpdf"}])"},
      {"lower-case signature", file("odd.pdf", "%pdf-1.4"), R"([{"name":"odd.pdf","reason":"notpdf"}])"},
      {"name that is a folder", file("C:\\scans\\", kPdf), R"([{"name":"C:\\scans\\","reason":"type"}])"},
      {"no file name", {"f", "", kPdf}, ""},
  };
  // Alternates between 300 and 400, both of them valid and neither the default 200: if a refused
  // upload stored its options, the DPI check would see it.
  int dpi = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = upload({c.part, opts({{"dpi", dpi}})});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, c.refused.empty() ? "{\"error\":\"E_TYPE\"}\n"
                                           : "{\"error\":\"E_TYPE\",\"refused\":" + c.refused + "}\n");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_TRUE(jobs().empty());
    EXPECT_EQ(stored(), 0u);
    EXPECT_EQ(settings().DPI, 200);
    dpi = dpi == 300 ? 400 : 300;
  }
  // Forces out whatever save is pending, so a missing file means that no change of settings was
  // noted, not that it was still waiting.
  ASSERT_TRUE(app_->flushSave().ok());
  EXPECT_FALSE(fs::exists(root_ + "/reglages.json"));
}

// Options that fail the settings' check refuse the whole upload: no job runs
// with them and they never become the defaults.
TEST_F(UploadTest, LangsThatAreNotLanguageCodesRefuseTheUpload) {
  // Ends at 40003 bytes. That is below the 64 KiB beyond which an opts value is ignored, so it is
  // the language check that has to refuse it.
  std::string many;
  while (many.size() < 40000) many += "fra+";
  many += "ara";
  struct Case {
    const char* name;
    // A std::string and not a char pointer, so that the row with a NUL keeps all of its 7 bytes.
    std::string langs;
  } cases[] = {
      {"path out of tessdata", "../../../etc/passwd"},
      {"separator and path", "fra;x/../y"},
      {"with a NUL", std::string("fra\0ara", 7)},
      {"40 KB of codes", many},
      {"empty code", "fra++ara"},
      {"an option", "-l"},
      {"blank inside", "fra ara"},
      {"code too long", "abcdefghi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The resolution and both documents are valid, so the languages are the only reason to refuse,
    // and two good documents must not get through either.
    auto res = upload({opts({{"langs", c.langs}, {"dpi", 400}}), file("a.png", kPng), file("b.pdf", kPdf)});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, "{\"error\":\"E_LANG\"}\n");
    EXPECT_TRUE(jobs().empty());
    EXPECT_EQ(stored(), 0u);
    EXPECT_EQ(settings().Langs, "fra+eng");
    EXPECT_EQ(settings().DPI, 200);
  }
  ASSERT_TRUE(app_->flushSave().ok());
  EXPECT_FALSE(fs::exists(root_ + "/reglages.json"));
}

TEST_F(UploadTest, SomeAcceptedAnswersTheirCountInPartOrder) {
  auto res = upload({file("b.png", kPng),
                     file("refused.txt", "x"),
                     file("C:\\Users\\Léa\\a scan.pdf", kPdf),
                     {"comment", "", "a field without a file is ignored"},
                     file("photo.JPEG", kPng)});
  ASSERT_TRUE(res);
  // The plain field is neither counted nor listed as refused.
  EXPECT_EQ(res->body, "{\"added\":3,\"refused\":[{\"name\":\"refused.txt\",\"reason\":\"type\"}]}\n");
  auto list = jobs();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->Name, "b.png");
  // The folders of a Windows path are dropped, though a backslash is an ordinary character in a
  // Linux file name.
  EXPECT_EQ(list[1]->Name, "a scan.pdf");
  EXPECT_EQ(list[2]->Name, "photo.JPEG");
  // The content is a PNG: for images the kind and the stored suffix follow the file name.
  EXPECT_EQ(list[2]->Kind, JobKind::image);
  EXPECT_EQ(fs::path(list[2]->Src).filename(), "source.jpeg");
  EXPECT_EQ(stored(), 3u);
  // A later upload appends after them.
  ASSERT_TRUE(upload({file("c.gif", "GIF89a")}));
  EXPECT_EQ(jobs().size(), 4u);
  EXPECT_EQ(jobs()[3]->Name, "c.gif");
}

// A value that cannot be used leaves the setting as it was, except that an empty outputs list
// gives pdf. Unknown outputs are dropped one by one, so docx, odt, 3, docx leaves docx twice.
// Several opts parts merge key by key: ara with 400, then 300 alone, gives ara with 300. Only the
// first JSON value of a part counts, and 70000 blanks put the last row beyond 64 KiB, so its valid
// 400 is ignored.
TEST_F(UploadTest, OptionsResolveAgainstTheSettingsOfTheRequestStart) {
  struct Case {
    const char* name;
    std::vector<Part> opts;  // the option parts, before the document unless `after`
    bool after;
    std::string langs;
    int64_t dpi;
    bool rotate;
    std::vector<std::string> outputs;
  } cases[] = {
      {"none: the settings", {}, false, "fra+eng", 200, true, {"txt", "docx"}},
      {"dpi 250 is not offered", {opts({{"dpi", 250}})}, false, "fra+eng", 200, true, {"txt", "docx"}},
      {"dpi 300", {opts({{"dpi", 300}})}, false, "fra+eng", 300, true, {"txt", "docx"}},
      {"dpi as a string", {opts({{"dpi", "300"}})}, false, "fra+eng", 200, true, {"txt", "docx"}},
      {"rotate off", {opts({{"rotate", false}})}, false, "fra+eng", 200, false, {"txt", "docx"}},
      {"rotate of another type", {opts({{"rotate", "yes"}})}, false, "fra+eng", 200, true, {"txt", "docx"}},
      {"outputs filtered, repeats kept",
       {opts({{"outputs", {"docx", "odt", 3, "docx"}}})},
       false,
       "fra+eng",
       200,
       true,
       {"docx", "docx"}},
      {"empty outputs give pdf", {opts({{"outputs", json::array()}})}, false, "fra+eng", 200, true, {"pdf"}},
      {"outputs of another type", {opts({{"outputs", "pdf"}})}, false, "fra+eng", 200, true, {"txt", "docx"}},
      {"empty langs", {opts({{"langs", ""}})}, false, "fra+eng", 200, true, {"txt", "docx"}},
      {"langs not installed are taken", {opts({{"langs", "xyz+ara"}})}, false, "xyz+ara", 200, true, {"txt", "docx"}},
      {"after the documents", {opts({{"langs", "ara"}, {"dpi", 400}})}, true, "ara", 400, true, {"txt", "docx"}},
      {"later opts add and replace keys",
       {opts({{"langs", "ara"}, {"dpi", 400}}), opts({{"dpi", 300}})},
       false,
       "ara",
       300,
       true,
       {"txt", "docx"}},
      {"keys in other letter case", {opts({{"DPI", 400}, {"Langs", "eng"}})}, false, "eng", 400, true, {"txt", "docx"}},
      {"not json", {{"opts", "", "dpi=400"}}, false, "fra+eng", 200, true, {"txt", "docx"}},
      {"a json array", {{"opts", "", "[1,2]"}}, false, "fra+eng", 200, true, {"txt", "docx"}},
      {"trailing bytes after the value",
       {{"opts", "", R"({"dpi":400} {"dpi":300})"}},
       false,
       "fra+eng",
       400,
       true,
       {"txt", "docx"}},
      {"value beyond 64 KiB",
       {{"opts", "", std::string(70000, ' ') + R"({"dpi":400})"}},
       false,
       "fra+eng",
       200,
       true,
       {"txt", "docx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Every accepted upload makes its options the new defaults, so without this reset the row
      // after "dpi 300" would start from 300. Clearing the jobs lets each round expect exactly
      // two.
      MutexLock lock(app_->mu);
      app_->settings.Langs = "fra+eng";
      app_->settings.DPI = 200;
      app_->settings.Rotate = true;
      app_->settings.Outputs = {Output::txt, Output::docx};
      app_->jobs.clear();
    }
    std::vector<Part> parts;
    if (!c.after) parts = c.opts;
    parts.push_back(file("a.png", kPng));
    parts.push_back(file("b.png", kPng));
    // Options that come last must still apply to both documents before them, so no job can be
    // settled until the body has been read to its end.
    if (c.after) parts.insert(parts.end(), c.opts.begin(), c.opts.end());
    ASSERT_TRUE(upload(parts));
    auto list = jobs();
    ASSERT_EQ(list.size(), 2u);
    for (const auto& j : list) {
      EXPECT_EQ(j->Langs, c.langs);
      EXPECT_EQ(j->DPI, c.dpi);
      EXPECT_EQ(j->Rotate, c.rotate);
      EXPECT_EQ(outputWords(j->Outputs), c.outputs);
    }
    // The defaults must equal what the jobs got, including values that were only carried over.
    Settings s = settings();
    EXPECT_EQ(s.Langs, c.langs);
    EXPECT_EQ(s.DPI, c.dpi);
    EXPECT_EQ(s.Rotate, c.rotate);
    EXPECT_EQ(outputWords(s.Outputs), c.outputs);
  }
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and the
// calling test goes on.
void expectUploadRefusal(const httplib::Result& res) {
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "E_UPLOAD\n");
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  // Part of the body may still be unread, and on a kept connection it would be taken for the next
  // request.
  EXPECT_EQ(res->get_header_value("Connection"), "close");
}

TEST_F(UploadTest, BodiesThatAreNotMultipartAreRefusedWithEUpload) {
  // Three ways to fail: another content type, a multipart type that names no boundary, and a named
  // boundary that never occurs in the body.
  expectUploadRefusal(post("{\"f\":1}", "application/json"));
  expectUploadRefusal(post(multipart({file("a.png", kPng)}), "multipart/form-data"));
  expectUploadRefusal(post("no parts at all", "multipart/form-data; boundary=" + kBoundary));
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(stored(), 0u);
  EXPECT_EQ(settings().DPI, 200);
}

TEST_F(UploadTest, GuardRefusesBeforeReadingAnything) {
  // The body is valid, so the token alone causes the refusal, and the answer is 403 and not the
  // 400 of a bad upload.
  auto res = post(multipart({file("a.png", kPng)}), "multipart/form-data; boundary=" + kBoundary, "wrong");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body, "jeton refusé\n");
  EXPECT_EQ(stored(), 0u);
}

TEST_F(UploadTest, DeclaredLengthOverTheLimitIsRefusedUnread) {
  // The body is over 2000 bytes because of its second image. The first would fit by itself, yet
  // nothing may be stored, as the declared length is judged before reading.
  limits_.body = 1000;
  auto res = upload({file("a.png", kPng), file("b.png", std::string(2000, 'x'))});
  expectUploadRefusal(res);
  EXPECT_EQ(stored(), 0u);
}

TEST_F(UploadTest, ChunkedBodyOverTheLimitFailsAndTakesBackWhatItStored) {
  // 1 MiB. A chunked body declares no length, so the limit can only be noticed while reading,
  // after first.png has been stored.
  limits_.body = 1 << 20;
  // The closing delimiter is cut off again below, which leaves the line break after first.png in
  // place so that another part can follow.
  const std::string head = multipart({opts({{"dpi", 400}}), file("first.png", kPng)});
  // The stream goes on with a second document that never ends in time.
  std::string rest = head.substr(0, head.size() - kBoundary.size() - 6) + "--" + kBoundary +
                     "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.png\"\r\n\r\n" + kPng;
  httplib::Client c("127.0.0.1", port_);
  std::size_t sent = 0;
  auto res = c.Post(
      "/api/upload", {{"X-Token", kToken}},
      [&](std::size_t, httplib::DataSink& sink) {
        // The first call sends both part headers and the small image; each later call adds 64 KiB
        // to big.png. The stream ends by itself once more than 3 MiB are sent, so the test ends
        // even if the server never refuses.
        if (sent == 0) {
          sink.write(rest.data(), rest.size());
        } else if (sent > (3u << 20)) {
          sink.done();
          return true;
        } else {
          std::string block(64 << 10, 'z');
          sink.write(block.data(), block.size());
        }
        sent += sent == 0 ? rest.size() : 64 << 10;
        return true;
      },
      "multipart/form-data; boundary=" + kBoundary);
  // The server refuses and closes while the client still sends, so the
  // client may see the closed connection instead of the answer.
  if (res) expectUploadRefusal(res);
  // The handler cleans up on the server's thread, perhaps after the client has returned, so the
  // test waits up to 500 times 2 ms, about a second.
  for (int i = 0; i < 500 && stored() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Shows that the stream really went past the limit and did not fail earlier for another reason.
  EXPECT_GT(sent, 1u << 20);
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(stored(), 0u);  // first.png was stored, then deleted
  EXPECT_EQ(settings().DPI, 200);
}

TEST_F(UploadTest, TruncatedStreamFailsAndTakesBackWhatItStored) {
  // The last 3000 bytes are missing: 31 of them are the line break and the closing delimiter, the
  // other 2969 belong to second.pdf, which breaks off after 2031 of its 5000 filler bytes.
  std::string body = multipart({file("first.png", kPng), file("second.pdf", kPdf + std::string(5000, 'x'))});
  std::string cut = body.substr(0, body.size() - 3000);
  // Written by hand because the declared length has to be that of the whole body while only the
  // cut one is sent.
  std::string request = "POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\nX-Token: " + kToken + "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + cut;
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::send(s, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  // Both documents are being stored when the client goes away.
  for (int i = 0; i < 500 && stored() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Hanging up before this point could end the request with nothing stored, and the clean-up would
  // go untested.
  ASSERT_EQ(stored(), 2u);
  ::shutdown(s, SHUT_WR);
  // Only the sending side has been shut down, so an answer can still be read, until the server
  // closes its end.
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(s);
  // The server may not answer a client that has hung up; if it does, it refuses.
  if (!answer.empty()) {
    EXPECT_NE(answer.find("\r\n\r\nE_UPLOAD\n"), std::string::npos) << answer;
  }
  // Removal happens on the server's thread, so it is given up to about a second here too.
  for (int i = 0; i < 500 && stored() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(stored(), 0u);
}

}  // namespace
}  // namespace zimbrel::web
