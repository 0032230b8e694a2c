// Windows side of the platform layer: the desktop. Each function starts one
// program of Windows with fixed arguments, as a user's own action would.
#include "platform/win_util.h"

#include "base/text.h"
#include "platform/platform.h"

namespace zimbrel::platform {
namespace {

using win::Handle;

constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Starts a program without waiting for it; only a failure to start counts.
Error launch(const std::vector<std::string>& args, bool hidden) {
  Handle in = win::nullDevice(false);
  Handle out = win::nullDevice(true);
  if (!in || !out) return win::lastError("NUL");
  win::StartSpec spec;
  spec.args = args;
  spec.hidden = hidden;
  spec.in = in.get();
  spec.out = out.get();
  spec.err = out.get();
  auto started = win::start(spec);
  if (!started.ok()) return started.error();
  ::CloseHandle(started.value().hThread);
  ::CloseHandle(started.value().hProcess);
  return {};
}

}  // namespace

Error openBrowser(const std::string& url) { return launch({"rundll32", "url.dll,FileProtocolHandler", url}, true); }

Error openPath(const std::string& path) { return launch({"rundll32", "url.dll,FileProtocolHandler", path}, false); }

Error revealPath(const std::string& file, const std::string& folder) {
  return launch({"explorer", file.empty() ? folder : "/select," + file}, false);
}

Error setAutostart(const std::string& name, bool on) {
  std::string exe = exePath();
  if (exe.empty()) return Error::fail(ErrorCode::kOther, "the program's own path is unknown");
  std::vector<std::string> args = {"reg", on ? "add" : "delete", kRunKey, "/v", name};
  if (on) {
    for (const char* a : {"/t", "REG_SZ", "/d"}) args.push_back(a);
    args.push_back("\"" + exe + "\" --demarrage");
  }
  args.push_back("/f");
  RunResult r = runProcess(args, {}, {});
  bool ok = r.started && r.exitCode == 0;
  // Removing a value that is not there is no failure.
  if (ok || !on) return {};
  std::string failure = r.started ? "exit status " + std::to_string(r.exitCode) : r.startError;
  return Error::fail(ErrorCode::kOther, failure + " : " + std::string(trimAscii(r.out)));
}

bool getAutostart(const std::string& name) {
  RunResult r = runProcess({"reg", "query", kRunKey, "/v", name}, {}, {});
  return r.started && r.exitCode == 0;
}

}  // namespace zimbrel::platform
