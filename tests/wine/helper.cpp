// A child for the Windows tests, started through the platform layer. Each
// mode shows one thing the parent must see from outside:
//   order            writes to standard output and error alternately
//   env NAME         prints the value of NAME
//   args A...        prints its own path, then each argument, one per line
//   handle N         prints "open" when handle value N is valid here
//   tree FILE        starts "sleep" as its own child, writes that child's
//                    process id to FILE, then sleeps
//   sleep            sleeps for a minute
//   spin SECONDS     keeps a processor busy for that many seconds
//   console          prints "console" when it has a console, else "none"
//   ending FILE      waits for an end request; its handler writes "saved"
//                    to FILE and exits 0 (5 when none came within a minute)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

void say(std::FILE* f, const std::string& text) {
  std::fputs(text.c_str(), f);
  std::fflush(f);
}

int startSleeper(const std::string& pidFile) {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" sleep";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 2;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  std::string pid = std::to_string(pi.dwProcessId);
  if (!zimbrel::platform::writeFileAtomic(pidFile, pid).ok()) return 3;
  ::Sleep(60000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Bytes as written, as the OCR tools write them: no CR added before LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args = zimbrel::platform::programArgs(argc, argv);
  if (args.empty()) return 64;
  const std::string& mode = args[0];
  if (mode == "order") {
    say(stdout, "out 1\n");
    say(stderr, "err 1\n");
    say(stdout, "out 2\n");
    say(stderr, "err 2\n");
    return 7;
  }
  if (mode == "env" && args.size() == 2) {
    say(stdout, zimbrel::platform::getEnv(args[1]));
    return 0;
  }
  if (mode == "args") {
    say(stdout, zimbrel::platform::exePath() + "\n");
    for (std::size_t i = 1; i < args.size(); ++i) say(stdout, args[i] + "\n");
    return 0;
  }
  if (mode == "handle" && args.size() == 2) {
    auto h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(args[1].c_str(), nullptr, 10)));
    DWORD flags = 0;
    say(stdout, ::GetHandleInformation(h, &flags) ? "open" : "closed");
    return 0;
  }
  if (mode == "tree" && args.size() == 2) return startSleeper(args[1]);
  if (mode == "ending" && args.size() == 2) {
    const std::string marker = args[1];
    zimbrel::platform::onEndRequest(
        [marker] { zimbrel::platform::endProcess(zimbrel::platform::writeFileAtomic(marker, "saved").ok() ? 0 : 4); });
    ::Sleep(60000);
    return 5;
  }
  if (mode == "console") {
    // No console: no code page either (0 is the failure).
    say(stdout, ::GetConsoleCP() != 0 ? "console" : "none");
    return 0;
  }
  if (mode == "sleep") {
    ::Sleep(60000);
    return 0;
  }
  if (mode == "spin" && args.size() == 2) {
    const ULONGLONG end = ::GetTickCount64() + 1000ULL * std::strtoull(args[1].c_str(), nullptr, 10);
    volatile unsigned long long n = 0;
    while (::GetTickCount64() < end) n = n + 1;
    return 0;
  }
  return 64;
}
