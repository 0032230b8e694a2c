// Windows side of the platform layer: child processes and the environment
// they inherit.
//
// Every child started by runProcess lives in a job object of its own, so
// that cancelling ends it together with everything it started; it starts
// suspended so that it is in the job before it can start anything. Only the
// handles meant for a child are inherited (an explicit handle list): with
// several pages at once, a child holding another's pipe would keep that
// pipe from ever reaching its end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/bounded_output.h"
#include "platform/platform.h"
#include "platform/stall_watch.h"
#include "platform/win_util.h"

namespace zimbrel::platform {
namespace {

using win::Handle;
using win::narrow;
using win::wide;

std::mutex& envMutex() {
  static std::mutex mu;
  return mu;
}

// Puts the two settings that keep a child without any window on its
// start-up: the main window hidden, and no console at all for a console
// program. Its standard handles are always given, so it needs none; a
// console of its own (CREATE_NO_WINDOW) would be a console host process
// started with every tool run, the largest part of a tool's start under
// Wine (about 60 ms of 90).
void hideWindow(STARTUPINFOW& si, DWORD& flags) {
  si.dwFlags |= STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  flags |= DETACHED_PROCESS;
}

// One argument quoted by the rules the C runtime uses to split a command
// line: backslashes count only before a double quote.
void appendQuoted(std::wstring& cmd, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t slashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++slashes;
    }
    if (i == arg.size()) {
      cmd.append(slashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      cmd.append(slashes * 2 + 1, L'\\');
    } else {
      cmd.append(slashes, L'\\');
    }
    cmd += arg[i];
  }
  cmd += L'"';
}

std::wstring commandLine(const std::vector<std::string>& args) {
  std::wstring cmd;
  for (const auto& a : args) {
    if (!cmd.empty()) cmd += L' ';
    appendQuoted(cmd, wide(a));
  }
  return cmd;
}

std::wstring upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

std::wstring nameOf(const std::wstring& entry) {
  // Entries such as "=C:=C:\\dir" begin with "=": the name goes to the second one.
  return upper(entry.substr(0, entry.find(L'=', 1)));
}

// The environment block: the whole environment in its order, minus the
// names that `extra` redefines (names are case-blind here), then `extra`.
std::wstring environmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> extras;
  std::vector<std::wstring> names;
  for (const auto& e : extra) {
    extras.push_back(wide(e));
    names.push_back(nameOf(extras.back()));
  }
  std::wstring block;
  {
    std::lock_guard<std::mutex> lock(envMutex());
    wchar_t* env = ::GetEnvironmentStringsW();
    for (const wchar_t* p = env; p && *p; p += std::wcslen(p) + 1) {
      std::wstring entry(p);
      bool redefined = false;
      for (const auto& n : names) redefined = redefined || nameOf(entry) == n;
      if (!redefined) block += entry + L'\0';
    }
    if (env) ::FreeEnvironmentStringsW(env);
  }
  for (const auto& e : extras) block += e + L'\0';
  block += L'\0';
  return block;
}

// The list of handles a child may inherit, as the start-up attribute wants it.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buf_ = std::make_unique<unsigned char[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.get());
    ok_ = ::InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
          ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                      handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritList() {
    if (ok_) ::DeleteProcThreadAttributeList(list_);
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  bool ok() const { return ok_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<unsigned char[]> buf_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
};

bool makePipe(Handle& read, Handle& write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return false;
  read = Handle(r);
  write = Handle(w);
  // Our end stays with us.
  return ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != 0;
}

// Reads `h` to its end, or until `stopped` is set and a read was cancelled.
void readAll(HANDLE h, BoundedSink& sink, HANDLE stopped) {
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {
    sink.append(buf, n);
    if (::WaitForSingleObject(stopped, 0) == WAIT_OBJECT_0) return;
  }
}

// True under Wine, which keeps no account of a child's processor time: the
// times it reports stay as they were at the start, however busy the child.
bool underWine() {
  static const bool wine = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

// The processor time of every process the job has held, in 100 ns units;
// none where the system does not keep it, so that no busy child is ever
// taken for a stopped one.
std::optional<uint64_t> cpuTime(HANDLE job) {
  if (underWine()) return std::nullopt;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr)) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(info.TotalUserTime.QuadPart) + static_cast<uint64_t>(info.TotalKernelTime.QuadPart);
}

// The job that holds one child and all it starts; closing it kills them.
// With `memoryLimit`, each process in it may commit at most that much.
Handle makeJob(uint64_t memoryLimit = 0) {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (memoryLimit > 0) {
    info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    info.ProcessMemoryLimit = static_cast<SIZE_T>(memoryLimit);
  }
  ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info, sizeof info);
  return job;
}

}  // namespace

namespace win {

Result<PROCESS_INFORMATION> start(const StartSpec& spec) {
  if (spec.args.empty()) return Error::fail(ErrorCode::kOther, "no program given");
  std::wstring cmd = commandLine(spec.args);
  std::vector<HANDLE> inherit;
  for (HANDLE h : {spec.in, spec.out, spec.err}) {
    bool seen = false;
    for (HANDLE k : inherit) seen = seen || k == h;
    if (h && !seen) inherit.push_back(h);
  }
  InheritList list(inherit);
  if (!list.ok()) return lastError("start " + spec.args[0]);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = spec.in;
  si.StartupInfo.hStdOutput = spec.out;
  si.StartupInfo.hStdError = spec.err;
  si.lpAttributeList = list.get();
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  if (spec.hidden) hideWindow(si.StartupInfo, flags);
  if (spec.suspended) flags |= CREATE_SUSPENDED;
  if (spec.background) flags |= BELOW_NORMAL_PRIORITY_CLASS;
  std::wstring env = environmentBlock(spec.extraEnv ? *spec.extraEnv : std::vector<std::string>{});

  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, flags, env.data(), nullptr, &si.StartupInfo,
                        &pi)) {
    return Error::fail(ErrorCode::kOther, errorText(::GetLastError()));
  }
  return pi;
}

}  // namespace win

Error setEnv(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(envMutex());
  if (!::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str())) {
    return win::lastError("setenv " + name);
  }
  return {};
}

RunResult runProcess(const std::vector<std::string>& args, const RunOptions& options, std::stop_token stop) {
  RunResult r;
  if (stop.stop_requested()) {
    r.cancelled = true;
    r.startError = "cancelled before the start";
    return r;
  }
  Handle outRead, outWrite, errRead, errWrite;
  Handle in = win::nullDevice(false);
  Handle job = makeJob(options.memoryLimit);
  if (!makePipe(outRead, outWrite) || (options.separateStderr && !makePipe(errRead, errWrite)) || !in || !job) {
    r.startError = win::errorText(::GetLastError());
    return r;
  }
  win::StartSpec spec;
  spec.args = args;
  spec.hidden = true;
  spec.in = in.get();
  spec.out = outWrite.get();
  spec.err = options.separateStderr ? errWrite.get() : outWrite.get();
  spec.extraEnv = &options.extraEnv;
  spec.suspended = true;
  spec.background = options.background;
  auto started = win::start(spec);
  if (!started.ok()) {
    r.startError = started.error().detail();
    r.cancelled = stop.stop_requested();
    return r;
  }
  Handle process(started.value().hProcess);
  Handle thread(started.value().hThread);
  ::AssignProcessToJobObject(job.get(), process.get());
  ::ResumeThread(thread.get());
  r.started = true;
  outWrite.reset();
  errWrite.reset();
  {
    // Ending the child is left to the guard below, which can keep at it:
    // a cancel of the pipe reads only stops a read already under way, and
    // a reader between two reads would otherwise block in the next one.
    Handle stopped(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stopped || !done) {
      ::TerminateJobObject(job.get(), 1);
      r.startError = win::errorText(::GetLastError());
      return r;
    }
    // Declared after the handles it uses, so that it is gone before they close.
    std::stop_callback onStop(stop, [&] { ::SetEvent(stopped.get()); });
    std::thread guard([&] {
      HANDLE events[2] = {stopped.get(), done.get()};
      StallWatch watch(options.timeLimit, options.stallLimit);
      for (;;) {
        long long ms = watch.nextWaitMs();
        DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, ms < 0 ? INFINITE : static_cast<DWORD>(ms));
        if (woke == WAIT_OBJECT_0 + 1) return;
        if (woke != WAIT_TIMEOUT) break;
        StallWatch::Verdict v = watch.look([&job] { return cpuTime(job.get()); });
        if (v == StallWatch::Verdict::running) continue;
        r.timedOut = v == StallWatch::Verdict::timedOut;
        r.stalled = v == StallWatch::Verdict::stalled;
        break;
      }
      ::TerminateJobObject(job.get(), 1);
      ::TerminateProcess(process.get(), 1);  // in case it could not join the job
      // A child that left the job may still hold a pipe: stop reading anyway,
      // until the readers have seen it.
      do {
        ::CancelIoEx(outRead.get(), nullptr);
        if (errRead) ::CancelIoEx(errRead.get(), nullptr);
      } while (::WaitForSingleObject(done.get(), 20) == WAIT_TIMEOUT);
    });
    std::thread errReader;
    BoundedSink outSink(options.keepHead, options.keepTail);
    BoundedSink errSink(options.keepHead, options.keepTail);
    if (errRead) errReader = std::thread([&] { readAll(errRead.get(), errSink, stopped.get()); });
    readAll(outRead.get(), outSink, stopped.get());
    if (errReader.joinable()) errReader.join();
    ::SetEvent(done.get());
    guard.join();
    r.out = outSink.take(r.outDropped);
    r.err = errSink.take(r.errDropped);
    ::WaitForSingleObject(process.get(), INFINITE);
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  r.exitCode = static_cast<int>(code);
  r.cancelled = stop.stop_requested();
  return r;
}

namespace {

class WinChild : public Child {
 public:
  explicit WinChild(Handle process) : process_(std::move(process)) {}
  int wait() override {
    ::WaitForSingleObject(process_.get(), INFINITE);
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return -1;
    return static_cast<int>(code);
  }

 private:
  Handle process_;
};

}  // namespace

Result<std::unique_ptr<Child>> startChild(const std::vector<std::string>& args) {
  Handle in = win::nullDevice(false);
  Handle out = win::nullDevice(true);
  if (!in || !out) return win::lastError("NUL");
  win::StartSpec spec;
  spec.args = args;
  spec.in = in.get();
  spec.out = out.get();
  spec.err = out.get();
  auto started = win::start(spec);
  if (!started.ok()) {
    return Error::fail(ErrorCode::kOther, (args.empty() ? std::string("start") : args[0]) + ": " + started.error().detail());
  }
  ::CloseHandle(started.value().hThread);
  return std::unique_ptr<Child>(std::make_unique<WinChild>(Handle(started.value().hProcess)));
}

void endProcess(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace zimbrel::platform
