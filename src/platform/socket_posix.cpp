#include <malloc.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace zimbrel::platform {

void setListenSocketOptions(long long sock) {
  int yes = 1;
  ::setsockopt(static_cast<int>(sock), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void releaseFreeMemory() { ::malloc_trim(0); }

void shareAllocatorPools() {
  constexpr int kPools = 2;
  ::mallopt(M_ARENA_MAX, kPools);
}

std::string lastSystemError() { return std::strerror(errno); }

}  // namespace zimbrel::platform
