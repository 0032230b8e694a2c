// The Windows half of the platform layer, run for real (under Wine on our
// build machines). The children are our own helper program, built beside
// this one.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// After windows.h.
#include <shlobj.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/win_util.h"

namespace zimbrel::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ownFolder() { return pathText(fsPath(exePath()).parent_path()); }
std::string helper() { return joinPath(ownFolder(), "wine_helper.exe"); }

RunResult runHelper(std::vector<std::string> args, const RunOptions& opt = {}, std::stop_token stop = {}) {
  args.insert(args.begin(), helper());
  return runProcess(args, opt, stop);
}

// A folder of its own under the temporary folder, removed at the end.
class Scratch {
 public:
  explicit Scratch(const std::string& name) : path_(joinPath(tempDir(), name + "-" + randomSuffix())) {
    fs::create_directories(fsPath(path_));
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(fsPath(path_), ec);
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fsPath(path_))) out.push_back(pathText(e.path().filename()));
    return out;
  }

 private:
  static std::string randomSuffix() {
    unsigned char b[6];
    randomBytes(b, sizeof b);
    std::string s;
    for (unsigned char c : b) s += "0123456789abcdef"[c & 15];
    return s;
  }
  std::string path_;
};

bool processEnded(DWORD pid, DWORD waitMs) {
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!h) return true;  // no such process any more
  DWORD w = ::WaitForSingleObject(h, waitMs);
  ::CloseHandle(h);
  return w == WAIT_OBJECT_0;
}

TEST(RunProcess, BothStreamsShareOneBufferInTheOrderWritten) {
  RunResult r = runHelper({"order"});
  ASSERT_TRUE(r.started) << r.startError;
  EXPECT_EQ(r.out, "out 1\nerr 1\nout 2\nerr 2\n");
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_FALSE(r.cancelled);
}

TEST(RunProcess, SeparatedStandardErrorStaysApart) {
  RunOptions opt;
  opt.separateStderr = true;
  RunResult r = runHelper({"order"}, opt);
  EXPECT_EQ(r.out, "out 1\nout 2\n");
  EXPECT_EQ(r.err, "err 1\nerr 2\n");
}

TEST(RunProcess, AddedEntryWinsOverTheInheritedOne) {
  ASSERT_TRUE(setEnv("OMP_THREAD_LIMIT", "8").ok());
  RunOptions opt;
  opt.extraEnv = {"OMP_THREAD_LIMIT=1"};
  EXPECT_EQ(runHelper({"env", "OMP_THREAD_LIMIT"}, opt).out, "1");
  // Names differ only in case on Windows: the added entry still wins.
  ASSERT_TRUE(setEnv("omp_thread_limit", "8").ok());
  EXPECT_EQ(runHelper({"env", "OMP_THREAD_LIMIT"}, opt).out, "1");
  EXPECT_EQ(runHelper({"env", "OMP_THREAD_LIMIT"}).out, "8");
}

TEST(RunProcess, MissingProgramIsAStartError) {
  RunResult r = runProcess({joinPath(ownFolder(), "no-such-tool.exe")}, {}, {});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.startError.empty());
}

TEST(RunProcess, ArgumentsAndPathsKeepTheirCharacters) {
  Scratch dir("Hélène مجلد ٣");
  const std::string copy = joinPath(dir.path(), "aide é.exe");
  ASSERT_TRUE(copyFileAtomic(helper(), copy, 0755).ok());
  const std::vector<std::string> args = {"a b", "Hélène", "قال \"نعم\"", "back\\slash\\", ""};
  std::vector<std::string> call = {copy, "args"};
  call.insert(call.end(), args.begin(), args.end());
  RunResult r = runProcess(call, {}, {});
  ASSERT_TRUE(r.started) << r.startError;
  std::string want = copy + "\n";
  for (const auto& a : args) want += a + "\n";
  EXPECT_EQ(r.out, want);
}

TEST(RunProcess, CancellationEndsTheChildAndWhatItStarted) {
  Scratch dir("cancel");
  const std::string pidFile = joinPath(dir.path(), "pid");
  std::stop_source stop;
  RunResult r;
  std::thread runner([&] { r = runHelper({"tree", pidFile}, {}, stop.get_token()); });
  // The grandchild's id appears once the tree is up.
  Result<std::string> pid = Error::fail(ErrorCode::kOther, "none");
  for (auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until;) {
    pid = readFile(pidFile);
    if (pid.ok() && !pid.value().empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(pid.ok() && !pid.value().empty()) << "the helper never started its own child";
  auto t0 = Clock::now();
  stop.request_stop();
  runner.join();
  EXPECT_TRUE(r.cancelled);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
  EXPECT_TRUE(processEnded(static_cast<DWORD>(std::stoul(pid.value())), 5000));
}

// Wine keeps no account of a child's processor time: the stall limit must
// then never end a child that computes (nor one that waits), while the time
// ceiling still holds. On Windows itself the job's account tells them apart.
TEST(RunProcess, StallLimitNeverEndsABusyChild) {
  RunOptions opt;
  opt.timeLimit = std::chrono::seconds(60);
  opt.stallLimit = std::chrono::milliseconds(1500);
  auto t0 = Clock::now();
  RunResult busy = runHelper({"spin", "3"}, opt);
  EXPECT_GT(Clock::now() - t0, opt.stallLimit);
  EXPECT_FALSE(busy.stalled);
  EXPECT_EQ(busy.exitCode, 0);
  opt.timeLimit = std::chrono::milliseconds(2500);
  RunResult idle = runHelper({"sleep"}, opt);
  EXPECT_TRUE(idle.timedOut || idle.stalled);
}

TEST(RunProcess, NeverStartsWhenAlreadyCancelled) {
  std::stop_source stop;
  stop.request_stop();
  RunResult r = runHelper({"order"}, {}, stop.get_token());
  EXPECT_FALSE(r.started);
  EXPECT_TRUE(r.cancelled);
}

TEST(RunProcess, NoHandleIsInheritedBeyondTheStandardOnes) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE event = ::CreateEventW(&sa, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const std::string value = std::to_string(reinterpret_cast<uintptr_t>(event));
  EXPECT_EQ(runHelper({"handle", value}).out, "closed");
  ::CloseHandle(event);
}

// A console made for each tool run would be one more process started with
// it (a console host): the tools write only into our pipes and need none.
TEST(RunProcess, TheChildHasNoConsole) {
  RunResult r = runHelper({"console"});
  ASSERT_TRUE(r.started) << r.startError;
  EXPECT_EQ(r.out, "none");
}

TEST(StartChild, DetachedChildCanBeWaitedFor) {
  auto child = startChild({helper(), "order"});
  ASSERT_TRUE(child.ok()) << child.error().describe();
  EXPECT_EQ(child.value()->wait(), 7);
}

std::string withoutCR(std::string s) {
  std::erase(s, '\r');
  return s;
}

// The stand-in is linked for the desktop as the program is: what it writes
// still reaches the pipes of whoever started it.
TEST(StandardStreams, ADesktopProgramWritesIntoItsCallersPipes) {
  RunOptions opt;
  opt.separateStderr = true;
  RunResult r = runProcess({joinPath(ownFolder(), "zimbrel-ocr.exe"), "t\xc3\xa9moin"}, opt, {});
  ASSERT_TRUE(r.started) << r.startError;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(withoutCR(r.out), "INTERFACE: t\xc3\xa9moin\n");
  EXPECT_EQ(withoutCR(r.err), "log: t\xc3\xa9moin\n");
}

// Started from a command prompt without redirection, a desktop program has
// no standard handles of its own: it writes to the prompt's console.
TEST(StandardStreams, ADesktopProgramWithoutHandlesWritesToItsParentsConsole) {
  // A console of our own, which the child is to find as its parent's.
  ::FreeConsole();
  if (!::AllocConsole()) GTEST_SKIP() << "no console can be made here";
  HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(screen, &before));

  std::wstring cmd = L"\"" + win::wide(joinPath(ownFolder(), "zimbrel-ocr.exe")) + L"\" console";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;  // all three null, as for a program the prompt starts
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ::WaitForSingleObject(pi.hProcess, 30000);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);

  CONSOLE_SCREEN_BUFFER_INFO after{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(screen, &after));
  std::wstring seen;
  for (SHORT row = before.dwCursorPosition.Y; row <= after.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(after.dwSize.X), L' ');
    DWORD got = 0;
    ::ReadConsoleOutputCharacterW(screen, line.data(), after.dwSize.X, COORD{0, row}, &got);
    seen += line.substr(0, got) + L"\n";
  }
  ::CloseHandle(screen);
  std::string text = win::narrow(seen);
  EXPECT_NE(text.find("INTERFACE: console"), std::string::npos) << text;
  EXPECT_NE(text.find("log: console"), std::string::npos) << text;
}

TEST(Folders, KnownFoldersExistAndTheProgramKnowsItsPath) {
  for (const std::string& dir : {userCacheDir(), homeDir(), tempDir()}) {
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(fs::is_directory(fsPath(dir))) << dir;
  }
  const std::string exe = exePath();
  EXPECT_EQ(pathText(fsPath(exe).filename()), "platform_win_test.exe");
  EXPECT_TRUE(fs::is_regular_file(fsPath(exe)));
  EXPECT_TRUE(isAbsolutePath(exe));
  EXPECT_EQ(exeName("tesseract"), "tesseract.exe");
}

TEST(Folders, TheDocumentsFolderIsTheKnownOne) {
  PWSTR known = nullptr;
  ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &known)));
  std::string want = win::narrow(known);
  ::CoTaskMemFree(known);
  EXPECT_EQ(documentsDir(), want);
}

// The page tasks count the processors of the process affinity mask, as
// "start /affinity" or a job object narrows it.
TEST(Processors, TheCountFollowsTheProcessAffinityMask) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
  EXPECT_EQ(processorCount(), std::popcount(static_cast<unsigned long long>(process)));
  DWORD_PTR lowest = process & (~process + 1);
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), lowest));
  EXPECT_EQ(processorCount(), 1);
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), process));
}

TEST(Session, TheLanguageIsALowerCaseCode) {
  std::string code = userLanguage();
  for (char c : code) EXPECT_TRUE(c >= 'a' && c <= 'z') << code;
  EXPECT_LE(code.size(), 3u) << code;
}

TEST(Files, AtomicReplaceOfAFileThatExistsLeavesNoTemporary) {
  Scratch dir("files");
  const std::string path = joinPath(dir.path(), "liste.json");
  ASSERT_TRUE(writeFileAtomic(path, "old content, longer than the new").ok());
  ASSERT_TRUE(writeFileAtomic(path, "new").ok());
  Result<std::string> back = readFile(path);
  ASSERT_TRUE(back.ok()) << back.error().describe();
  EXPECT_EQ(back.value(), "new");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"liste.json"});
}

TEST(Files, ALockedFileRefusesASecondHolderUntilReleased) {
  Scratch dir("lock");
  const std::string path = joinPath(dir.path(), "verrou");
  auto first = tryLockFile(path);
  ASSERT_TRUE(first.ok()) << first.error().describe();
  ASSERT_TRUE(first.value());
  auto second = tryLockFile(path);
  ASSERT_TRUE(second.ok()) << second.error().describe();
  EXPECT_FALSE(second.value());
  first.value().reset();
  auto third = tryLockFile(path);
  ASSERT_TRUE(third.ok()) << third.error().describe();
  EXPECT_TRUE(third.value());
}

TEST(Files, ConcurrentReplacesEachLandWhole) {
  Scratch dir("race");
  const std::string path = joinPath(dir.path(), "reglages.json");
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  std::mutex mu;
  std::string firstFailure;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      const std::string bytes(1000 + t, static_cast<char>('a' + t));
      for (int i = 0; i < 20; ++i) {
        Error e = writeFileAtomic(path, bytes);
        if (e.ok()) continue;
        ++failures;
        std::lock_guard<std::mutex> lock(mu);
        if (firstFailure.empty()) firstFailure = e.describe();
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0) << firstFailure;
  Result<std::string> back = readFile(path);
  ASSERT_TRUE(back.ok());
  const std::size_t t = back.value().size() - 1000;
  ASSERT_LT(t, 4u);
  EXPECT_EQ(back.value(), std::string(1000 + t, static_cast<char>('a' + t)));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"reglages.json"});
}

TEST(Files, NamesOutsideTheCodePageThroughEveryFileFunction) {
  Scratch dir("noms");
  for (const std::string name : {"Hélène.txt", "فاتورة ٢٠٢٤.txt", "Ωmega ☃.txt"}) {
    const std::string path = joinPath(dir.path(), name);
    ASSERT_TRUE(writeFileAtomic(path, name).ok()) << name;
    const std::string copy = path + ".copie";
    ASSERT_TRUE(copyFileAtomic(path, copy).ok()) << name;
    Result<std::string> back = readFile(copy);
    ASSERT_TRUE(back.ok()) << back.error().describe();
    EXPECT_EQ(back.value(), name);
    std::FILE* f = openFile(path, "rb");
    ASSERT_NE(f, nullptr) << name;
    std::fclose(f);
  }
  const std::string folder = joinPath(dir.path(), "Résultats نتائج");
  EXPECT_TRUE(writableDir(folder));
  EXPECT_TRUE(fs::is_directory(fsPath(folder)));
  EXPECT_TRUE(fs::is_empty(fsPath(folder))) << "the test file was left behind";
  fs::remove(fsPath(folder));
  std::vector<std::string> names = dir.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.size(), 6u);
  EXPECT_NE(std::find(names.begin(), names.end(), "Hélène.txt"), names.end());
}

TEST(Files, ReadFileRefusesAFileOverItsLimit) {
  Scratch dir("limit");
  const std::string path = joinPath(dir.path(), "big");
  ASSERT_TRUE(writeFileAtomic(path, std::string(100, 'x')).ok());
  EXPECT_FALSE(readFile(path, 99).ok());
  EXPECT_TRUE(readFile(path, 100).ok());
}

TEST(Random, TokensDifferAndAreNotBlank) {
  unsigned char a[32] = {};
  unsigned char b[32] = {};
  randomBytes(a, sizeof a);
  randomBytes(b, sizeof b);
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
  EXPECT_NE(std::string(a, a + 32), std::string(32, '\0'));
}

class Sockets : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override {
    for (SOCKET s : open_) ::closesocket(s);
    ::WSACleanup();
  }
  SOCKET listener(int port) {
    auto s = listenLoopback(port);
    if (!s.ok()) return INVALID_SOCKET;
    open_.push_back(static_cast<SOCKET>(s.value()));
    return static_cast<SOCKET>(s.value());
  }
  int portOf(SOCKET s) { return boundPort(static_cast<long long>(s)); }
  std::vector<SOCKET> open_;
};

TEST_F(Sockets, SecondListenerOnTheSamePortFails) {
  SOCKET first = listener(0);
  ASSERT_NE(first, INVALID_SOCKET);
  const int port = portOf(first);
  EXPECT_EQ(listener(port), INVALID_SOCKET);
  // Another program asking to share the address is refused too. Windows
  // lets such a socket take a port over unless the first one holds it
  // exclusively; Wine follows Linux here and refuses it anyway, so under Wine
  // this line cannot tell the exclusive option from the plain one.
  SOCKET other = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  open_.push_back(other);
  BOOL yes = TRUE;
  ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
}

TEST_F(Sockets, AnAcceptedConnectionIsReadWrittenAndNamedByItsPeer) {
  SOCKET server = listener(0);
  ASSERT_NE(server, INVALID_SOCKET);
  SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  open_.push_back(client);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(portOf(server)));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  SOCKET conn = ::accept(server, nullptr, nullptr);
  ASSERT_NE(conn, INVALID_SOCKET);
  EXPECT_EQ(peerAddress(static_cast<long long>(conn)), "127.0.0.1");
  EXPECT_EQ(waitSocket(static_cast<long long>(conn), false, std::chrono::milliseconds(50)), 0);
  EXPECT_EQ(sendSome(static_cast<long long>(client), "ping", 4), 4);
  EXPECT_EQ(waitSocket(static_cast<long long>(conn), false, std::chrono::milliseconds(5000)), 1);
  char buf[8] = {};
  EXPECT_EQ(receiveSome(static_cast<long long>(conn), buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  EXPECT_EQ(waitSocket(static_cast<long long>(conn), true, std::chrono::milliseconds(5000)), 1);
  closeSocket(static_cast<long long>(conn));
  EXPECT_EQ(receiveSome(static_cast<long long>(client), buf, sizeof buf), 0);
}

TEST(Files, TheStreamLimitIsRaised) {
  EXPECT_EQ(raiseOpenFileLimit(), 0u);  // no limit that sockets share
  EXPECT_GE(_getmaxstdio(), 2048);
}

TEST(Autostart, EntryIsWrittenQueriedAndRemovedInTheRegistry) {
  const std::string name = "ZimbrelOCRTest";
  (void)setAutostart(name, false);
  EXPECT_FALSE(getAutostart(name));
  ASSERT_TRUE(setAutostart(name, true).ok());
  EXPECT_TRUE(getAutostart(name));
  RunResult q =
      runProcess({"reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", name}, {}, {});
  EXPECT_NE(q.out.find("--demarrage"), std::string::npos) << q.out;
  EXPECT_NE(q.out.find("platform_win_test.exe"), std::string::npos) << q.out;
  ASSERT_TRUE(setAutostart(name, false).ok());
  EXPECT_FALSE(getAutostart(name));
  // Removing an entry that is not there is no failure.
  EXPECT_TRUE(setAutostart(name, false).ok());
}

// The helper waiting for an end request, ended at the test's end if it is
// still there.
class EndingChild {
 public:
  explicit EndingChild(const std::string& marker) {
    std::wstring cmd = L"\"" + win::wide(helper()) + L"\" ending \"" + win::wide(marker) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
    ::CloseHandle(pi.hThread);
    process_ = win::Handle(pi.hProcess);
    pid_ = pi.dwProcessId;
  }
  ~EndingChild() {
    if (process_ && !ended(0)) ::TerminateProcess(process_.get(), 99);
  }
  EndingChild(const EndingChild&) = delete;
  EndingChild& operator=(const EndingChild&) = delete;

  bool started() const { return static_cast<bool>(process_); }
  bool ended(DWORD waitMs) const { return ::WaitForSingleObject(process_.get(), waitMs) == WAIT_OBJECT_0; }
  DWORD exitCode() const {
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
  }
  // The child's hidden window that hears the session's end, once it is up;
  // null when the child ended or never made one.
  HWND waitForWindow() const {
    for (auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until && !ended(0);) {
      if (HWND w = findWindow()) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }

 private:
  struct Search {
    DWORD pid;
    HWND found;
  };
  static BOOL CALLBACK check(HWND w, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(w, &owner);
    wchar_t name[64] = {};
    if (owner != s->pid || !::GetClassNameW(w, name, 64) || std::wstring(name) != L"ZimbrelEndSession") return TRUE;
    s->found = w;
    return FALSE;
  }
  HWND findWindow() const {
    Search s{pid_, nullptr};
    ::EnumWindows(check, reinterpret_cast<LPARAM>(&s));
    return s.found;
  }
  win::Handle process_;
  DWORD pid_ = 0;
};

// Sends as the system does and waits for the window's answer; false when
// it gave none in time.
bool sendAndWait(HWND w, UINT msg, WPARAM wp, LPARAM lp, DWORD_PTR* answer = nullptr) {
  DWORD_PTR result = 0;
  bool answered = ::SendMessageTimeoutW(w, msg, wp, lp, SMTO_NORMAL, 10000, &result) != 0;
  if (answer) *answer = result;
  return answered;
}

// True when the window answered the system's question "may the session
// end?" with yes.
bool saysSessionMayEnd(HWND w, LPARAM how) {
  DWORD_PTR answer = FALSE;
  return sendAndWait(w, WM_QUERYENDSESSION, 0, how, &answer) && answer == TRUE;
}

// What the system sends a program at a log-off or shutdown, and what a
// program asking ours to close (taskkill without /F) sends. The tests play
// the system's part and send these to the window themselves: they show
// what the window does with them, not that Wine's own session end (or
// Windows') reaches it. Wine also needs a display driver for any window at
// all; the prefix runs with its null driver (see run.cmake).
struct EndCase {
  const char* name;
  bool asksFirst;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

TEST(EndRequest, TheSessionsEndRunsTheHandlerBeforeTheProcessEnds) {
  const EndCase cases[] = {
      {"log-off", true, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF},
      {"shutdown", true, WM_ENDSESSION, TRUE, 0},
      {"close", false, WM_CLOSE, 0, 0},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir("ending");
    const std::string marker = joinPath(dir.path(), "saved");
    EndingChild child(marker);
    ASSERT_TRUE(child.started());
    HWND w = child.waitForWindow();
    ASSERT_NE(w, nullptr) << "the helper never made its hidden window";
    if (c.asksFirst) {
      EXPECT_TRUE(saysSessionMayEnd(w, c.lp));
    }
    // The process ends inside the handling, so no answer is looked for.
    sendAndWait(w, c.msg, c.wp, c.lp);
    ASSERT_TRUE(child.ended(20000));
    EXPECT_EQ(child.exitCode(), 0u);
    Result<std::string> saved = readFile(marker);
    EXPECT_TRUE(saved.ok() && saved.value() == "saved") << "the handler did not run";
  }
}

TEST(EndRequest, ASessionsEndCalledOffEndsNothing) {
  Scratch dir("called-off");
  const std::string marker = joinPath(dir.path(), "saved");
  EndingChild child(marker);
  ASSERT_TRUE(child.started());
  HWND w = child.waitForWindow();
  ASSERT_NE(w, nullptr) << "the helper never made its hidden window";
  EXPECT_TRUE(saysSessionMayEnd(w, ENDSESSION_LOGOFF));
  // The handler would run inside this message: once it is answered, the
  // marker would be there already.
  ASSERT_TRUE(sendAndWait(w, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF));
  EXPECT_FALSE(fs::exists(fsPath(marker)));
  EXPECT_FALSE(child.ended(0));
  // The window still listens: the next session's end is heard.
  EXPECT_TRUE(saysSessionMayEnd(w, ENDSESSION_LOGOFF));
  sendAndWait(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  ASSERT_TRUE(child.ended(20000));
  EXPECT_EQ(child.exitCode(), 0u);
  EXPECT_TRUE(fs::exists(fsPath(marker)));
}

}  // namespace
}  // namespace zimbrel::platform
