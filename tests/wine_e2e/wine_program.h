// The installed Windows program under Wine, driven by the end-to-end
// harness: a prefix of its own with the installer run in it, the Program
// started through wine64, and the translation between the Windows paths the
// program reports and the Linux paths the checks read. Shared by the tests
// and the benchmark that set the Windows build beside the Linux one.
#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "documents.h"
#include "harness.h"

namespace zimbrel::wine {

namespace fs = std::filesystem;

inline std::string wine64() {
  const char* w = std::getenv("WINE64");
  return w && *w ? w : ZIMBREL_WINE64;
}

// wine_install.sh's functions, run in bash with the prefix; throws with the
// output when the command fails.
inline std::string prefixCommand(const std::string& prefix, const std::string& command) {
  return docs::sh("WINE64=" + docs::quote(wine64()) + " WINESERVER=" + docs::quote(ZIMBREL_WINESERVER) + " bash -c " +
                  docs::quote("source " + docs::quote(ZIMBREL_WINE_INSTALL_SH) + " && " + command) + " prefix " +
                  docs::quote(prefix));
}

// A new prefix at `prefix` (an absolute path) with `setup` installed silently.
inline void installInNewPrefix(const std::string& prefix, const std::string& setup) {
  prefixCommand(prefix, "wine_new_prefix \"$1\" && wine_install \"$1\" " + docs::quote(setup));
}

inline void uninstall(const std::string& prefix) { prefixCommand(prefix, "wine_uninstall \"$1\""); }

// The Wine user's profile folder inside the prefix (the one that is not Public).
inline std::string userDir(const std::string& prefix) {
  for (const auto& e : fs::directory_iterator(prefix + "/drive_c/users")) {
    if (e.is_directory() && e.path().filename() != "Public") return e.path().string();
  }
  throw std::runtime_error("no user folder in " + prefix);
}

// Where the installer puts the program when left to its default.
inline std::string installDir(const std::string& prefix) {
  return userDir(prefix) + "/AppData/Local/Programs/ZimbrelOCR";
}

// The Linux path of a path on drive C: of the prefix, with either separator.
inline std::string unixPath(const std::string& prefix, const std::string& windows) {
  if (windows.size() < 2 || (windows[0] != 'C' && windows[0] != 'c') || windows[1] != ':')
    throw std::runtime_error("not a path on drive C: " + windows);
  std::string rest = windows.substr(2);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return prefix + "/drive_c" + rest;
}

// The Windows path of a path under the prefix's drive_c.
inline std::string windowsPath(const std::string& prefix, const std::string& unix) {
  const std::string root = prefix + "/drive_c";
  if (unix.compare(0, root.size(), root) != 0) throw std::runtime_error(unix + " is not on drive C: of " + prefix);
  std::string rest = unix.substr(root.size());
  for (char& c : rest) {
    if (c == '/') c = '\\';
  }
  return "C:" + (rest.empty() ? std::string("\\") : rest);
}

// The installed program, to be started on the data folder `base` (a Linux
// path inside the prefix's drive C:), which it is given as a Windows path.
inline void runInstalled(e2e::Program& program, const std::string& prefix) {
  program.setExe(wine64());
  program.setArgs({installDir(prefix) + "/zimbrel-ocr.exe"});
}

inline std::map<std::string, std::string> installedEnv(const std::string& prefix, const std::string& base) {
  return {
      {"WINEPREFIX", prefix},
      {"WINEDEBUG", "-all"},
      {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
      {"ZEROVO_DATA", windowsPath(prefix, base)},
      // Wine reads the environment and the command line in the locale's
      // character set: UTF-8, so Arabic and accented names pass unchanged.
      {"LC_ALL", "C.UTF-8"},
      {"DISPLAY", ""},
      {"WAYLAND_DISPLAY", ""},
  };
}

}  // namespace zimbrel::wine
