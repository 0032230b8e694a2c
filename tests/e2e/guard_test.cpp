// The request guard and the routes, over real HTTP against the program.
#include <gtest/gtest.h>

#include "base/version.h"
#include "harness.h"

namespace zimbrel::e2e {
namespace {

// One program, started once, serves a whole suite: set-up starts it in a scratch folder, the tests
// read its port and token, and tear-down ends it. Since they share it, no test may leave state
// behind, such as a job, that the check of the state document would see. request() sets the Host
// header by hand, so a test can vary host and token separately. A derived fixture is a suite of
// its own and gets a fresh program through the same static pointers, because googletest finishes
// one suite before it begins the next.
class Guard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new ScratchDir;
    program_ = new Program(base_->path());
    ASSERT_TRUE(program_->start());
  }
  static void TearDownTestSuite() {
    // The program works inside the folder base_ stands for, so it is ended before that object
    // goes.
    delete program_;
    delete base_;
  }

  // A request with exactly the given Host header (or none when empty) and
  // optional extra headers.
  static httplib::Result request(const std::string& method, const std::string& path, const std::string& host,
                                 httplib::Headers extra = {}, const std::string& body = "") {
    // A new client for each call, so no connection or header carries over from one case to the
    // next.
    httplib::Client c("127.0.0.1", program_->port());
    // The client adds Host itself unless one is given; an empty one is the
    // "no usable Host" case.
    extra.emplace("Host", host);
    // Any method other than GET goes out as a POST, and a GET drops the body.
    if (method == "GET") return c.Get(path.c_str(), extra);
    return c.Post(path.c_str(), extra, body, "application/json");
  }

  // The Host value the guard accepts, for tests where the host is not what is being tried.
  static std::string hostP() { return "127.0.0.1:" + std::to_string(program_->port()); }
  static const std::string& token() { return program_->token(); }

  static ScratchDir* base_;
  static Program* program_;
};
ScratchDir* Guard::base_ = nullptr;
Program* Guard::program_ = nullptr;

TEST_F(Guard, HostForms) {
  std::string p = std::to_string(program_->port());
  struct Case {
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1:" + p, 200},
      {"localhost:" + p, 200},
      {"LOCALHOST:" + p, 403},
      {"[::1]:" + p, 403},
      {"127.0.0.1", 403},
      {"127.0.0.1:" + std::to_string(program_->port() + 1), 403},
      {"localhost.:" + p, 403},
      {"127.0.0.1:0" + p, 403},
      {"evil.example:" + p, 403},  // a rebinding name pointing at us
      {"", 403},
  };
  for (const auto& c : cases) {
    auto res = request("POST", "/api/state", c.host, {{"X-Token", token()}});
    ASSERT_TRUE(res) << c.host;
    EXPECT_EQ(res->status, c.status) << "Host: " << c.host;
    // A bad host and a bad token both give 403; only the body tells which check refused.
    if (c.status == 403) {
      EXPECT_EQ(res->body, "hôte refusé\n") << c.host;
    }
  }
}

// Host and token are both unacceptable here, so the body shows which check ran first.
TEST_F(Guard, WrongHostIsRefusedBeforeTheTokenIsLookedAt) {
  auto res = request("POST", "/api/state", "127.0.0.1", {});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "hôte refusé\n");
}

TEST_F(Guard, TokenChecks) {
  std::string upper = token();
  // std::toupper is undefined for negative values other than EOF, hence the step through unsigned
  // char.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The host is right throughout, so the token alone decides. The near misses cover a comparison
  // that stops early: the first 16 characters, the whole token plus one more, and a token of the
  // same length whose last digit is changed (a final 0 becomes 1, anything else becomes 0).
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"right token", {{"X-Token", token()}}, 200},
      {"lower-case header name", {{"x-token", token()}}, 200},
      {"missing", {}, 403},
      {"empty", {{"X-Token", ""}}, 403},
      {"other letter case", {{"X-Token", upper}}, 403},
      {"one digit off", {{"X-Token", token().substr(0, 31) + (token()[31] == '0' ? "1" : "0")}}, 403},
      {"prefix", {{"X-Token", token().substr(0, 16)}}, 403},
      {"longer", {{"X-Token", token() + "0"}}, 403},
  };
  for (const auto& c : cases) {
    auto res = request("POST", "/api/state", hostP(), c.headers);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    if (c.status == 403) {
      EXPECT_EQ(res->body, "jeton refusé\n") << c.name;
      EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    }
  }
}

// The hosts used here are ones the API would refuse, and no token is sent: these paths must pass
// both checks.
TEST_F(Guard, OpenPathsNeedNoToken) {
  auto ping = request("GET", "/ping", "anything.example");
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 200);
  EXPECT_EQ(ping->body, "ok");

  // The query must not affect the choice of route, and a wrong t value must not stop the page from
  // being served.
  for (std::string path : {"/", "/?t=abc"}) {
    auto page = request("GET", path, "elsewhere:1");
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->status, 200) << path;
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
              "script-src 'self' 'unsafe-inline'; connect-src 'self'");
    // Unlike the JSON answers, which carry no-store, the page sets no caching rule.
    EXPECT_FALSE(page->has_header("Cache-Control"));
    EXPECT_NE(page->body.find("<title>"), std::string::npos);
  }

  auto icon = request("GET", "/icon.svg", "x");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/svg+xml");
  // rfind with position 0 can only match at the very start, so this means "begins with <svg".
  EXPECT_EQ(icon->body.rfind("<svg", 0), 0u);
}

// Host and token are both valid, so the 404 comes from the routing and not from the guard. Routes
// match whole: a trailing slash or a further segment makes a known path unknown.
TEST_F(Guard, UnknownPathsAre404) {
  for (std::string path : {"/index.html", "/api/state/", "/api/", "/api/nothing", "/ping/", "/icon.svg/x"}) {
    auto res = request("GET", path, hostP(), {{"X-Token", token()}});
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body, "404 page not found\n") << path;
    // 18 characters of text and the newline.
    EXPECT_EQ(res->get_header_value("Content-Length"), "19") << path;
  }
}

TEST_F(Guard, JsonEndpointsAnswerAnyMethod) {
  auto get = request("GET", "/api/state", hostP(), {{"X-Token", token()}});
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(get->get_header_value("Cache-Control"), "no-store");
  auto state = nlohmann::json::parse(get->body);
  EXPECT_TRUE(state.contains("jobs"));
  EXPECT_EQ(get->body.back(), '\n');

  // No test in this suite submits a job, so there is nothing to cancel, and the answer is still
  // ok.
  auto cancel = request("GET", "/api/cancel", hostP(), {{"X-Token", token()}});
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->body, "{\"ok\":true}\n");
}

// A body that cannot be used is not an error to the caller: the endpoint answers as it would to an
// empty object. The list holds text that is no JSON, JSON that is no object, an object cut short
// and one with text after it.
TEST_F(Guard, UnusableBodiesGiveAnEmptyRequest) {
  for (std::string body : {"not json", "[1,2,3]", "{\"id\":", "", "\"text\"", "{} trailing", "null"}) {
    auto res = request("POST", "/api/state", hostP(), {{"X-Token", token()}}, body);
    ASSERT_TRUE(res) << body;
    EXPECT_EQ(res->status, 200) << body;
    EXPECT_TRUE(nlohmann::json::parse(res->body).contains("version")) << body;
  }
}

TEST_F(Guard, DeeplyNestedBodyDoesNotHurt) {
  // 1,048,576 opening brackets: a parser that recursed once for each level could exhaust its
  // stack.
  std::string bomb(1 << 20, '[');
  auto res = request("POST", "/api/state", hostP(), {{"X-Token", token()}}, bomb);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // A fresh connection after the answer shows that the process itself is still alive and serving.
  EXPECT_TRUE(program_->client()->Get("/ping"));
}

TEST_F(Guard, AnswersAreNeverCompressed) {
  // Browsers offer Brotli; compressing a long state document that way takes
  // seconds, and on the loopback it saves nothing.
  for (std::string path : {"/api/state", "/"}) {
    // The header makes the client offer what a browser would; without such an offer, an
    // uncompressed answer would prove nothing.
    auto res = request("GET", path, hostP(), {{"X-Token", token()}, {"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_FALSE(res->has_header("Content-Encoding")) << path;
  }
}

TEST_F(Guard, StateDocumentHasEveryKey) {
  auto state = program_->state();
  // call() gives null when there is no answer and a discarded value when the body is not JSON;
  // both stop here, before the lookups below.
  ASSERT_TRUE(state.is_object());
  std::vector<std::string> top;
  for (auto it = state.begin(); it != state.end(); ++it) top.push_back(it.key());
  EXPECT_EQ(state["jobs"], nlohmann::json::array());
  EXPECT_EQ(state["version"], kVersion);
  EXPECT_EQ(state["os"], "linux");
  auto keys = [](const nlohmann::json& o) {
    std::vector<std::string> v;
    for (auto it = o.begin(); it != o.end(); ++it) v.push_back(it.key());
    std::sort(v.begin(), v.end());
    return v;
  };
  // The lists are exact, so a key added to or removed from the document must be changed here too.
  EXPECT_EQ(keys(state), (std::vector<std::string>{"dirFallback", "jobs", "os", "processors", "quitting", "refused", "run",
                                                   "settings", "setup", "update", "version"}));
  EXPECT_EQ(state["refused"], nlohmann::json::array());
  // the results folder of the settings is in use: nothing to say of a fallback
  EXPECT_EQ(state["dirFallback"], (nlohmann::json{{"chosen", ""}, {"used", ""}, {"why", ""}}));
  // no job is being processed: the run record is empty
  EXPECT_EQ(state["run"], (nlohmann::json{{"id", ""}, {"ms", 0}, {"tasks", 0}}));
  // Only the type is checked, so the test does not depend on the value.
  EXPECT_TRUE(state["quitting"].is_boolean());
  EXPECT_EQ(keys(state["settings"]),
            (std::vector<std::string>{"dir", "dpi", "keepText", "lang", "langs", "outputs", "pageTasks", "pdfa",
                                      "rotate"}));
  EXPECT_EQ(keys(state["setup"]), (std::vector<std::string>{"error", "langs", "missing", "percent", "poppler",
                                                            "running", "step", "tessdata", "tesseract", "version"}));
  EXPECT_EQ(keys(state["update"]),
            (std::vector<std::string>{"autostart", "available", "checked", "error", "installed"}));
  EXPECT_EQ(state["setup"]["step"], "");
  EXPECT_EQ(state["setup"]["percent"], 0);
  EXPECT_EQ(state["update"]["autostart"], false);
}

// ---- The window's one-time codes -------------------------------------------

class WindowCode : public Guard {
 protected:
  // Asks for a code as the token's holder. A refused or failed request gives "", which the
  // callers' later checks turn into a test failure.
  static std::string newCode() {
    auto res = request("POST", "/api/code", hostP(), {{"X-Token", token()}}, "{}");
    if (!res || res->status != 200) return "";
    return nlohmann::json::parse(res->body, nullptr, false).value("code", "");
  }
  // Sends no token, since the code stands in for it. The default host is worked out at each call,
  // which matters because the port is known only once the program has started.
  static httplib::Result exchange(const std::string& code, const std::string& host = hostP()) {
    return request("POST", "/api/token", host, {}, nlohmann::json{{"code", code}}.dump());
  }
};

TEST_F(WindowCode, ACodeGivesTheTokenOnceAndIsThenRefused) {
  std::string code = newCode();
  ASSERT_EQ(code.size(), 32u);
  EXPECT_EQ(code.find_first_not_of("0123456789abcdef"), std::string::npos) << code;
  EXPECT_NE(code, token());
  auto first = exchange(code);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "{\"token\":\"" + token() + "\"}\n");
  EXPECT_EQ(first->get_header_value("Cache-Control"), "no-store");
  // Spent: refused exactly like a code that never was.
  auto again = exchange(code);
  // Right length and right alphabet, so it can be refused only because it was never issued.
  auto wrong = exchange(std::string(32, 'a'));
  // Pointers, because a httplib::Result can be moved but not copied into the list.
  for (const auto& res : {&again, &wrong}) {
    ASSERT_TRUE(*res);
    EXPECT_EQ((*res)->status, 403);
    EXPECT_EQ((*res)->body, "code refusé\n");
    EXPECT_EQ((*res)->body.find(token()), std::string::npos);
  }
}

// One code goes through two refused attempts and then a good one: an attempt that fails on the
// host or the method must not use the code up.
TEST_F(WindowCode, OnlyTheTokenHolderGetsCodesAndOnlyTheLoopbackHostTradesThem) {
  auto noToken = request("POST", "/api/code", hostP(), {}, "{}");
  ASSERT_TRUE(noToken);
  EXPECT_EQ(noToken->status, 403);
  EXPECT_EQ(noToken->body, "jeton refusé\n");
  std::string code = newCode();
  // The port is the right one, so the name alone causes the refusal.
  auto rebound = exchange(code, "evil.example:" + std::to_string(program_->port()));
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  EXPECT_EQ(rebound->body, "hôte refusé\n");
  // A GET carries no code; the code refused above is still good.
  auto get = request("GET", "/api/token?code=" + code, hostP());
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 403);
  EXPECT_EQ(get->body, "code refusé\n");
  auto good = exchange(code);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 200);
  // A code sent with other JSON around it, or of the wrong type, is none.
  for (const std::string& body : {std::string("[]"), std::string("{\"code\":12}"), std::string("not json")}) {
    auto res = request("POST", "/api/token", hostP(), {}, body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << body;
  }
}

}  // namespace
}  // namespace zimbrel::e2e
