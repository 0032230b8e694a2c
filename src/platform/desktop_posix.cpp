// POSIX side of the platform layer: the desktop. Addresses and files open
// through "xdg-open", a file is shown in the file manager through the
// freedesktop FileManager1 interface on the session bus, and the
// start-with-the-system entry is an XDG autostart file.
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::platform {
namespace {

namespace fs = std::filesystem;

// Seconds the file manager may take to answer over D-Bus before the folder
// is opened instead.
constexpr const char* kBusTimeoutSeconds = "5";

// How long an opener may take to say that it failed. "xdg-open" hands the
// file to the desktop and ends at once, or runs the program itself and
// ends with it: still running after this long counts as opened.
constexpr auto kOpenerVerdict = std::chrono::seconds(2);

// Starts a program without waiting for it; only a failure to start counts.
// The child is reaped by a thread of its own so that it leaves no zombie.
Error launch(const std::vector<std::string>& args) {
  auto child = startChild(args);
  if (!child.ok()) return child.error();
  std::thread([c = std::move(child).value()] { c->wait(); }).detach();
  return {};
}

// Starts an opener and gives its failure when it ends with a non-zero
// status soon enough to tell: no program for the file, a file manager that
// refused the folder.
Error launchOpener(const std::vector<std::string>& args) {
  auto child = startChild(args);
  if (!child.ok()) return child.error();
  auto status = std::make_shared<std::promise<int>>();
  std::future<int> ended = status->get_future();
  std::thread([c = std::move(child).value(), status] { status->set_value(c->wait()); }).detach();
  if (ended.wait_for(kOpenerVerdict) != std::future_status::ready) return {};
  const int code = ended.get();
  if (code == 0) return {};
  return Error::fail(ErrorCode::kOpen, args.front() + " " + args.back() + ": " +
                                           (code < 0 ? std::string("ended by a signal")
                                                     : "exit status " + std::to_string(code)));
}

// "file://" and the path with every byte but the unreserved ones and "/"
// percent-encoded, so that the address survives both the D-Bus tools' own
// argument syntax (quotes, commas) and any name.
std::string fileUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (plain) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0xF]);
    }
  }
  return uri;
}

bool succeeded(const std::vector<std::string>& args) {
  RunResult r = runProcess(args, {}, {});
  return r.started && r.signal == 0 && r.exitCode == 0;
}

// Asks the file manager to show `file` selected; false when no file manager
// took the request (no bus, no such service, no tool to reach it).
bool showItemOnBus(const std::string& file) {
  std::error_code ec;
  fs::path full = fs::absolute(fsPath(file), ec);
  std::string uri = fileUri(pathText((ec ? fsPath(file) : full).lexically_normal()));
  if (!findOnPath("gdbus").empty()) {
    return succeeded({"gdbus", "call", "--session", "--timeout", kBusTimeoutSeconds, "--dest",
                      "org.freedesktop.FileManager1", "--object-path", "/org/freedesktop/FileManager1", "--method",
                      "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", ""});
  }
  if (!findOnPath("dbus-send").empty()) {
    return succeeded({"dbus-send", "--session", "--print-reply",
                      std::string("--reply-timeout=") + kBusTimeoutSeconds + "000",
                      "--dest=org.freedesktop.FileManager1", "--type=method_call", "/org/freedesktop/FileManager1",
                      "org.freedesktop.FileManager1.ShowItems", "array:string:" + uri, "string:"});
  }
  return false;
}

// ---- Autostart entry -------------------------------------------------------

std::string autostartDir() {
  std::string config = getEnv("XDG_CONFIG_HOME");
  // The base directory rules ignore a relative value.
  if (config.empty() || config.front() != '/') {
    std::string home = homeDir();
    if (home.empty()) return "";
    config = home + "/.config";
  }
  return config + "/autostart";
}

std::string autostartFile(const std::string& name) {
  std::string dir = autostartDir();
  return dir.empty() ? "" : dir + "/" + name + ".desktop";
}

// The argument as the Exec key of a desktop entry holds it: inside double
// quotes with `"`, `` ` ``, `$` and `\` escaped by a backslash, a literal
// "%" doubled (field codes), and then the backslashes escaped once more by
// the general string rule that applies before the quoting rule.
Result<std::string> desktopExecQuoted(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Error::fail(ErrorCode::kOther, "a control character cannot be written in a desktop entry");
    }
    if (c == '"' || c == '`' || c == '$') {
      out += "\\\\";
      out.push_back(c);
    } else if (c == '\\') {
      out += "\\\\\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// A value of the string type of a desktop entry: the general escapes, of
// which a path (absolute, no control character) needs only the backslash.
std::string desktopString(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

Error openBrowser(const std::string& url) { return launch({"xdg-open", url}); }

Error openPath(const std::string& path) { return launchOpener({"xdg-open", path}); }

Error revealPath(const std::string& file, const std::string& folder) {
  if (file.empty()) return launchOpener({"xdg-open", folder});
  if (showItemOnBus(file)) return {};
  std::string parent = pathText(fsPath(file).parent_path());
  return launchOpener({"xdg-open", parent.empty() ? std::string(".") : parent});
}

Error setAutostart(const std::string& name, bool on) {
  std::string path = autostartFile(name);
  if (path.empty()) return Error::fail(ErrorCode::kOther, "autostart: the home folder is unknown");
  if (!on) {
    std::error_code ec;
    fs::remove(fsPath(path), ec);  // a missing entry is what was asked for
    return {};
  }
  std::string exe = exePath();
  if (exe.empty()) return Error::fail(ErrorCode::kOther, "autostart: the program's own path is unknown");
  auto exec = desktopExecQuoted(exe);
  if (!exec.ok()) return Error::fail(ErrorCode::kOther, "autostart: " + exec.error().detail());
  // TryExec lets the session skip the entry once the program is removed:
  // a purge of the package cannot reach the user's own folder.
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + name + "\nTryExec=" + desktopString(exe) +
                      "\nExec=" + exec.value() + " --demarrage\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";

  std::error_code ec;
  fs::create_directories(fsPath(autostartDir()), ec);
  Error err = writeFileAtomic(path, entry, 0644);
  if (!err.ok()) return Error::fail(ErrorCode::kOther, "autostart : " + err.detail());
  return {};
}

bool getAutostart(const std::string& name) {
  std::string path = autostartFile(name);
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(fsPath(path), ec);
}

}  // namespace zimbrel::platform
