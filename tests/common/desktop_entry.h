// Reads the Exec line of a desktop entry the way the Desktop Entry rules
// say a launcher must: the general string escapes first, then the quoting
// of arguments, then the field codes.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zimbrel::testing {

// The value of `key` in the "[Desktop Entry]" group, string escapes undone.
inline std::optional<std::string> desktopEntryValue(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup || line.rfind(key + "=", 0) != 0) continue;
    std::string raw = line.substr(key.size() + 1);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\' || i + 1 == raw.size()) {
        out.push_back(raw[i]);
        continue;
      }
      char c = raw[++i];
      switch (c) {
        case 's':
          out.push_back(' ');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case '\\':
          out.push_back('\\');
          break;
        default:
          out.push_back('\\');
          out.push_back(c);
          break;
      }
    }
    return out;
  }
  return std::nullopt;
}

// The argument list of an Exec value; nothing when the quoting is broken.
inline std::optional<std::vector<std::string>> desktopExecArgs(const std::string& exec) {
  std::vector<std::string> args;
  std::string cur;
  bool inArg = false;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size() && std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
        cur.push_back(exec[++i]);
      } else if (c == '"') {
        quoted = false;
      } else if (c == '\\' || c == '"' || c == '`' || c == '$') {
        return std::nullopt;  // must have been escaped
      } else {
        cur.push_back(c);
      }
    } else if (c == ' ') {
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
    } else if (c == '"') {
      quoted = inArg = true;
    } else {
      cur.push_back(c);
      inArg = true;
    }
  }
  if (quoted) return std::nullopt;
  if (inArg) args.push_back(cur);
  // Field codes: "%%" is a literal percent; a lone "%" is not allowed.
  for (auto& a : args) {
    std::string out;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != '%') {
        out.push_back(a[i]);
      } else if (i + 1 < a.size() && a[i + 1] == '%') {
        out.push_back('%');
        ++i;
      } else {
        return std::nullopt;
      }
    }
    a = out;
  }
  return args;
}

}  // namespace zimbrel::testing
