#include "web/connections.h"

#include <algorithm>
#include <string_view>

#include "platform/platform.h"

namespace zimbrel::web {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kReceiveBytes = 16 << 10;

enum class Head { Ready, Closed, TooLarge, UriTooLong };

// One connection as the library reads and writes it: the bytes we took in
// while reading a head come first, then the socket.
class Connection final : public httplib::Stream {
 public:
  Connection(socket_t sock, const ConnectionLimits& limits, std::string peer)
      : sock_(sock), limits_(limits), peer_(std::move(peer)) {}

  // Waits for the next request and reads its head whole, within the limits.
  Head readHead() {
    in_.erase(0, pos_);
    pos_ = 0;
    answerHeadPending_ = true;
    if (in_.empty() && receive(Clock::now() + limits_.idle) <= 0) return Head::Closed;
    const Clock::time_point deadline = Clock::now() + limits_.headDeadline;
    std::size_t at = 0;
    std::size_t headersFrom = std::string::npos;  // just after the request line
    std::size_t lineFrom = 0;
    std::size_t lines = 0;
    for (;;) {
      for (; at < in_.size(); ++at) {
        if (in_[at] != '\n') continue;
        std::size_t next = at + 1;
        if (headersFrom == std::string::npos) {
          if (next > limits_.requestLine) return Head::UriTooLong;
          headersFrom = lineFrom = next;
          continue;
        }
        if (next - lineFrom == 2 && in_[lineFrom] == '\r') return Head::Ready;
        if (++lines > limits_.headerLines || next - headersFrom > limits_.headerBytes) return Head::TooLarge;
        lineFrom = next;
      }
      if (headersFrom == std::string::npos && in_.size() > limits_.requestLine) return Head::UriTooLong;
      if (headersFrom != std::string::npos && in_.size() - headersFrom > limits_.headerBytes) return Head::TooLarge;
      if (receive(deadline) <= 0) return Head::Closed;
    }
  }

  // Answers a head we refused; the connection closes after it.
  void refuse(int status, const std::string& reason) {
    const std::string body = std::to_string(status) + " " + reason + "\n";
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                               "\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: "
                               "nosniff\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < answer.size();) {
      ssize_t n = write(answer.data() + sent, answer.size() - sent);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  bool is_readable() const override { return pos_ < in_.size() || platform::waitSocket(sock_, false, limits_.io) > 0; }
  bool is_writable() const override { return platform::waitSocket(sock_, true, limits_.io) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == in_.size()) {
      in_.clear();
      pos_ = 0;
      long long n = receive(Clock::now() + limits_.io);
      if (n <= 0) return n;
    }
    std::size_t n = std::min(size, in_.size() - pos_);
    std::copy_n(in_.data() + pos_, n, ptr);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (answerHeadPending_) noteAnswerHead(std::string_view(ptr, size));
    if (!is_writable()) return -1;
    return static_cast<ssize_t>(platform::sendSome(sock_, ptr, size));
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_;
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = platform::boundPort(sock_);
  }
  socket_t socket() const override { return sock_; }

  // The last answer said "Connection: close": its handler left the request
  // body unread (a refused upload), so the bytes that follow are no request.
  bool closing() const { return closing_; }

 private:
  // The library writes an answer's status line and headers in one call.
  void noteAnswerHead(std::string_view data) {
    answerHeadPending_ = false;
    std::string_view head = data.substr(0, data.find("\r\n\r\n"));
    if (head.find("\r\nConnection: close") != std::string_view::npos) closing_ = true;
  }

  // One receive appended to `in_`, waiting no later than `deadline`: the
  // byte count, 0 when the peer closed, -1 on time-out or error.
  long long receive(Clock::time_point deadline) {
    // Rounded up: a wait cut to whole milliseconds downwards would end before
    // the deadline, closing an idle connection early.
    auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || platform::waitSocket(sock_, false, left) <= 0) return -1;
    // Received on the stack, so that a client trickling bytes costs only
    // the bytes it sent.
    char buf[kReceiveBytes];
    long long n = platform::receiveSome(sock_, buf, sizeof buf);
    if (n > 0) in_.append(buf, static_cast<std::size_t>(n));
    return n;
  }

  socket_t sock_;
  const ConnectionLimits& limits_;
  std::string peer_;
  std::string in_;
  std::size_t pos_ = 0;
  bool answerHeadPending_ = false;
  bool closing_ = false;
};

// A request held in memory, its answer dropped.
class HeldRequest final : public httplib::Stream {
 public:
  explicit HeldRequest(std::string_view request) : in_(request) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    std::size_t n = std::min(size, in_.size());
    std::copy_n(in_.data(), n, ptr);
    in_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override { get_remote_ip_and_port(ip, port); }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  std::string_view in_;
};

// A place in the count, held for the life of one connection.
class Admission {
 public:
  Admission(ConnectionCount& count, std::string peer)
      : count_(count), peer_(std::move(peer)), in_(count.enter(peer_)) {}
  ~Admission() {
    if (in_) count_.leave(peer_);
  }
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;
  explicit operator bool() const { return in_; }
  const std::string& peer() const { return peer_; }

 private:
  ConnectionCount& count_;
  std::string peer_;
  bool in_;
};

}  // namespace

bool ConnectionCount::enter(const std::string& peer) {
  std::lock_guard<std::mutex> lock(mu_);
  std::size_t& mine = byPeer_[peer];
  if (mine >= perClient_ || open_ >= total_) {
    if (mine == 0) byPeer_.erase(peer);
    return false;
  }
  ++mine;
  ++open_;
  return true;
}

void ConnectionCount::leave(const std::string& peer) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = byPeer_.find(peer);
  if (it == byPeer_.end()) return;
  if (--it->second == 0) byPeer_.erase(it);
  --open_;
}

BoundedServer::BoundedServer(const ConnectionLimits& limits)
    : limits_(limits), count_(limits.perClient, limits.total) {}

bool BoundedServer::serveOn(long long listener) {
  primeParser();
  svr_sock_ = static_cast<socket_t>(listener);
  return listen_after_bind();
}

// The library builds its table of method names on the first request it
// parses, behind a static guard; the guard's fast path is invisible to
// ThreadSanitizer, the library being built without it, so a first request on
// one connection thread and the next on another look like a race. One request
// parsed here, before any connection thread exists, makes the table's
// building happen before every use. The method is unknown, so the request is
// refused by the parser and reaches no handler of ours.
void BoundedServer::primeParser() {
  HeldRequest request("PRIME / HTTP/1.1\r\n\r\n");
  bool closed = false;
  (void)process_request(request, true, closed, nullptr);
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  Admission admitted(count_, platform::peerAddress(sock));
  bool ok = false;
  if (admitted) {
    Connection conn(sock, limits_, admitted.peer());
    for (std::size_t n = 1; n <= limits_.requestsPerConnection && svr_sock_ != INVALID_SOCKET; ++n) {
      Head head = conn.readHead();
      if (head == Head::TooLarge) conn.refuse(431, "Request Header Fields Too Large");
      if (head == Head::UriTooLong) conn.refuse(414, "URI Too Long");
      if (head != Head::Ready) break;
      bool closed = false;
      ok = process_request(conn, n == limits_.requestsPerConnection, closed, nullptr);
      if (!ok || closed || conn.closing()) break;
    }
  }
  platform::closeSocket(sock);
  return ok;
}

}  // namespace zimbrel::web
