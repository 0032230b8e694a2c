// Windows side of the platform layer: where Edge and Chrome are installed.
#include "platform/win_util.h"

#include "platform/platform.h"

namespace zimbrel::platform {

std::vector<std::string> appBrowserCandidates() {
  std::vector<std::string> paths;
  for (const wchar_t* var : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
    std::string root = win::env(var);
    if (root.empty()) continue;
    paths.push_back(root + "\\Microsoft\\Edge\\Application\\msedge.exe");
    paths.push_back(root + "\\Google\\Chrome\\Application\\chrome.exe");
  }
  return paths;
}

std::vector<std::string> appBrowserExtraArgs() { return {}; }

}  // namespace zimbrel::platform
