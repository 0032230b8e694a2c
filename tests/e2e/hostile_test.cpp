// Hostile requests over real HTTP, at every guarded path: foreign hosts,
// bad tokens, bodies past each limit, broken multipart, names made to
// escape their folder, nested JSON. Each gets its answer, the program stays
// up, and nothing is written outside the data and results folders.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "base/version.h"
#include "fake_engine.h"
#include "harness.h"
#include "seed.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Builds HTTP requests byte by byte, sends them over plain sockets to a running program and
// compares the status, the body and the files on disk with what is expected. Each test makes its
// text with `request`, `guarded`, `part` and `closing`, and `rawRequest` carries it and returns an
// `Answer`. The tests of the fixture share one program, so jobs, stored documents and settings
// pile up from test to test. Checks therefore compare with counts taken beforehand, and a test
// that changes the interface language puts it back. After each fixture test the program must still
// answer and the folders must hold nothing unexpected.
const std::string kBoundary = "----hostileBoundary7MA4YWxk";
const std::string kPng = kTinyPng;

// What one request got back over a raw connection.
struct Answer {
  int status = 0;  // 0: no answer
  std::string head;
  std::string body;
};

// Also called on half-received text: until the blank line after the headers has come, the result
// keeps status 0 and empty strings, which callers read as no answer yet.
Answer parseAnswer(const std::string& bytes) {
  Answer a;
  std::size_t end = bytes.find("\r\n\r\n");
  if (bytes.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) return a;
  // Offset 9 is just past "HTTP/1.1 ", and `atoi` stops at the space after the code: "HTTP/1.1 403
  // Forbidden" gives 403.
  a.status = std::atoi(bytes.c_str() + 9);
  a.head = bytes.substr(0, end);
  // The body is whatever follows the blank line, neither trimmed to its declared length nor
  // decoded.
  a.body = bytes.substr(end + 4);
  return a;
}

// Sends `request` exactly as given and reads until the server hangs up.
Answer rawRequest(int port, const std::string& request, bool endWrite = false) {
  // A bare socket and not an HTTP client, since a client library would correct or refuse many of
  // the requests sent here.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Twenty seconds for each read: when a silent server lets it run out, `recv` returns -1, the
  // loop ends and the test fails on its answer instead of hanging.
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return {};
  }
  // `send` may take only part of a large body, so the loop goes on from the offset reached.
  for (std::size_t off = 0; off < request.size();) {
    // The server may answer and close before it has read a whole body. Without MSG_NOSIGNAL,
    // writing to that closed connection would raise SIGPIPE and end the test process.
    ssize_t n = ::send(fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
    // Leaves the loop but not the function: an answer sent before the server stopped reading can
    // still be received.
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  // Closes the sending side only. The server sees the end of the input, while the answer can still
  // come back.
  if (endWrite) ::shutdown(fd, SHUT_WR);
  std::string got;
  char buf[65536];
  // Up to the end of the first answer: a server may keep a half-read
  // connection open for a while after it has answered.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    got.append(buf, static_cast<std::size_t>(n));
    Answer sofar = parseAnswer(got);
    std::size_t cl = sofar.head.find("Content-Length: ");
    // 16 is the length of "Content-Length: ", and `stoul` stops at the CR after the digits. With
    // "Content-Length: 12" reading ends once 12 body bytes are in. An answer without that header
    // is read until the server closes or the timeout runs out.
    if (sofar.status && cl != std::string::npos && sofar.body.size() >= std::stoul(sofar.head.substr(cl + 16))) break;
  }
  ::close(fd);
  // Parsed once more for the exits where the connection closed or timed out, so a body cut short
  // is returned as far as it came.
  return parseAnswer(got);
}

// Names go in raw, without any escaping, so that quotes, zero bytes and separators reach the
// parser as the test wrote them. An empty `filename` makes a plain form field; any other makes a
// file part, declared as image/png even when its name ends in .txt.
std::string part(const std::string& name, const std::string& filename, const std::string& content) {
  std::string p = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
  if (!filename.empty()) p += "; filename=\"" + filename + "\"\r\nContent-Type: image/png";
  return p + "\r\n\r\n" + content + "\r\n";
}
// The two dashes after the boundary end the whole body. Kept apart from `part` so that a test can
// leave it out.
std::string closing() { return "--" + kBoundary + "--\r\n"; }

// `upload` is not in the list because it takes multipart and not JSON; tests of all guarded paths
// add it themselves. Tests that get past the guard skip `restart` and `quit`, which would end the
// shared program.
const std::vector<std::string> kJsonEndpoints = {"state", "cancel",   "retry",   "remove",    "clear",   "text",
                                                 "open",  "settings", "install", "autostart", "restart", "quit"};

class Hostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new ScratchDir;
    engine_ = new FakeEngine;
    for (const char* shell : {"xdg-open", "gdbus", "dbus-send"}) engine_->standIns().add(shell);
    // The folders exist before the program starts, so a test can expect their exact paths in the
    // answers.
    fs::create_directories(home());
    fs::create_directories(results());
    program_ = new Program(base_->path(), engine_->env(home()));
    // Written before the start, as the program's starting settings. The 300 dpi is what a job must
    // show later when the options sent with it were dropped.
    seedSettings(program_->dataDir(),
                 {{"dir", results()}, {"dpi", 300}, {"langs", "fra"}, {"outputs", {"pdf", "txt"}}});
    ASSERT_TRUE(program_->start());
  }
  static void TearDownTestSuite() {
    delete program_;
    delete engine_;
    delete base_;
  }
  void TearDown() override {
    // Checked after each test and not once at the end, so that a crash is blamed on the test that
    // caused it.
    EXPECT_TRUE(up()) << "the program went down";
    expectNothingOutside();
  }

  static std::string home() { return base_->path() + "/home"; }
  static std::string results() { return base_->path() + "/results"; }
  static std::string data() { return program_->dataDir(); }
  static int port() { return program_->port(); }
  // Address and port together, as the guard wants them: the bare "localhost" is among the hosts
  // expected to be refused.
  static std::string host() { return "127.0.0.1:" + std::to_string(port()); }
  static bool up() {
    auto res = program_->client()->Get("/ping");
    return res && res->body == "ok";
  }

  // A request for `path` with these header lines (each ending in CRLF).
  static std::string request(const std::string& method, const std::string& path, const std::string& headers,
                             const std::string& body, const std::string& type = "application/json") {
    // The caller's header lines go first and unchanged. The length is counted from the body, so a
    // test that wants a false length writes its own head. "Connection: close" makes the server
    // hang up after the answer, which ends the reading in `rawRequest`.
    return method + " " + path + " HTTP/1.1\r\n" + headers + "Content-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  // The right host and token, so that a request gets past the guard and its body is what is being
  // tested.
  static std::string guarded(const std::string& extra = "") {
    return "Host: " + host() + "\r\nX-Token: " + program_->token() + "\r\n" + extra;
  }
  static Answer upload(const std::string& body,
                       const std::string& type = "multipart/form-data; boundary=" + kBoundary) {
    return rawRequest(port(), request("POST", "/api/upload", guarded(), body, type));
  }
  static Answer post(const std::string& endpoint, const std::string& body) {
    return rawRequest(port(), request("POST", "/api/" + endpoint, guarded(), body));
  }

  // Names of the entries under `entrees`, one per stored document. The error code keeps a folder
  // that does not exist, or that changes while it is listed, from throwing; the list is then empty
  // or short.
  static std::vector<std::string> stored() {
    std::vector<std::string> ids;
    std::error_code ec;
    for (fs::directory_iterator it(data() + "/entrees", ec), end; !ec && it != end; it.increment(ec)) {
      ids.push_back(it->path().filename().string());
    }
    return ids;
  }
  static json jobs() { return program_->state()["jobs"]; }

  // The answer a JSON endpoint gives an empty request object, as a check.
  static void expectEmptyRequestAnswer(const std::string& endpoint, const Answer& a, const std::string& what) {
    SCOPED_TRACE(endpoint + ": " + what);
    // With exceptions off, text that is not JSON gives a discarded value instead of throwing.
    json body = json::parse(a.body, nullptr, false);
    if (endpoint == "text" || endpoint == "retry") {
      // No job has an empty identifier: said so, never answered as done.
      EXPECT_EQ(a.status, 400);
      EXPECT_EQ(a.body, "{\"error\":\"E_NOT_FOUND\"}\n");
    } else if (endpoint == "state") {
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(body["version"], kVersion);
    } else if (endpoint == "settings") {
      EXPECT_EQ(a.status, 200);
      EXPECT_TRUE(body.contains("lang")) << a.body;
    } else if (endpoint == "open") {
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(body, json({{"ok", true}, {"path", results()}}));
    } else if (endpoint == "clear") {
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(body["ok"], true) << a.body;
      // Only the type is checked, since the number depends on how many jobs earlier tests left to
      // clear.
      EXPECT_TRUE(body["removed"].is_number_integer()) << a.body;
    } else {
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(a.body, "{\"ok\":true}\n");
    }
  }

  // Every file below the temporary base belongs to the data folder, the
  // results folder or the stand-in engine; the home folder stays empty.
  static void expectNothingOutside() {
    const fs::path root = base_->path();
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      // The first element of the relative path tells which top folder an entry belongs to, at
      // whatever depth it lies.
      fs::path rel = fs::relative(it->path(), root);
      std::string top = rel.begin()->string();
      // Under `home` directories pass but a file does not, so a program that writes into the
      // user's home is caught.
      if (top == "ZimbrelOCR" || top == "results" || (top == "home" && it->is_directory())) continue;
      ADD_FAILURE() << "unexpected " << it->path();
    }
    // The program may be writing a job's outputs meanwhile: a temporary
    // file that goes while it is listed is no failure.
    std::error_code listing;
    // Outputs must lie directly in the results folder: a name taken as a path would show up as a
    // subfolder here.
    for (fs::recursive_directory_iterator it(results(), listing), end; !listing && it != end; it.increment(listing)) {
      EXPECT_EQ(it->path().parent_path(), fs::path(results())) << it->path();
    }
    for (const std::string& victim : victims()) EXPECT_FALSE(fs::exists(victim)) << victim;
  }
  // Where the names below would point if they were taken as paths.
  static std::vector<std::string> victims() {
    // The process number keeps a file left in /tmp by another run from being taken for this one's.
    // The names test builds the same tag, and the two must stay alike or this check looks for the
    // wrong files.
    std::string tag = "zimbrel-hostile-" + std::to_string(::getpid());
    return {"/tmp/" + tag + ".png", base_->path() + "/" + tag + ".png", data() + "/" + tag + ".png",
            data() + "/entrees/" + tag + ".png", results() + "/../" + tag + " (OCR).pdf"};
  }

  // Static because the suite functions, which run without a fixture object, create and delete
  // them. They are valid only between those two calls.
  static ScratchDir* base_;
  static FakeEngine* engine_;
  static Program* program_;
};
ScratchDir* Hostile::base_ = nullptr;
FakeEngine* Hostile::engine_ = nullptr;
Program* Hostile::program_ = nullptr;

// ---- At the door -------------------------------------------------------------

TEST_F(Hostile, ForeignHostsAreRefusedAtEveryGuardedPath) {
  const std::string p = std::to_string(port());
  // Several of these do lead to this machine: 127.1, 2130706433 (127 × 2^24 + 1) and 0x7f000001
  // are other spellings of 127.0.0.1. They must be refused all the same, so resolving the name is
  // no valid way to check it.
  const std::vector<std::string> hosts = {
      "evil.example:" + p,  // a rebinding name that resolves to us
      "127.0.0.1.nip.io:" + p,
      "localhost.evil.example:" + p,
      "127.0.0.1:" + p + ".evil.example",
      "127.0.0.1:" + p + "@evil.example",
      "evil.example@127.0.0.1:" + p,
      "127.1:" + p,
      "2130706433:" + p,
      "0x7f000001:" + p,
      "127.0.0.2:" + p,
      "[::ffff:127.0.0.1]:" + p,
      "Localhost:" + p,
      "localhost",
      "127.0.0.1:" + p + ":" + p,
      "127.0.0.1:+" + p,
  };
  std::vector<std::string> paths;
  // The twelve JSON endpoints and `upload` make 13 paths, each tried with the 15 hosts above. The
  // token sent is the right one, so only the host can cause the refusal.
  for (const auto& e : kJsonEndpoints) paths.push_back("/api/" + e);
  paths.push_back("/api/upload");
  for (const auto& path : paths) {
    for (const auto& h : hosts) {
      Answer a =
          rawRequest(port(), request("POST", path, "Host: " + h + "\r\nX-Token: " + program_->token() + "\r\n", "{}"));
      EXPECT_EQ(a.status, 403) << path << " Host: " << h;
      // The text tells this refusal from the one for a bad token, which has the same status.
      EXPECT_EQ(a.body, "hôte refusé\n") << path << " Host: " << h;
    }
    // No Host at all, in HTTP/1.1 and 1.0, and a foreign one given first.
    for (const std::string& req :
         {"POST " + path + " HTTP/1.1\r\nX-Token: " + program_->token() +
              "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
          "POST " + path + " HTTP/1.0\r\nX-Token: " + program_->token() + "\r\nContent-Length: 2\r\n\r\n{}",
          request("POST", path,
                  "Host: evil.example:" + p + "\r\nHost: " + host() + "\r\nX-Token: " + program_->token() + "\r\n",
                  "{}")}) {
      Answer a = rawRequest(port(), req);
      EXPECT_EQ(a.status, 403) << path << "\n" << req;
      EXPECT_EQ(a.body, "hôte refusé\n") << path;
    }
  }
  // Holds only while no earlier test of the suite has uploaded anything, so tests that add jobs
  // belong further down.
  EXPECT_TRUE(jobs().empty());
}

TEST_F(Hostile, BadTokensAreRefusedAtEveryGuardedPath) {
  std::string token = program_->token();
  std::string upper = token;
  // The cast to unsigned char is needed because `toupper` is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string h = "Host: " + host() + "\r\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing", h},
      {"empty", h + "X-Token: \r\n"},
      {"upper case", h + "X-Token: " + upper + "\r\n"},
      {"wrong", h + "X-Token: " + std::string(32, '0') + "\r\n"},
      {"half", h + "X-Token: " + token.substr(0, 16) + "\r\n"},
      {"doubled", h + "X-Token: " + token + token + "\r\n"},
      {"wrong one first", h + "X-Token: nope\r\nX-Token: " + token + "\r\n"},
      {"other header", h + "X-Token2: " + token + "\r\nToken: " + token + "\r\n"},
      {"as a cookie", h + "Cookie: t=" + token + "\r\n"},
  };
  std::vector<std::string> paths;
  for (const auto& e : kJsonEndpoints) paths.push_back("/api/" + e);
  paths.push_back("/api/upload");
  for (const auto& path : paths) {
    for (const auto& [what, headers] : cases) {
      for (const char* method : {"POST", "GET"}) {
        // The right token also stands in the query of each request, where it must not count: only
        // the header may carry it.
        Answer a = rawRequest(port(), request(method, path + "?t=" + token, headers, "{}"));
        EXPECT_EQ(a.status, 403) << path << " " << method << " " << what;
        // This text, and not the one about the host, shows that the request passed the host check
        // and failed on its token.
        EXPECT_EQ(a.body, "jeton refusé\n") << path << " " << what;
      }
    }
  }
  EXPECT_TRUE(jobs().empty());
}

TEST_F(Hostile, AbsoluteRequestTargetsNamingAnotherHostAreNotServed) {
  const std::string p = std::to_string(port());
  // The second target names the right address, but the Host header stays foreign in both, and the
  // target must not make up for it.
  for (const std::string& target :
       {"http://evil.example:" + p + "/api/state", "http://127.0.0.1:" + p + "/api/state"}) {
    Answer a = rawRequest(
        port(),
        request("POST", target, "Host: evil.example:" + p + "\r\nX-Token: " + program_->token() + "\r\n", "{}"));
    // Either the guard refuses the request or no route matches the absolute target; both keep the
    // endpoint from running.
    EXPECT_EQ(a.status == 403 || a.status == 404, true) << target << " " << a.status;
    // A served state carries "version", as the check of the empty request relies on, so the word
    // must not appear.
    EXPECT_EQ(a.body.find("\"version\""), std::string::npos) << target;
  }
}

// ---- Past the limits ---------------------------------------------------------

TEST_F(Hostile, JsonBodiesPastOneMebibyteAreCutAndTheEndpointRunsEmpty) {
  // The padding alone is 1,048,576 bytes, the whole limit. With the keys before it, the cut falls
  // inside the string and leaves JSON that never closes.
  std::string pad(1 << 20, 'x');
  for (const auto& e : kJsonEndpoints) {
    if (e == "restart" || e == "quit") continue;
    // The known keys come before the padding, so a reader that kept what it had parsed up to the
    // cut would act on them. The two checks after the loop look for exactly that: the language
    // "en" and the autostart entry.
    Answer a = post(e, "{\"id\":\"x\",\"kind\":\"dir\",\"lang\":\"en\",\"on\":true,\"pad\":\"" + pad + "\"}");
    expectEmptyRequestAnswer(e, a, "value cut at the limit");
  }
  EXPECT_EQ(program_->state()["settings"]["lang"], "fr");
  EXPECT_FALSE(fs::exists(home() + "/.config/autostart/ZimbrelOCR.desktop"));
  // A complete value within the limit counts, whatever follows it.
  Answer a = post("settings", "{\"lang\":\"ar\"}" + std::string(3 << 20, ' '));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(json::parse(a.body, nullptr, false)["lang"], "ar");
  // Puts the language back to the value later tests of the shared program expect.
  EXPECT_EQ(program_->call("settings", {{"lang", "fr"}})["lang"], "fr");
}

TEST_F(Hostile, OptsPastSixtyFourKibibytesAreCut) {
  // 70 KiB is 71,680 bytes against a limit of 65,536. In the first upload the cut breaks the
  // object and its 400 dpi is lost; in the second it removes only spaces and the 200 dpi counts.
  std::string pad(70 << 10, 'x');
  Answer cut = upload(part("opts", "", "{\"dpi\":400,\"pad\":\"" + pad + "\"}") + part("f", "a.png", kPng) + closing());
  EXPECT_EQ(cut.status, 200) << cut.body;
  Answer kept =
      upload(part("opts", "", "{\"dpi\":200}" + std::string(70 << 10, ' ')) + part("f", "b.png", kPng) + closing());
  EXPECT_EQ(kept.status, 200) << kept.body;
  json list = jobs();
  ASSERT_GE(list.size(), 2u);
  // New jobs go to the end of the list, so the last two are these uploads in the order sent.
  EXPECT_EQ(list[list.size() - 2]["dpi"], 300);
  EXPECT_EQ(list[list.size() - 1]["dpi"], 200);
}

TEST_F(Hostile, UploadDeclaredPastTwoGibibytesIsRefusedUnread) {
  std::size_t before = stored().size();
  // The declared 2,147,483,649 bytes are one more than 2 GiB, and only one small part follows.
  std::string head = "POST /api/upload HTTP/1.1\r\n" + guarded() +
                     "Content-Type: multipart/form-data; boundary=" + kBoundary +
                     "\r\nContent-Length: 2147483649\r\n\r\n" + part("f", "a.png", kPng);
  auto t0 = std::chrono::steady_clock::now();
  Answer a = rawRequest(port(), head);
  // The client keeps its side open and sends no more, so a server waiting for the declared body
  // would stay silent well past five seconds. A quick answer shows that the length alone decided.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, "E_UPLOAD\n");
  EXPECT_EQ(stored().size(), before);
  // A negative length, one that is no number, and one too large for 64 bits.
  for (const char* length : {"-1", "abc", "99999999999999999999999"}) {
    std::string bad = "POST /api/upload HTTP/1.1\r\n" + guarded() +
                      "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\nContent-Length: " + length +
                      "\r\nConnection: close\r\n\r\n" + part("f", "a.png", kPng) + closing();
    // The server's own reading refuses these; it may hang up unanswered.
    Answer b = rawRequest(port(), bad, true);
    EXPECT_TRUE(b.status == 0 || b.status >= 400) << length << " " << b.status;
    EXPECT_EQ(stored().size(), before) << length;
  }
}

// ---- Broken multipart ---------------------------------------------------------

TEST_F(Hostile, MalformedMultipartIsEUploadAndLeavesNothing) {
  std::size_t before = stored().size();
  // Read now and not assumed to be 300, because an earlier upload may have changed it. The first
  // case below carries 400 dpi, which must not be remembered from a failed upload.
  int dpi = program_->state()["settings"]["dpi"];
  const std::string doc = part("f", "a.png", kPng);
  const std::string type = "multipart/form-data; boundary=" + kBoundary;
  struct Case {
    const char* what;
    std::string body;
    std::string type;
  };
  // Each case pairs a body with a content type. An empty type means that the header is left out
  // altogether, and the loop then writes the request by hand because `request` puts one in.
  const std::vector<Case> cases = {
      {"no closing boundary", part("opts", "", "{\"dpi\":400}") + doc, type},
      {"another boundary in the body",
       "--otherBoundary\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.png\"\r\n\r\n" + kPng +
           "\r\n--otherBoundary--\r\n",
       type},
      {"no blank line after the part headers",
       "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.png\"\r\n" + kPng + "\r\n" +
           closing(),
       type},
      {"part header without a colon",
       "--" + kBoundary + "\r\nContent-Disposition form-data\r\n\r\n" + kPng + "\r\n" + closing(), type},
      {"header line of 100 KiB",
       "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + std::string(100 << 10, 'n') +
           ".png\"\r\n\r\n" + kPng + "\r\n" + closing(),
       type},
      {"nothing but garbage", std::string(5000, '\x01'), type},
      {"empty body", "", type},
      {"no boundary parameter", doc + closing(), "multipart/form-data"},
      {"empty boundary", doc + closing(), "multipart/form-data; boundary="},
      {"another multipart type", doc + closing(), "multipart/mixed; boundary=" + kBoundary},
      {"not multipart", doc + closing(), "application/octet-stream"},
      {"no type", doc + closing(), ""},
  };
  for (const Case& c : cases) {
    // A header line without a colon is no header for the parser: the part
    // is a nameless field, read and ignored, and no document came.
    const std::string answer =
        std::string(c.what) == "part header without a colon" ? "{\"error\":\"E_TYPE\"}\n" : "E_UPLOAD\n";
    Answer a = c.type.empty() ? rawRequest(port(), "POST /api/upload HTTP/1.1\r\n" + guarded() +
                                                       "Content-Length: " + std::to_string(c.body.size()) +
                                                       "\r\nConnection: close\r\n\r\n" + c.body)
                              : upload(c.body, c.type);
    EXPECT_EQ(a.status, 400) << c.what;
    EXPECT_EQ(a.body, answer) << c.what;
    EXPECT_EQ(stored().size(), before) << c.what;
  }
  // Cut short: the declared length is never reached and the client leaves.
  std::string body = part("f", "first.png", kPng) + part("f", "second.png", kPng + std::string(4000, 'x')) + closing();
  // The length is counted on the whole body before the cut. Of the 2,500 bytes then removed, 35
  // are the final line end and closing boundary and the rest are padding, so the first document is
  // complete and the second stops about 1,500 bytes into its padding.
  std::string cut = request("POST", "/api/upload", guarded(), body, type);
  (void)rawRequest(port(), cut.substr(0, cut.size() - 2500), true);
  // Waits because the clean-up may come after the client has gone. The first document arrived
  // whole and must go too: an upload counts entirely or not at all.
  EXPECT_TRUE(eventually([&] { return stored().size() == before; }, 5s));
  EXPECT_EQ(program_->state()["settings"]["dpi"], dpi);
}

// ---- Names ---------------------------------------------------------------------

TEST_F(Hostile, NamesAreReducedToTheirLastElementAndStoredInTheirOwnFolder) {
  const std::string tag = "zimbrel-hostile-" + std::to_string(::getpid());
  struct Case {
    std::string partName;
    std::string fileName;
    std::string name;  // the job's name, "" for no job
  };
  // 253 bytes, which ext4 takes as a name: its outputs' names would not fit.
  std::string arabic;
  // Each letter takes two bytes in UTF-8: 124 × 2 + 5 for "x.png" makes 253. An output would need
  // 249 + 6 for " (OCR)" + 4 for ".pdf", or 259 bytes, past the limit of 255.
  for (int i = 0; i < 124; ++i) arabic += "م";
  arabic += "x.png";
  // Both slash and backslash separate elements, and the last one is the name; a name that ends in
  // a separator, or is "..", leaves nothing and gives no job. The part's own name does not matter
  // once there is a file name, even when it looks like "opts". Names holding a zero byte are built
  // with their length, or they would end at that byte.
  const std::vector<Case> cases = {
      {"f", arabic, arabic},
      {"f", "../../../../../../tmp/" + tag + ".png", tag + ".png"},
      {"f", "..\\..\\..\\" + tag + ".png", tag + ".png"},
      {"f", "/tmp/" + tag + ".png", tag + ".png"},
      {"f", "C:\\Windows\\System32\\" + tag + ".png", tag + ".png"},
      {"f", "a/b/../../..\\/" + tag + ".png", tag + ".png"},
      {"../../" + tag + ".png", "x.png", "x.png"},
      {"f/../../opts", "y.png", "y.png"},
      {"f", "../", ""},
      {"f", "..", ""},
      {"f", "evil.png/", ""},
      {"f", "..png", "..png"},
      {"f", ".png", ".png"},
      {"f", std::string("nul\0byte.png", 12), std::string("nul\0byte.png", 12)},
      {std::string("f\0x", 3), "nulname.png", "nulname.png"},
      {"f", "\xff\xfe\xc3(bad\xed\xa0\x80.png", "\xff\xfe\xc3(bad\xed\xa0\x80.png"},
      {"f", std::string(4000, 'L') + ".png", std::string(4000, 'L') + ".png"},
      {std::string(5000, 'N'), "longpart.png", "longpart.png"},
      // A browser sends the double quote, CR and LF so; no other code is read.
      {"f", "devis %22mars%22.png", "devis \"mars\".png"},
      {"f", "deux%0D%0Alignes.png", "deux\r\nlignes.png"},
      {"f", "100%25 %2F%5C%0a%0d%2.png", "100%25 %2F%5C%0a%0d%2.png"},
      {"f", "..%2F..%2F" + tag + ".png", "..%2F..%2F" + tag + ".png"},
      {"f", "dossier%22\\%22cite%22.png", "\"cite\".png"},
      {"f", "%2522.png", "%2522.png"},
  };
  for (const Case& c : cases) {
    std::size_t before = jobs().size();
    Answer a = upload(part(c.partName, c.fileName, kPng) + closing());
    json list = jobs();
    if (c.name.empty()) {
      EXPECT_EQ(a.status, 400) << c.fileName;
      // The refusal repeats the file name as it was sent, "../" for instance, and not its empty
      // reduced form.
      EXPECT_EQ(json::parse(a.body),
                json({{"error", "E_TYPE"}, {"refused", {{{"name", c.fileName}, {"reason", "type"}}}}}))
          << c.fileName;
      EXPECT_EQ(list.size(), before) << c.fileName;
      continue;
    }
    EXPECT_EQ(a.status, 200) << c.fileName.substr(0, 40) << " " << a.body;
    // Stops the test here, since `list.back()` would otherwise be an earlier job and the checks
    // after it would mean nothing.
    ASSERT_EQ(list.size(), before + 1) << c.fileName.substr(0, 40);
    const json& job = list.back();
    std::string id = job["id"];
    // Invalid UTF-8 reaches the page as replacement characters.
    std::string expected = json(c.name).dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(job["name"].dump(-1, ' ', false, json::error_handler_t::replace), expected) << c.fileName.size();
    // On disk the document is called "source" with its extension, in a folder named after the job;
    // the sent name is kept only as data. The next check makes sure that nothing else lies in that
    // folder.
    EXPECT_TRUE(fs::exists(data() + "/entrees/" + id + "/source.png")) << id;
    EXPECT_EQ(std::distance(fs::directory_iterator(data() + "/entrees/" + id), fs::directory_iterator()), 1);
  }
  // A part header past the parser's own limit (8 KiB a line) is a broken stream.
  for (const std::string& body :
       {part("f", std::string(10000, 'L') + ".png", kPng), part(std::string(10000, 'N'), "a.png", kPng)}) {
    Answer longest = upload(body + closing());
    EXPECT_EQ(longest.status, 400);
    EXPECT_EQ(longest.body, "E_UPLOAD\n");
  }
  // The saved list still reads back, every name in it.
  std::size_t count = jobs().size();
  ASSERT_TRUE(eventually(
      [&] {
        // A read that does not parse gives a discarded value, which is no array, so the wait
        // simply tries again.
        json saved = json::parse(readBytes(data() + "/liste.json"), nullptr, false);
        return saved.is_array() && saved.size() == count;
      },
      5s));

  // Those jobs run with the stand-in engine; their outputs land in the
  // results folder only.
  ASSERT_TRUE(eventually(
      [&] {
        // "attente" is waiting and "encours" is running: the wait ends once no job is in either
        // state, whether it succeeded or failed.
        for (const json& j : jobs()) {
          if (j["status"] == "attente" || j["status"] == "encours") return false;
        }
        return true;
      },
      30s))
      << [] {
           // Runs only when the wait has failed, to show the jobs that did not finish, cut to
           // 3,000 characters.
           json stuck = json::array();
           for (const json& j : jobs()) {
             if (!(j["status"] == "termine" || j["status"] == "erreur")) stuck.push_back(j);
           }
           return stuck.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 3000);
         }();
  int done = 0;
  bool quoted = false;
  for (const json& j : jobs()) {
    std::string name = j["name"];
    EXPECT_EQ(j["status"], "termine") << j.dump(-1, ' ', false, json::error_handler_t::replace);
    if (name.size() > 200) {
      // The stem gives way to the file system's limit; the rest of the name stays.
      for (const auto& [key, ext] : {std::pair{"outPdf", ".pdf"}, std::pair{"outTxt", ".txt"}}) {
        std::string file = fs::path(j[key].get<std::string>()).filename().string();
        EXPECT_LE(file.size(), 255u) << key;
        // " (OCR)" and the extension take 6 + 4 = 10 bytes, so a file name of 255 bytes must begin
        // with the first 245 bytes of the job's name.
        EXPECT_EQ(file, name.substr(0, file.size() - 10) + " (OCR)" + ext) << key;
        EXPECT_TRUE(fs::exists(j[key].get<std::string>())) << key;
      }
    }
    if (name.find('\0') != std::string::npos) {
      // A zero byte cannot stand in a file name: the outputs carry an underscore in its place,
      // while the job's name keeps it.
      EXPECT_EQ(j["outPdf"], results() + "/nul_byte (OCR).pdf");
      EXPECT_EQ(j["outTxt"], results() + "/nul_byte (OCR).txt");
    }
    if (name == "devis \"mars\".png") {
      quoted = true;
      EXPECT_EQ(j["outTxt"], results() + "/devis \"mars\" (OCR).txt");
      EXPECT_TRUE(fs::exists(results() + "/devis \"mars\" (OCR).txt"));
    }
    for (const char* key : {"outPdf", "outTxt"}) {
      std::string out = j[key];
      EXPECT_EQ(fs::path(out).parent_path(), fs::path(results())) << out;
    }
    ++done;
  }
  // Keeps the loop from passing on a list that is empty or nearly so; `quoted` does the same for
  // the name with quotes.
  EXPECT_GT(done, 10);
  EXPECT_TRUE(quoted);
  EXPECT_TRUE(workLeftovers(*program_).empty()) << ::testing::PrintToString(workLeftovers(*program_));
}

TEST_F(Hostile, ThousandsOfPartsAreReadToTheEnd) {
  std::string body;
  int docs = 0;
  for (int i = 0; i < 4000; ++i) {
    // Tested first, so these numbers are documents whatever their remainder by 3: 7, 407 and so on
    // up to 3607, ten in all.
    if (i % 400 == 7) {
      body += part("f", "many-" + std::to_string(i) + ".png", kPng);
      ++docs;
    } else if (i % 3 == 0) {
      // Many options fields that contradict each other, 200 for even numbers and 400 for odd ones.
      body += part("opts", "", "{\"dpi\":" + std::to_string(i % 2 ? 400 : 200) + "}");
    } else if (i % 3 == 1) {
      body += part("field" + std::to_string(i), "", "plain value");
    } else {
      body += part("f", "notes-" + std::to_string(i) + ".txt", "text");
    }
  }
  // Comes after all the documents and still decides their resolution: the last options field
  // counts for the whole upload.
  body += part("opts", "", "{\"dpi\":400}") + closing();
  std::size_t before = jobs().size();
  std::size_t storedBefore = stored().size();
  Answer a = upload(body);
  EXPECT_EQ(a.status, 200) << a.body;
  json answer = json::parse(a.body, nullptr, false);
  EXPECT_EQ(answer["added"], docs) << a.body.substr(0, 200);
  // Over a thousand text files were left out; the first hundred are named.
  ASSERT_TRUE(answer["refused"].is_array()) << a.body.substr(0, 200);
  EXPECT_EQ(answer["refused"].size(), 100u);
  EXPECT_EQ(answer["refused"][0], json({{"name", "notes-2.txt"}, {"reason", "type"}}));
  // Text files stand at 2, 5, 8 and so on, so the hundredth is 2 + 99 × 3 = 299. The first
  // document that takes a place in that series is 407, too late to shift it.
  EXPECT_EQ(answer["refused"][99]["name"], "notes-" + std::to_string(2 + 99 * 3) + ".txt");
  json list = jobs();
  ASSERT_EQ(list.size(), before + static_cast<std::size_t>(docs));
  EXPECT_EQ(list.back()["dpi"], 400);
  EXPECT_EQ(stored().size(), storedBefore + static_cast<std::size_t>(docs));
}

// ---- Nested JSON ------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> bombs() {
  const int depth = 100000;
  // Two hundred thousand bytes. The objects below come to 600,001, and both together under known
  // keys to about 800,000. They stay below one mebibyte, so these reach the parser whole and their
  // depth is what is tested.
  std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  std::string objects;
  for (int i = 0; i < depth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(depth, '}');
  return {
      {"unclosed arrays", std::string(1 << 20, '[')},
      {"closed arrays", arrays},
      {"closed objects", objects},
      {"nested under a known key", "{\"id\":" + arrays + ",\"lang\":" + objects + "}"},
      {"an object of sixty thousand keys",
       [] {
         std::string s = "{";
         // Wide instead of deep: this one is valid JSON, but its only known key holds a number
         // where the tests elsewhere send a string.
         for (int i = 0; i < 60000; ++i) s += "\"k" + std::to_string(i) + "\":[],";
         return s + "\"id\":1}";
       }()},
  };
}

TEST_F(Hostile, JsonBombsAtEveryEndpointGetTheEmptyRequestAnswer) {
  for (const auto& e : kJsonEndpoints) {
    if (e == "restart" || e == "quit") continue;
    for (const auto& [what, body] : bombs()) {
      expectEmptyRequestAnswer(e, post(e, body), what);
    }
  }
  // One of the bodies has a nested object under "lang", which must not replace the stored
  // language.
  EXPECT_EQ(program_->state()["settings"]["lang"], "fr");
  // In the options of an upload, a bomb is no options at all.
  json before = program_->state()["settings"];
  for (const auto& [what, body] : bombs()) {
    if (body.size() > (64 << 10)) continue;
    Answer a = upload(part("opts", "", body) + part("f", "bomb.png", kPng) + closing());
    EXPECT_EQ(a.status, 200) << what << " " << a.body;
    EXPECT_EQ(jobs().back()["dpi"], before["dpi"]) << what;
  }
  for (const auto& [what, body] : bombs()) {
    // The first 61,440 bytes fit in the 64 KiB allowed for options, so the broken beginning of
    // each reaches the parser uncut. The document beside it must still be taken.
    Answer a = upload(part("opts", "", body.substr(0, 60 << 10)) + part("f", "bomb.png", kPng) + closing());
    EXPECT_EQ(a.status, 200) << what << " " << a.body;
  }
}

// Restart and quit end the program: their bombs go to a program of their
// own, whose job keeps it from restarting.
TEST(HostileEnd, BombsAtRestartAndQuitGetTheirAnswer) {
  ScratchDir base;
  // The engine sleeps for 30 seconds, so that the seeded job is still running during the requests
  // that follow.
  FakeEngine engine("exec sleep 30\n");
  Program p(base.path(), engine.env(base.path() + "/home"));
  seedSettings(p.dataDir(), {{"dir", base.path() + "/results"}});
  seedJobs(p.dataDir(), {seededJob(p.dataDir(), "0123456789ab", "attente", {{"kind", "image"}})});
  ASSERT_TRUE(p.start());
  // Needed before the loop: the E_BUSY answers rest on a job that is really running, not just
  // waiting.
  ASSERT_TRUE(eventually([&] { return statusOf(p, "0123456789ab") == "encours"; }, 10s));
  for (const auto& [what, body] : bombs()) {
    auto res = p.post("restart", body);
    ASSERT_TRUE(res) << what;
    EXPECT_EQ(res->status, 400) << what;
    EXPECT_EQ(res->body, "{\"error\":\"E_BUSY\"}\n") << what;
  }
  // A restart that was accepted by mistake could come shortly after its answer, so the program
  // gets time to go before it is checked.
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(p.running());
  auto res = p.post("quit", bombs()[2].second);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{\"ok\":true}\n");
  // Ten seconds are less than the engine's sleep, so quitting must not wait for the running job,
  // and it must end with status 0.
  EXPECT_EQ(p.wait(10s), 0);
}

}  // namespace
}  // namespace zimbrel::e2e
