// Windows side of the platform layer: environment, folders and randomness.
#include "platform/win_util.h"

// After windows.h.
#include <bcrypt.h>
#include <shellapi.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "platform/platform.h"

namespace zimbrel::platform {
namespace {

using win::Handle;
using win::narrow;
using win::wide;

std::string knownFolder(REFKNOWNFOLDERID id) {
  PWSTR p = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &p))) out = narrow(p);
  ::CoTaskMemFree(p);
  return out;
}

bool isFile(const std::wstring& path) {
  DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> split(const std::wstring& s, wchar_t sep) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find(sep, start);
    if (end == std::wstring::npos) end = s.size();
    if (end > start) parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool endsWithNoCase(const std::wstring& s, const std::wstring& tail) {
  return s.size() >= tail.size() &&
         ::CompareStringOrdinal(s.c_str() + s.size() - tail.size(), static_cast<int>(tail.size()), tail.c_str(),
                                static_cast<int>(tail.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

const char* osName() { return "windows"; }

std::string getEnv(const std::string& name) { return win::env(wide(name).c_str()); }

std::string userCacheDir() {
  std::string local = win::env(L"LOCALAPPDATA");
  return local.empty() ? knownFolder(FOLDERID_LocalAppData) : local;
}

std::string homeDir() {
  std::string profile = win::env(L"USERPROFILE");
  return profile.empty() ? knownFolder(FOLDERID_Profile) : profile;
}

std::string documentsDir() {
  std::string documents = knownFolder(FOLDERID_Documents);
  if (!documents.empty()) return documents;
  std::string home = homeDir();
  return home.empty() ? "" : home + "\\Documents";
}

std::string userLanguage() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) == 0) {
    return "";
  }
  std::string code = narrow(name);  // "fr-FR"
  code = code.substr(0, code.find('-'));
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return code;
}

// Only a console answers for its mode; the null device, also a character
// device, does not.
bool stderrIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string tempDir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  std::wstring t(buf, n);
  if (t.size() > 3 && (t.back() == L'\\' || t.back() == L'/')) t.pop_back();
  return t.empty() ? "C:\\Windows\\Temp" : narrow(t);
}

std::string exePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

std::vector<std::string> programArgs(int, char**) {
  int n = 0;
  LPWSTR* wargv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wargv) return {};
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) args.push_back(narrow(wargv[i]));
  ::LocalFree(wargv);
  return args;
}

int processorCount() {
  // The affinity mask covers one processor group: a process that spans
  // several (more than 64 processors) reports none, and is then allowed all.
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return std::popcount(static_cast<unsigned long long>(process));
  }
  DWORD n = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (n == 0) n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

uint64_t availableMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return status.ullAvailPhys;
}

bool runningAsRoot() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  Handle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return ::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

std::string exeName(const std::string& name) { return name + ".exe"; }

std::string findOnPath(const std::string& name) {
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return "";
  std::wstring pathExt = wide(win::env(L"PATHEXT"));
  if (pathExt.empty()) pathExt = L".COM;.EXE;.BAT;.CMD";
  std::vector<std::wstring> exts = split(pathExt, L';');
  const std::wstring wname = wide(name);
  bool hasExt = false;
  for (const auto& e : exts) hasExt = hasExt || endsWithNoCase(wname, e);
  for (const auto& dir : split(wide(win::env(L"PATH")), L';')) {
    std::wstring d = dir;
    if (d.size() >= 2 && d.front() == L'"' && d.back() == L'"') d = d.substr(1, d.size() - 2);
    std::wstring base = d + L"\\" + wname;
    if (hasExt && isFile(base)) return narrow(base);
    for (const auto& e : exts) {
      if (isFile(base + e)) return narrow(base + e);
    }
  }
  return "";
}

bool isAbsolutePath(const std::string& p) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  bool drive =
      p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' && sep(p[2]);
  bool network = p.size() >= 2 && sep(p[0]) && sep(p[1]);
  return drive || network;
}

void randomBytes(unsigned char* out, std::size_t n) {
  while (n > 0) {
    ULONG chunk = n > (1u << 30) ? (1u << 30) : static_cast<ULONG>(n);
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      std::abort();  // no usable random source: nothing safe to fall back on
    }
    out += chunk;
    n -= chunk;
  }
}

std::tm localTime(std::time_t t) {
  std::tm tm{};
  ::localtime_s(&tm, &t);
  return tm;
}

namespace {
// The console's handler and the window procedure are the process's, not an
// object's: the one place they can reach is a file-scope pointer, set once.
std::function<void()>* endHandler = nullptr;
std::atomic<bool> endStarted{false};

// Runs on a thread the system called us on; the process ends inside. A
// second request waits for the first one's ending: returning would let the
// system end the process before the save is written.
void runEndOnce() {
  if (!endHandler || endStarted.exchange(true)) ::Sleep(INFINITE);
  (*endHandler)();
}

BOOL WINAPI noteEndEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      runEndOnce();
      return TRUE;
    default:
      return FALSE;
  }
}

// A process that loads user32 hears of a log-off or shutdown only through
// its top-level windows, and a process without a console hears nothing
// else at all: a hidden window of ours listens for it. A message-only
// window would not do: the session's end is broadcast, and those windows
// get no broadcasts. The Wine test finds the window by this class name.
constexpr wchar_t kEndWindowClass[] = L"ZimbrelEndSession";

LRESULT CALLBACK endWindowProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The system may end the process as soon as this returns, so the save
      // is written first. FALSE: the session's end was called off.
      if (wp) runEndOnce();
      return 0;
    case WM_CLOSE:
      // Someone asked this program to close (taskkill without /F does so):
      // an end request like any other, not a reason to lose the window.
      runEndOnce();
      return 0;
    default:
      return ::DefWindowProcW(window, msg, wp, lp);
  }
}

class EndWindowClass {
 public:
  EndWindowClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = endWindowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kEndWindowClass;
    atom_ = ::RegisterClassExW(&wc);
  }
  ~EndWindowClass() {
    if (atom_) ::UnregisterClassW(kEndWindowClass, ::GetModuleHandleW(nullptr));
  }
  EndWindowClass(const EndWindowClass&) = delete;
  EndWindowClass& operator=(const EndWindowClass&) = delete;
  explicit operator bool() const { return atom_ != 0; }

 private:
  ATOM atom_ = 0;
};

// Destroyed on the thread that made it, as a window must be.
class EndWindow {
 public:
  EndWindow()
      : window_(::CreateWindowExW(0, kEndWindowClass, kEndWindowClass, WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr)) {}
  ~EndWindow() {
    if (window_) ::DestroyWindow(window_);
  }
  EndWindow(const EndWindow&) = delete;
  EndWindow& operator=(const EndWindow&) = delete;
  explicit operator bool() const { return window_ != nullptr; }

 private:
  HWND window_;
};

// The window's thread: the window is never shown, and the loop only hands
// the system's messages to its procedure. `ready` is kept once the window
// exists or could not be made.
void listenForSessionEnd(std::promise<void> ready) {
  EndWindowClass windowClass;
  if (!windowClass) {
    ready.set_value();
    return;
  }
  EndWindow window;
  ready.set_value();
  if (!window) return;
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}
}  // namespace

void onEndRequest(std::function<void()> onEnd) {
  if (endHandler) return;
  endHandler = new std::function<void()>(std::move(onEnd));  // lives as long as the process
  ::SetConsoleCtrlHandler(noteEndEvent, TRUE);
  // The window is up before we return: a session's end from then on is heard.
  std::promise<void> ready;
  std::future<void> up = ready.get_future();
  std::thread(listenForSessionEnd, std::move(ready)).detach();
  up.wait();
}

namespace {

// A handle the process was given for `which` that leads somewhere: a pipe, a
// file or a console. A desktop program started without one holds null, or
// on older systems a console handle of its parent that is worthless here.
bool usableStdHandle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Points `stream` at the console. The console is opened as an existing
// device: the C runtime's own open of "CONOUT$" asks to create it, which not
// every system allows.
void reopenOnConsole(std::FILE* stream, DWORD which) {
  HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  int opened = ::_open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT);
  if (opened < 0) {
    ::CloseHandle(console);
    return;
  }
  std::fflush(stream);
  if (::_fileno(stream) >= 0) {
    // The stream has a descriptor: it is moved to the console.
    bool moved = ::_dup2(opened, ::_fileno(stream)) == 0;
    ::_close(opened);
    if (!moved) return;
    std::clearerr(stream);
    console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  } else {
    // The runtime started the stream without one and will not reopen such a
    // stream (freopen fails): it takes over a new stream's state instead,
    // the console descriptor with it, for the rest of the process.
    std::FILE* fresh = ::_fdopen(opened, "w");
    if (!fresh) {
      ::_close(opened);
      return;
    }
    *stream = *fresh;
  }
  std::setvbuf(stream, nullptr, stream == stderr ? _IONBF : _IOLBF, BUFSIZ);
  ::SetStdHandle(which, console);
}

}  // namespace

void attachStandardStreams() {
  bool out = usableStdHandle(STD_OUTPUT_HANDLE);
  bool err = usableStdHandle(STD_ERROR_HANDLE);
  if (out && err) return;
  // Started from the menu or Explorer there is no parent console: the
  // streams stay without a place and what is written to them is dropped.
  // Refused as "access denied", the process already has a console (some
  // systems give a desktop program its parent's): it serves as well.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::GetLastError() != ERROR_ACCESS_DENIED) return;
  if (!out) reopenOnConsole(stdout, STD_OUTPUT_HANDLE);
  if (!err) reopenOnConsole(stderr, STD_ERROR_HANDLE);
}

}  // namespace zimbrel::platform
