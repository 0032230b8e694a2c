// Windows side of the platform layer: sockets.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstdio>

#include "platform/platform.h"
#include "platform/win_util.h"

namespace zimbrel::platform {

Result<long long> listenLoopback(int port) {
  SOCKET sock =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (sock == INVALID_SOCKET) return Error::fail(ErrorCode::kOther, "socket: " + lastSystemError());
  // On Windows SO_REUSEADDR would let a second listener take the port over;
  // the exclusive option is what refuses it, and a closed port is free again
  // at once anyway.
  BOOL yes = TRUE;
  ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::string why = "bind: " + lastSystemError();
    ::closesocket(sock);
    return Error::fail(ErrorCode::kOther, why);
  }
  if (::listen(sock, SOMAXCONN) != 0) {
    std::string why = "listen: " + lastSystemError();
    ::closesocket(sock);
    return Error::fail(ErrorCode::kOther, why);
  }
  return static_cast<long long>(sock);
}

int boundPort(long long sock) {
  sockaddr_in a{};
  int len = sizeof a;
  if (::getsockname(static_cast<SOCKET>(sock), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

std::string peerAddress(long long sock) {
  sockaddr_storage a{};
  int len = sizeof a;
  if (::getpeername(static_cast<SOCKET>(sock), reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  void* where = a.ss_family == AF_INET6 ? static_cast<void*>(&reinterpret_cast<sockaddr_in6&>(a).sin6_addr)
                                        : static_cast<void*>(&reinterpret_cast<sockaddr_in&>(a).sin_addr);
  if (::inet_ntop(a.ss_family, where, text, sizeof text) == nullptr) return "";
  return text;
}

int waitSocket(long long sock, bool forWrite, std::chrono::milliseconds timeout) {
  WSAPOLLFD p{static_cast<SOCKET>(sock), static_cast<SHORT>(forWrite ? POLLOUT : POLLRDNORM), 0};
  auto ms = timeout.count() < 0 ? 0 : timeout.count() > INT_MAX ? INT_MAX : static_cast<int>(timeout.count());
  int n = ::WSAPoll(&p, 1, ms);
  return n == SOCKET_ERROR ? -1 : n;
}

long long receiveSome(long long sock, char* buf, std::size_t size) {
  int n = ::recv(static_cast<SOCKET>(sock), buf, static_cast<int>(size > INT_MAX ? INT_MAX : size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long long sendSome(long long sock, const char* buf, std::size_t size) {
  int n = ::send(static_cast<SOCKET>(sock), buf, static_cast<int>(size > INT_MAX ? INT_MAX : size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

void closeSocket(long long sock) {
  ::shutdown(static_cast<SOCKET>(sock), SD_BOTH);
  ::closesocket(static_cast<SOCKET>(sock));
}

uint64_t raiseOpenFileLimit() {
  // Sockets are handles without a per-process limit; the C runtime's file
  // streams have one of their own: 512 by default, at most 8192 (the
  // universal runtime) or 2048 (the older msvcrt).
  for (int most : {8192, 2048}) {
    if (::_setmaxstdio(most) == most) break;
  }
  return 0;
}

void releaseFreeMemory() {
  // The Windows heap gives freed blocks back by itself.
}

void shareAllocatorPools() {
  // The process heap is already shared by all threads.
}

std::string lastSystemError() {
  DWORD code = static_cast<DWORD>(::WSAGetLastError());
  if (code == 0) code = ::GetLastError();
  return win::errorText(code);
}

}  // namespace zimbrel::platform
