// The bounded server over real sockets, with small limits: what a head may
// hold, how long a client may take, and how many connections it may open.
#include "web/connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace zimbrel::web {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ConnectionLimits smallLimits() {
  ConnectionLimits l;
  l.headerLines = 5;
  l.headerBytes = 200;
  l.requestLine = 100;
  l.headDeadline = 400ms;
  l.idle = 300ms;
  l.io = 2s;
  l.perClient = 3;
  l.total = 4;
  return l;
}

class Bounded : public ::testing::Test {
 protected:
  void start(const ConnectionLimits& limits) {
    server_ = std::make_unique<BoundedServer>(limits);
    server_->Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server_->Post("/echo",
                  [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
    // Refuses before reading the body, as the upload does with a body too long.
    server_->Post("/refuse", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
      res.status = 400;
      res.set_header("Connection", "close");
      res.set_content("refused\n", "text/plain");
    });
    auto listener = platform::listenLoopback(0);
    ASSERT_TRUE(listener.ok());
    port_ = platform::boundPort(listener.value());
    thread_ = std::thread([this, l = listener.value()] { server_->serveOn(l); });
  }
  void SetUp() override { start(smallLimits()); }
  void TearDown() override {
    for (int fd : fds_) ::close(fd);
    server_->stop();
    thread_.join();
  }

  // A connection from `from` (a loopback address); -1 when it fails.
  int connectFrom(const char* from = "127.0.0.1") {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    fds_.push_back(fd);
    return fd;
  }
  static void sendText(int fd, const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
  // Reads until `want` answers are complete or the peer closes.
  static std::string readAnswers(int fd, std::size_t want = 1) {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
      got.append(buf, static_cast<std::size_t>(n));
      std::size_t complete = 0;
      for (std::size_t at = 0; (at = got.find("HTTP/1.1 ", at)) != std::string::npos; ++at) ++complete;
      if (complete >= want && got.size() >= 4 && got.ends_with("ok")) break;
      if (got.find("Connection: close") != std::string::npos && got.find("\r\n\r\n") != std::string::npos &&
          got.ends_with("\n"))
        break;
    }
    return got;
  }
  static std::string status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
  // True when the server closed the connection (a read sees its end).
  static bool closedByServer(int fd) {
    char c;
    return ::recv(fd, &c, 1, 0) == 0;
  }

  std::unique_ptr<BoundedServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::vector<int> fds_;
};

std::string head(std::size_t lines, std::size_t valueBytes) {
  std::string h = "GET /ping HTTP/1.1\r\n";
  for (std::size_t i = 0; i < lines; ++i) h += "X-" + std::to_string(i) + ": " + std::string(valueBytes, 'v') + "\r\n";
  return h + "\r\n";
}

TEST_F(Bounded, HeadsWithinTheLimitsAreServedAndLargerOnesGet431) {
  struct Case {
    const char* what;
    std::string request;
    const char* status;
  };
  // "X-0: " plus the value plus CRLF: 7 bytes besides the value.
  const Case cases[] = {
      {"five lines", head(5, 1), "HTTP/1.1 200 OK"},
      {"six lines", head(6, 1), "HTTP/1.1 431 Request Header Fields Too Large"},
      {"200 bytes in all", head(2, 93), "HTTP/1.1 200 OK"},
      {"201 bytes in all", head(2, 94), "HTTP/1.1 431 Request Header Fields Too Large"},
      {"one line of 300 bytes", head(1, 300), "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a request line of 200 bytes", "GET /" + std::string(200, 'a') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 414 URI Too Long"},
  };
  for (const Case& c : cases) {
    int fd = connectFrom();
    ASSERT_GE(fd, 0);
    sendText(fd, c.request);
    std::string answer = readAnswers(fd);
    EXPECT_EQ(status(answer), c.status) << c.what;
    if (std::string(c.status).find("200") == std::string::npos) {
      EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.what;
      EXPECT_TRUE(closedByServer(fd)) << c.what;
    }
    ::close(fd);
    fds_.pop_back();
  }
}

TEST_F(Bounded, AHeadTricklingInIsCutAtItsDeadline) {
  int fd = connectFrom();
  ASSERT_GE(fd, 0);
  auto t0 = Clock::now();
  sendText(fd, "GET /ping HTTP/1.1\r\n");
  bool closed = false;
  // A byte every 50 ms: each read is quick, the head never ends.
  while (!closed && Clock::now() - t0 < 4s) {
    if (::send(fd, "X", 1, MSG_NOSIGNAL) != 1) break;
    char c;
    closed = ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    std::this_thread::sleep_for(50ms);
  }
  auto took = Clock::now() - t0;
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 4s) << "the trickling head was never cut";
}

TEST_F(Bounded, AConnectionThatSendsNothingIsClosed) {
  // The server's time runs from its accept, which comes after the connect
  // starts: timed from there, a close right on time is never early.
  auto t0 = Clock::now();
  int fd = connectFrom();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(closedByServer(fd));
  EXPECT_GE(Clock::now() - t0, 300ms);
}

TEST_F(Bounded, PipelinedRequestsAndBodiesInTheHeadsPacketAreKept) {
  int fd = connectFrom();
  ASSERT_GE(fd, 0);
  sendText(fd, "POST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET /ping HTTP/1.1\r\n\r\n");
  std::string answers = readAnswers(fd, 2);
  EXPECT_NE(answers.find("\r\n\r\nhello"), std::string::npos) << answers;
  EXPECT_TRUE(answers.ends_with("\r\n\r\nok")) << answers;
}

TEST_F(Bounded, AnAnswerThatClosesEndsTheConnectionBeforeTheUnreadBody) {
  int fd = connectFrom();
  ASSERT_GE(fd, 0);
  // The unread body holds what looks like a request: it must not be served.
  sendText(fd, "POST /refuse HTTP/1.1\r\nContent-Length: 100000\r\n\r\nGET /ping HTTP/1.1\r\n\r\n");
  // Everything the server sends until it hangs up (a read times out after 5 s otherwise).
  std::string answers;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answers.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(n, 0) << "the connection was left open";
  EXPECT_TRUE(answers.ends_with("\r\n\r\nrefused\n")) << answers;
  EXPECT_EQ(answers.find("HTTP/1.1 ", 1), std::string::npos) << answers;
}

TEST_F(Bounded, ConnectionsBeyondAClientsCapAreClosedUnread) {
  // Each of the client's connections has been served once, so it is counted.
  std::vector<int> kept;
  for (int i = 0; i < 3; ++i) {
    int fd = connectFrom("127.0.0.2");
    ASSERT_GE(fd, 0);
    sendText(fd, head(0, 0));
    ASSERT_EQ(status(readAnswers(fd)), "HTTP/1.1 200 OK");
    kept.push_back(fd);
  }
  int beyond = connectFrom("127.0.0.2");
  ASSERT_GE(beyond, 0);
  sendText(beyond, head(0, 0));
  EXPECT_EQ(readAnswers(beyond), "");
  // Another client still has room, until the total is reached.
  int other = connectFrom("127.0.0.3");
  sendText(other, head(0, 0));
  EXPECT_EQ(status(readAnswers(other)), "HTTP/1.1 200 OK");
  int overTotal = connectFrom("127.0.0.4");
  sendText(overTotal, head(0, 0));
  EXPECT_EQ(readAnswers(overTotal), "");
  // A closed connection gives its place back.
  ::close(kept[0]);
  fds_.erase(std::find(fds_.begin(), fds_.end(), kept[0]));
  std::this_thread::sleep_for(100ms);
  int again = connectFrom("127.0.0.2");
  sendText(again, head(0, 0));
  EXPECT_EQ(status(readAnswers(again)), "HTTP/1.1 200 OK");
}

TEST(ConnectionCountTest, CountsPerPeerAndInAll) {
  ConnectionCount count(2, 3);
  EXPECT_TRUE(count.enter("a"));
  EXPECT_TRUE(count.enter("a"));
  EXPECT_FALSE(count.enter("a"));
  EXPECT_TRUE(count.enter("b"));
  EXPECT_FALSE(count.enter("c"));
  count.leave("a");
  EXPECT_TRUE(count.enter("c"));
  EXPECT_FALSE(count.enter("a"));
}

}  // namespace
}  // namespace zimbrel::web
