// Windows side of the platform layer: listening sockets.
#include <winsock2.h>

#include "platform/platform.h"
#include "platform/win_util.h"

namespace zimbrel::platform {

void setListenSocketOptions(long long sock) {
  // On Windows SO_REUSEADDR would let a second listener take the port over;
  // the exclusive option is what refuses it, and a closed port is free again
  // at once anyway.
  BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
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
