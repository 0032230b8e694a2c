/*
 * Opens a listening TCP socket on the IPv4 loopback address and gives callers blocking-style wait,
 * receive and send steps on plain descriptors carried as long long. Calls that a signal interrupts
 * are repeated here, so callers see only results and real errors. Failures while opening the
 * listener come back as text built from errno. The rest tunes the process: its open-file limit and
 * how glibc's allocator keeps memory.
 */
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/platform.h"

namespace zimbrel::platform {

Result<long long> listenLoopback(int port) {
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return Error::fail(ErrorCode::kOther, "socket: " + lastSystemError());
  // SO_REUSEADDR lets a restarted server bind while old connections on the port linger in
  // TIME_WAIT.
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);  // inherited by accepted sockets
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // The text is taken before close, which may overwrite errno.
    std::string why = "bind: " + lastSystemError();
    ::close(sock);
    return Error::fail(ErrorCode::kOther, why);
  }
  // The kernel cuts the backlog down to its own maximum (somaxconn).
  if (::listen(sock, INT_MAX) != 0) {
    std::string why = "listen: " + lastSystemError();
    ::close(sock);
    return Error::fail(ErrorCode::kOther, why);
  }
  return static_cast<long long>(sock);
}

// With port 0 the kernel picks the port at bind, and this reads it back; 0 means failure.
int boundPort(long long sock) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(static_cast<int>(sock), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

std::string peerAddress(long long sock) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getpeername(static_cast<int>(sock), reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  const void* where = a.ss_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6&>(a).sin6_addr)
                                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in&>(a).sin_addr);
  if (::inet_ntop(a.ss_family, where, text, sizeof text) == nullptr) return "";
  return text;
}

int waitSocket(long long sock, bool forWrite, std::chrono::milliseconds timeout) {
  pollfd p{static_cast<int>(sock), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  // Clamped because poll takes a negative timeout as endless: -5 ms becomes 0, an immediate check.
  auto ms = timeout.count() < 0 ? 0 : timeout.count() > INT_MAX ? INT_MAX : static_cast<int>(timeout.count());
  for (;;) {
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    // 1 also covers an error or hang-up on the socket, which the next receive or send then
    // reports; 0 is a time-out.
    return n < 0 ? -1 : n;
  }
}

long long receiveSome(long long sock, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(static_cast<int>(sock), buf, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

long long sendSome(long long sock, const char* buf, std::size_t size) {
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
    // default end the process.
    ssize_t n = ::send(static_cast<int>(sock), buf, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void closeSocket(long long sock) {
  ::shutdown(static_cast<int>(sock), SHUT_RDWR);
  ::close(static_cast<int>(sock));
}

uint64_t raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // If the raise is refused, the old soft limit stands and is returned.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // 0 means either unlimited or unknown.
  return limit.rlim_cur == RLIM_INFINITY ? 0 : static_cast<uint64_t>(limit.rlim_cur);
}

void releaseFreeMemory() { ::malloc_trim(0); }

void shareAllocatorPools() {
  constexpr int kPools = 2;
  ::mallopt(M_ARENA_MAX, kPools);
}

std::string lastSystemError() { return std::strerror(errno); }

}  // namespace zimbrel::platform
