// The server keeps answering while other connections sit idle, trickle or
// send bodies larger than it reads.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "harness.h"

namespace zimbrel::e2e {
namespace {

using namespace std::chrono_literals;

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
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
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
      answer.append(buf, static_cast<std::size_t>(n));
      if (answer.find("\r\n\r\n") != std::string::npos && answer.find("}\n") != std::string::npos) break;
    }
  });
  // 64 MiB offered; the server answers after the first MiB and hangs up.
  for (int i = 0; i < 1024 && answer.empty(); ++i) sendAll(fd, piece);
  ::shutdown(fd, SHUT_WR);
  reader.join();
  ::close(fd);
  EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer.substr(0, 200);
  EXPECT_NE(answer.find("{\"ok\":true}"), std::string::npos);
  EXPECT_TRUE(p.client()->Get("/ping"));
}

}  // namespace
}  // namespace zimbrel::e2e
