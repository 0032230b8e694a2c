// The program's log: each line is the local date and time
// ("2026/12/30 14:05:09"), one blank, then the message. Lines go to standard
// error and, once a file is attached, to that file too. Thread-safe.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace zimbrel {

class Log {
 public:
  Log() = default;
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Writes one line (a line feed is added).
  void line(const std::string& message);
  // The same line for the file alone (kept for it until one is attached):
  // the terminal is told the same in its own language, through `say`.
  void fileLine(const std::string& message);
  // A message for the person at the terminal: standard error only, without
  // the time, a line feed added; never in the file.
  void say(const std::string& message);

  // Until attachFile is called, lines are also kept in memory so that the
  // file can begin with them; a start that ends without attaching a file
  // (the hand-over to a running instance) thus never touches the file.
  // Creates or empties `path` (0644). False when it cannot be opened, in
  // which case the log stays on standard error alone.
  bool attachFile(const std::string& path);

  // Formats the line prefix for a time given in seconds since 1970 (local).
  static std::string stamp(long long epochSeconds);

 private:
  void write(const std::string& message, bool toTerminal);

  std::mutex mu_;
  std::FILE* file_ = nullptr;
  bool buffering_ = true;
  std::vector<std::string> early_;
};

}  // namespace zimbrel
