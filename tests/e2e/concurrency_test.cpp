// The server keeps answering while other connections sit idle, trickle,
// send heads or bodies larger than it reads, or crowd in by the hundred.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/proc_status.h"
#include "e2e_util.h"
#include "fake_engine.h"
#include "harness.h"
#include "platform/platform.h"

namespace zimbrel::e2e {
namespace {

using namespace std::chrono_literals;

// A connection to the program from `from`, one of the loopback addresses;
// -1 when it fails.
int connectTo(int port, const char* from = "127.0.0.1") {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

void sendAll(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// Reads one answer: up to the end of its body (by Content-Length) or until
// the program hangs up. "" when nothing came.
std::string readAnswer(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    got.append(buf, static_cast<std::size_t>(n));
    std::size_t end = got.find("\r\n\r\n");
    std::size_t cl = got.find("Content-Length: ");
    if (end != std::string::npos && cl != std::string::npos && cl < end &&
        got.size() >= end + 4 + std::stoul(got.substr(cl + 16)))
      break;
  }
  return got;
}

std::string pingRequest(const Program& p) {
  return "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p.port()) + "\r\n\r\n";
}

// Every connection of a test, closed at its end.
struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds) ::close(fd);
  }
};

double millisSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Median and largest of `ms`, for the figures the tests print.
std::string spread(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  char text[64];
  std::snprintf(text, sizeof text, "median %.2f ms, max %.2f ms", ms[ms.size() / 2], ms.back());
  return text;
}

// The soft limit of open files of process `pid`, from /proc/PID/limits.
long softFileLimit(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Max open files", 0) == 0) return std::atol(line.c_str() + 26);
  }
  return -1;
}

rlimit fileLimit() {
  rlimit l{};
  ::getrlimit(RLIMIT_NOFILE, &l);
  return l;
}

std::chrono::milliseconds timedState(const Program& p) {
  auto t0 = std::chrono::steady_clock::now();
  auto res = p.post("state");
  EXPECT_TRUE(res && res->status == 200);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
}

TEST(Concurrency, IdleAndSlowConnectionsDoNotStallPolls) {
  ScratchDir base;
  Program p(base.path());
  ASSERT_TRUE(p.start());
  std::string host = "Host: 127.0.0.1:" + std::to_string(p.port()) + "\r\n";
  // Far more idle keep-alive connections than the machine has cores, each
  // having made one request so that a worker would be waiting on it.
  std::vector<int> idle;
  for (int i = 0; i < 64; ++i) {
    int fd = connectTo(p.port());
    ASSERT_GE(fd, 0);
    sendAll(fd, "GET /ping HTTP/1.1\r\n" + host + "\r\n");
    idle.push_back(fd);
  }
  // A client that sends half a request and then nothing.
  int slow = connectTo(p.port());
  sendAll(slow, "POST /api/state HTTP/1.1\r\n" + host + "X-Token: " + p.token() +
                    "\r\nContent-Length: 100000\r\n\r\n{\"a\":");
  std::this_thread::sleep_for(200ms);
  // Each poll is answered at once, not after a keep-alive time-out.
  for (int i = 0; i < 5; ++i) EXPECT_LT(timedState(p), 1000ms);
  for (int fd : idle) ::close(fd);
  ::close(slow);
}

TEST(Concurrency, OversizedAndChunkedBodiesAreCutAtTheLimit) {
  ScratchDir base;
  Program p(base.path());
  ASSERT_TRUE(p.start());
  // A chunked body is not bounded by a declared length: the server must
  // still stop reading at 1 MiB and answer with an empty request object.
  int fd = connectTo(p.port());
  ASSERT_GE(fd, 0);
  std::string head = "POST /api/cancel HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p.port()) +
                     "\r\nX-Token: " + p.token() + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  sendAll(fd, head);
  std::string chunk(64 * 1024, ' ');
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  std::string piece = std::string(size) + chunk + "\r\n";
  std::string answer;
  std::atomic<bool> answered{false};  // the sender's view of `answer`, which the reader alone touches
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
      answer.append(buf, static_cast<std::size_t>(n));
      answered = true;
      if (answer.find("\r\n\r\n") != std::string::npos && answer.find("}\n") != std::string::npos) break;
    }
  });
  // 64 MiB offered; the server answers after the first MiB and hangs up.
  for (int i = 0; i < 1024 && !answered; ++i) sendAll(fd, piece);
  ::shutdown(fd, SHUT_WR);
  reader.join();
  ::close(fd);
  EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer.substr(0, 200);
  EXPECT_NE(answer.find("{\"ok\":true}"), std::string::npos);
  EXPECT_TRUE(p.client()->Get("/ping"));
}

TEST(Concurrency, AHeaderBombIsAnswered431WithoutGrowingTheProgram) {
  ScratchDir base;
  Program p(base.path());
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(p.client()->Get("/ping"));
  long before = testing::procStatusKiB(p.pid(), "VmRSS");
  struct Bomb {
    const char* what;
    std::string piece;  // sent again and again after the request line
  };
  const Bomb bombs[] = {{"small header lines", "X-Bomb: 1\r\n"},
                        {"one endless line", "X-Bomb: " + std::string(4096, 'b')}};
  for (const Bomb& b : bombs) {
    int fd = connectTo(p.port());
    ASSERT_GE(fd, 0);
    sendAll(fd, "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p.port()) + "\r\n");
    // Up to 195 MB offered, as fast as the program takes them.
    std::string burst;
    while (burst.size() < (1u << 20)) burst += b.piece;
    std::size_t sent = 0;
    for (int i = 0; i < 195; ++i) {
      ssize_t n = ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    std::string answer = readAnswer(fd);
    ::close(fd);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 431 Request Header Fields Too Large") << b.what;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << b.what;
    // What the program took before it hung up fits in the socket buffers.
    EXPECT_LT(sent, 64u << 20) << b.what;
    std::printf("[ figures  ] %s: %zu KiB taken before the 431\n", b.what, sent >> 10);
  }
  long after = testing::procStatusKiB(p.pid(), "VmRSS");
  std::printf("[ figures  ] resident memory %ld KiB before the bombs, %ld KiB after\n", before, after);
  EXPECT_LT(after - before, 32 * 1024);
  EXPECT_TRUE(p.client()->Get("/ping"));
}

TEST(Concurrency, AThousandSlowClientsLeavePingStateAndUploadsWorking) {
  rlimit ours = fileLimit();
  if (ours.rlim_max != RLIM_INFINITY && ours.rlim_max < 4096) GTEST_SKIP() << "needs a hard limit of 4096 open files";
  rlimit raised = ours;
  raised.rlim_cur = ours.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  ScratchDir base;
  Program p(base.path());
  // Started with the usual soft limit of 1024 files, which 1,000 clients
  // would exhaust; it raises the limit itself.
  rlimit low = raised;
  low.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  bool started = p.start();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  ASSERT_TRUE(started);
  EXPECT_EQ(softFileLimit(p.pid()), static_cast<long>(raised.rlim_max));

  const std::string host = "Host: 127.0.0.1:" + std::to_string(p.port()) + "\r\n";
  Sockets slow;
  for (int i = 0; i < 1000; ++i) {
    int fd = connectTo(p.port());
    ASSERT_GE(fd, 0) << i;
    sendAll(fd, "GET / HTTP/1.1\r\n" + host);
    slow.fds.push_back(fd);
  }
  // A byte now and then from each, so that none of them is ever idle.
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (int fd : slow.fds) ::send(fd, "X", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  // Every one of them is being read by the program.
  EXPECT_TRUE(eventually([&] { return testing::procStatusKiB(p.pid(), "Threads") >= 1000; }, 8s));

  std::vector<double> ping;
  std::vector<double> state;
  for (int i = 0; i < 20; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = p.client()->Get("/ping");
    ping.push_back(millisSince(t0));
    EXPECT_TRUE(r && r->status == 200);
    t0 = std::chrono::steady_clock::now();
    auto s = p.post("state");
    state.push_back(millisSince(t0));
    EXPECT_TRUE(s && s->status == 200);
  }
  std::string png = base.path() + "/page.png";
  writeBytes(png, kTinyPng);
  auto up = upload(p, json::object(), {{"page.png", png}});
  done = true;
  trickle.join();
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 200) << up->body;
  EXPECT_EQ(json::parse(up->body, nullptr, false), json({{"added", 1}}));
  std::printf("[ figures  ] with 1000 slow clients: /ping %s; /api/state %s; resident memory %ld KiB\n",
              spread(ping).c_str(), spread(state).c_str(), testing::procStatusKiB(p.pid(), "VmRSS"));
  // Loose: answers come in well under a second even on a loaded machine.
  EXPECT_LT(*std::max_element(ping.begin(), ping.end()), 2000.0);
  EXPECT_LT(*std::max_element(state.begin(), state.end()), 2000.0);
}

// The listening socket's backlog as the system reports it ("ss": Send-Q
// of a listening socket).
long listenBacklog(int port) {
  std::string out = platform::runProcess({"ss", "-ltnH", "sport = :" + std::to_string(port)}, {}, {}).out;
  std::istringstream in(out);
  std::string state;
  long recvQ = 0;
  long sendQ = -1;
  in >> state >> recvQ >> sendQ;
  return sendQ;
}

TEST(Concurrency, ThreeHundredConnectsUnderLoadAreTakenAtOnce) {
  ScratchDir base;
  Program p(base.path());
  ASSERT_TRUE(p.start());
  std::ifstream somaxconn("/proc/sys/net/core/somaxconn");
  long most = 0;
  somaxconn >> most;
  EXPECT_EQ(listenBacklog(p.port()), most);

  // The HTTP client builds its answer parser on its first answer, behind a
  // static guard ThreadSanitizer cannot see in the uninstrumented library:
  // one answer read here, before the pollers start, keeps that off their
  // threads.
  (void)p.post("state");
  std::atomic<bool> done{false};
  std::vector<std::thread> pollers;
  for (int i = 0; i < 4; ++i) {
    pollers.emplace_back([&] {
      while (!done) (void)p.post("state");
    });
  }
  Sockets conns;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 300; ++i) {
    int fd = connectTo(p.port());
    ASSERT_GE(fd, 0) << i;
    conns.fds.push_back(fd);
  }
  double connected = millisSince(t0);
  const std::string ping = pingRequest(p);
  for (int fd : conns.fds) sendAll(fd, ping);
  int answered = 0;
  for (int fd : conns.fds) answered += readAnswer(fd).ends_with("\r\n\r\nok") ? 1 : 0;
  double all = millisSince(t0);
  done = true;
  for (auto& t : pollers) t.join();
  EXPECT_EQ(answered, 300);
  std::printf("[ figures  ] 300 connects under load: connected in %.1f ms, all answered in %.1f ms\n", connected, all);
}

TEST(Concurrency, ConnectionsFromOneClientBeyondItsCapAreRefused) {
  ScratchDir base;
  Program p(base.path());
  ASSERT_TRUE(p.start());
  const std::string ping = pingRequest(p);
  // Each connection is served once and stays open, so the program counts it.
  Sockets held;
  for (int i = 0; i < 1024; ++i) {
    int fd = connectTo(p.port(), "127.0.0.2");
    ASSERT_GE(fd, 0) << i;
    sendAll(fd, ping);
    ASSERT_TRUE(readAnswer(fd).ends_with("ok")) << i;
    held.fds.push_back(fd);
  }
  int beyond = connectTo(p.port(), "127.0.0.2");
  ASSERT_GE(beyond, 0);
  held.fds.push_back(beyond);
  sendAll(beyond, ping);
  EXPECT_EQ(readAnswer(beyond), "");
  // Another client is still served.
  auto r = p.client()->Get("/ping");
  EXPECT_TRUE(r && r->body == "ok");
}

}  // namespace
}  // namespace zimbrel::e2e
