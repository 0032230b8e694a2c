// Conversions between our UTF-8 path texts and std::filesystem paths. A path
// built straight from a std::string is read in the system's narrow code page
// on Windows, which mangles names such as "Hélène"; going through char8_t
// keeps UTF-8 on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zimbrel::platform {

inline std::filesystem::path fsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string pathText(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// `dir` joined with `name` by the system's separator.
inline std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return pathText(fsPath(dir) / fsPath(name));
}

}  // namespace zimbrel::platform
