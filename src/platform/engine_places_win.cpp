// Windows side of the platform layer: where the OCR engine may be installed.
// The bundled runtime sits in "runtime\ucrt64" beside the program; other
// installations live under the program folders.
#include "platform/win_util.h"

#include "platform/platform.h"

namespace zimbrel::platform {

std::string runtimeDir() {
  std::string exe = exePath();
  std::size_t sep = exe.find_last_of("\\/");
  if (sep == std::string::npos) return "";
  return exe.substr(0, sep) + "\\runtime\\ucrt64";
}

std::vector<std::string> programInstallDirs() {
  std::vector<std::string> dirs;
  for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)", L"LOCALAPPDATA"}) {
    std::string v = win::env(name);
    if (!v.empty()) dirs.push_back(v);
  }
  return dirs;
}

bool systemPackagedEngine() { return false; }

}  // namespace zimbrel::platform
