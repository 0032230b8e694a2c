// The server's connections, bounded: each request head is read by us before
// the HTTP library parses it, so that its size and the time it may take are
// ours to limit, and connections are counted per client and in all.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include <httplib.h>

namespace zimbrel::web {

struct ConnectionLimits {
  std::size_t headerLines = 100;       // header lines of one request
  std::size_t headerBytes = 64 << 10;  // bytes of those lines, line ends included
  std::size_t requestLine = 8 << 10;   // the library's own limit on the request line
  // From the first byte of a request to the blank line that ends its head.
  std::chrono::milliseconds headDeadline{10000};
  // How long a connection may wait for the first byte of its next request.
  std::chrono::milliseconds idle{5000};
  // Each read of a body and each write of an answer.
  std::chrono::milliseconds io{30000};
  std::size_t requestsPerConnection = 1000;
  std::size_t perClient = 1024;  // open connections from one peer address
  std::size_t total = 2048;      // open connections in all
};

// The open connections of a cap count them the moment they are taken in.
class ConnectionCount {
 public:
  ConnectionCount(std::size_t perClient, std::size_t total) : perClient_(perClient), total_(total) {}
  // True when a connection from `peer` fits; it then counts until `leave`.
  bool enter(const std::string& peer);
  void leave(const std::string& peer);

 private:
  const std::size_t perClient_;
  const std::size_t total_;
  std::mutex mu_;
  std::map<std::string, std::size_t> byPeer_;
  std::size_t open_ = 0;
};

// An httplib server whose connections are served by us: the head of each
// request is read whole within the limits before the library sees it. A head
// of more than `headerLines` lines or `headerBytes` bytes is answered 431 and
// its connection closed; a request line longer than `requestLine`, 414; a
// head not complete within `headDeadline`, or no request within `idle`,
// closes the connection without an answer. A connection beyond the caps is
// closed at once, unread.
class BoundedServer : public httplib::Server {
 public:
  explicit BoundedServer(const ConnectionLimits& limits);

  // Serves on `listener` (a listening socket of platform::listenLoopback,
  // which then belongs to the server) until stop() or a failure.
  bool serveOn(long long listener);

 protected:
  bool process_and_close_socket(socket_t sock) override;

 private:
  void primeParser();

  const ConnectionLimits limits_;
  ConnectionCount count_;
};

}  // namespace zimbrel::web
