// Memory figures of a running process, read from /proc/PID/status (Linux):
// what the tests and benchmarks check a program's peak against.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace zimbrel::testing {

// True in a sanitizer build: a program's memory then holds the sanitizer's
// own (shadow memory, freed blocks held back), so memory bounds are the
// plain build's to check.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
inline constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
inline constexpr bool kSanitized = false;
#endif

// The value of `key` ("VmHWM", "VmRSS", ...) in kB, or -1 when the process or
// the key is not there.
inline long procStatusKiB(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

}  // namespace zimbrel::testing
