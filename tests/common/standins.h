// Desktop programs replaced by recording stand-ins: each is a small shell
// script in a folder of its own, put first on the program search path, that
// records its arguments exactly (one file per call) and then does what the
// test asks.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/scratch.h"

namespace zimbrel::testing {

class StandIns {
 public:
  StandIns() {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(rec());
  }
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;

  std::string bin() const { return root_ + "/bin"; }
  std::string rec() const { return root_ + "/rec"; }
  const std::string& root() const { return root_; }
  // The search path: the stand-ins first, then the system's own programs.
  std::string path() const { return bin() + ":/usr/bin:/bin"; }

  // A program `name` that records its arguments, then runs `then` (shell).
  void add(const std::string& name, const std::string& then = "exit 0") {
    std::string file = bin() + "/" + name;
    std::ofstream out(file);
    // The stand-in's own commands come from the system, whatever search
    // path its caller had.
    out << "#!/bin/sh\nPATH=/usr/bin:/bin\n"
        << "f='" << rec() << "/" << name << ".'$$\n"
        << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$f.part\"\n"
        << "mv \"$f.part\" \"$f\"\n"
        << then << "\n";
    out.close();
    std::filesystem::permissions(file, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
  }
  // A program `name` that exists and is executable but cannot be started.
  void addBroken(const std::string& name) {
    std::string file = bin() + "/" + name;
    std::ofstream(file) << "#!/nonexistent/interpreter\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }

  // The arguments of every recorded call of `name`, oldest first.
  std::vector<std::vector<std::string>> calls(const std::string& name) const {
    std::vector<std::pair<std::filesystem::file_time_type, std::vector<std::string>>> found;
    for (const auto& e : std::filesystem::directory_iterator(rec())) {
      std::string file = e.path().filename().string();
      if (file.rfind(name + ".", 0) != 0 || file.find(".part") != std::string::npos) continue;
      if (file.find_first_not_of("0123456789", name.size() + 1) != std::string::npos) continue;
      std::vector<std::string> args;
      std::string bytes = readBytes(e.path().string());
      std::size_t start = 0;
      for (std::size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1) {
        args.push_back(bytes.substr(start, nul - start));
      }
      found.emplace_back(e.last_write_time(), std::move(args));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::vector<std::string>> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
  }

  // Forgets every recorded call.
  void clearCalls() {
    for (const auto& e : std::filesystem::directory_iterator(rec())) std::filesystem::remove(e.path());
  }

  // Waits until `name` was called at least `n` times.
  bool waitCalls(const std::string& name, std::size_t n,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (calls(name).size() < n) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  ScratchDir dir_{"standins"};
  std::string root_ = dir_.path();
};

// Sets an environment variable for the life of the object, then puts the
// old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    const char* old = std::getenv(name_.c_str());
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value.empty()) {
      ::unsetenv(name_.c_str());
    } else {
      ::setenv(name_.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace zimbrel::testing
