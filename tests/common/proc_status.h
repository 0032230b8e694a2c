// Memory figures of a running process, read from /proc/PID/status (Linux):
// what the tests and benchmarks check a program's peak against.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace zimbrel::testing {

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
