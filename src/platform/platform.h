// The one door to the operating system: environment, folders, files that must
// reach the disk, randomness, child processes and the desktop. Only this layer
// knows which system it runs on; platform_posix*.cpp and platform_win*.cpp
// implement it. Nothing here knows about jobs, settings or HTTP.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zimbrel::platform {

// "linux" or "windows": the value the state document reports as "os".
const char* osName();

// ---- Environment and folders -------------------------------------------

// Value of an environment variable, or "" when it is unset.
std::string getEnv(const std::string& name);

// The user's cache folder ($XDG_CACHE_HOME, else $HOME/.cache; on Windows the
// local application-data folder), or "" when the system reports none.
std::string userCacheDir();
// The user's home folder, or "" when the system reports none.
std::string homeDir();
// The user's documents folder: on Windows the Documents known folder; on
// POSIX XDG_DOCUMENTS_DIR of "user-dirs.dirs" in the configuration folder
// ($XDG_CONFIG_HOME, else $HOME/.config), read as xdg-user-dirs writes it,
// else $HOME/Documents. "" when the system reports no home.
std::string documentsDir();
// The language of the user's session as a lower-case ISO 639 code ("fr",
// "ar", "en"...), or "" when it names none: on POSIX the locale of messages
// (LC_ALL, LC_MESSAGES, LANG, the first set, and LANGUAGE's first entry
// before them unless the locale is "C" or "POSIX"); on Windows the user's
// interface language.
std::string userLanguage();
// True when standard error is a terminal (a console on Windows): the
// program was started from a command line, not from the desktop.
bool stderrIsTerminal();
// The temporary folder; never empty.
std::string tempDir();
// Full path of the running program, or "" when it cannot be found.
std::string exePath();
// The program's arguments after its own name, as UTF-8 (on Windows read
// from the wide command line, since `argv` there is in the ANSI code page).
std::vector<std::string> programArgs(int argc, char** argv);
// Number of logical processors this program may run on, at least 1: on
// Linux those of its affinity mask (taskset, a container's cpuset), fewer
// when its cgroup's "cpu.max" grants less time; on Windows those of the
// process affinity mask.
int processorCount();
// Bytes of memory that can be given to new work now without swapping
// (MemAvailable on Linux, the available physical memory on Windows), or 0
// when the system does not tell.
uint64_t availableMemory();
// True when the program runs with administrator rights (root on POSIX).
bool runningAsRoot();

// Sets a variable of this program's environment; every child started later
// inherits it. Safe while other threads start children: they copy the
// environment under the same lock.
Error setEnv(const std::string& name, const std::string& value);

// ---- Where the OCR engine may be installed ---------------------------------

// The folder in which the installer puts the bundled engine ("bin",
// "share/tessdata", "etc/fonts/fonts.conf"): "runtime" beside the program
// ("runtime" then "ucrt64" on Windows), or "" when the program's path is unknown.
std::string runtimeDir();
// Folders under which a machine-wide or per-user Tesseract installation may
// live, in the order they are tried: on Windows the values of "ProgramFiles",
// "ProgramFiles(x86)" and "LOCALAPPDATA" that are set and not empty; none
// elsewhere, where such programs are found on the search path.
std::vector<std::string> programInstallDirs();
// True where the engine may come from the system's own packages (POSIX): the
// language-data folder that such a Tesseract names as its own is then a
// candidate too, and belongs to the package manager, so it is never written.
bool systemPackagedEngine();

// Program file name as the system spells it: name + ".exe" on Windows.
std::string exeName(const std::string& name);
// Full path of the first executable file called `name` on the program search
// path, or "" when there is none.
std::string findOnPath(const std::string& name);
// True when `path` is "absolute" as the settings endpoint understands it: a
// drive letter, colon and separator or a network path on Windows; a leading
// "/" elsewhere.
bool isAbsolutePath(const std::string& path);

// ---- Files ----------------------------------------------------------------

// The whole content of `path`. Fails with "open PATH: reason" when it cannot
// be opened, "read PATH: reason" when reading fails or it is a folder, and
// when it holds more than `maxBytes` bytes.
Result<std::string> readFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);
// Replaces `path` with `bytes` in one step. The bytes go to a new temporary
// file beside `path` (permission bits `mode` before the umask) whose name no
// other call uses, even at the same time; it is flushed to the disk, renamed
// over `path`, and the folder entry is flushed so that the rename survives a
// crash. On failure `path` is as it was, the temporary is removed, and the
// error names `path` and the step that failed. Every file the program writes
// whole goes through here.
Error writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode = 0644);
// The same for a copy of the file `from`, read and written piece by piece so
// that a large file never sits in memory whole.
Error copyFileAtomic(const std::string& from, const std::string& to, unsigned mode = 0644);
// Takes the next piece of a file being written; fails with the error that
// ends the write.
using ByteSink = std::function<Error(std::string_view bytes)>;
// The same for bytes that `fill` produces piece by piece and hands to the
// sink it is given, so that a large file never sits in memory whole. An
// error of `fill` ends the write as a failed step does.
Error writeFileAtomicWith(const std::string& path, unsigned mode, const std::function<Error(const ByteSink&)>& fill);
// Flushes what was written to the file or folder `path`, and the entry of
// it in the folder that holds it, to the disk, so that both survive a power
// cut: a file written through other means is made as durable as
// writeFileAtomic makes its own. On Windows, where the file system keeps its
// folder entries itself, a folder needs nothing.
Error syncToDisk(const std::string& path);
// True when the length of `name` (UTF-8, one element, no separator) lets a
// file of that name be created in the folder `dir`: on POSIX the bytes per
// name that the folder's file system takes (255 on ext4, the usual limit);
// on Windows 255 UTF-16 units per name and, unless this process may use long
// paths, 259 for the whole path. Says nothing of the characters in it.
bool nameFits(const std::string& dir, std::string_view name);
// Creates the folder `path` with its missing parents and makes it, also when
// it already existed, the user's alone: 0700 on POSIX; on Windows it keeps
// the per-user access list it inherits under the user's profile. Everything
// the program keeps in its data folder goes through here. False when the
// folder does not exist afterwards.
bool makePrivateDir(const std::string& path);
// True when `dir` exists or can be created (with its parents) and a new file
// can be created in it; the test file is removed again.
bool writableDir(const std::string& dir);

// An exclusive lock on a file, held until the object is destroyed. The
// system drops it when the process ends in any way, a kill included, and no
// child process inherits it.
class FileLock {
 public:
  virtual ~FileLock() = default;
};
// Takes the exclusive lock on `path` (created 0600 if missing) without
// waiting: POSIX flock, Windows LockFileEx. Gives the lock, or nullptr when
// another holder has it (another process, or another lock of this one);
// fails when the file cannot be opened or the system cannot lock it there.
Result<std::unique_ptr<FileLock>> tryLockFile(const std::string& path);

// Opens `path` (UTF-8) with the C library's `mode` ("w", "rb", ...); the
// name is widened on Windows, where the narrow form would be read in the ANSI
// code page. Gives nullptr when it cannot be opened.
std::FILE* openFile(const std::string& path, const char* mode);

// ---- Time -------------------------------------------------------------------

// The local calendar time of `t` (the system's time zone).
std::tm localTime(std::time_t t);

// ---- Randomness ------------------------------------------------------------

// Fills `out` with `n` bytes from the system's cryptographic random source.
void randomBytes(unsigned char* out, std::size_t n);

// 2n lower-case hexadecimal digits from n bytes of randomBytes: tokens, and
// names that no other call uses at the same time once they are created
// exclusively.
inline std::string randomHex(std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string bytes(n, '\0');
  randomBytes(reinterpret_cast<unsigned char*>(bytes.data()), n);
  std::string out;
  out.reserve(2 * n);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  }
  return out;
}

// The temporary name a file is written under beside `path` before it is
// renamed over it: in the same folder, a dot, 12 random hexadecimal digits
// and ".tmp", short enough to fit wherever its target fits.
std::string tempNameBeside(const std::string& path);

// ---- Child processes -------------------------------------------------------

struct RunOptions {
  // Entries "NAME=value" appended after the whole inherited environment, so
  // that they win over an inherited value of the same name.
  std::vector<std::string> extraEnv;
  // When true, standard error is captured apart in RunResult::err; otherwise
  // standard output and standard error share one pipe, in the order written.
  bool separateStderr = false;
  // When true, the child runs below normal priority (nice 10 on POSIX,
  // BELOW_NORMAL_PRIORITY_CLASS on Windows), so that long tool runs leave
  // the desktop and this program responsive.
  bool background = false;
  // What is kept of each captured stream: its first `keepHead` bytes and its
  // last `keepTail` bytes. The bytes between are read and dropped, so a
  // program that prints without end costs no memory.
  std::size_t keepHead = std::size_t{1} << 20;
  std::size_t keepTail = std::size_t{64} << 10;
  // The child's address space in bytes (RLIMIT_AS on POSIX, the job's
  // process memory limit on Windows); 0 for none. Allocations past it fail
  // in the child, which then ends with an error of its own.
  uint64_t memoryLimit = 0;
  // The child is killed, with everything it started, once it has run this
  // long; 0 for no limit.
  std::chrono::milliseconds timeLimit{0};
  // The child is killed, with everything it started, once it has used no
  // processor time for this long; 0 for no limit. Counted: on Windows every
  // process it started (not under Wine, which keeps no such account: there
  // it never applies); on POSIX the child itself and the children it has
  // waited for (Linux; elsewhere nothing is counted and it never applies).
  std::chrono::milliseconds stallLimit{0};
};

struct RunResult {
  std::string out;          // captured standard output (and error, unless separated)
  std::string err;          // standard error when RunOptions::separateStderr
  int exitCode = -1;        // exit status when the child exited normally, else -1
  int signal = 0;           // signal that ended the child, or 0
  bool started = false;     // false when the program could not be started
  std::string startError;   // why it could not be started
  bool cancelled = false;   // `stop` fired before or while it ran
  uint64_t outDropped = 0;  // bytes dropped between the head and the tail of `out`
  uint64_t errDropped = 0;  // the same for `err`
  bool timedOut = false;    // killed at RunOptions::timeLimit
  bool stalled = false;     // killed at RunOptions::stallLimit
};

// Runs args[0] with args[1..] as its arguments (never through a shell), with
// empty standard input, hidden (no console window on Windows), and waits for
// it. When `stop` fires the child and everything it started are killed at
// once and the call returns promptly; when it has already fired the child is
// never started. Thread-safe.
RunResult runProcess(const std::vector<std::string>& args, const RunOptions& options, std::stop_token stop);

// A child started without waiting for it; destroying the handle neither
// waits for nor kills the child.
class Child {
 public:
  virtual ~Child() = default;
  // Blocks until the child has exited; gives its exit status (-1 on signal).
  virtual int wait() = 0;
};

// Starts args[0] with its arguments, detached from our standard streams
// (standard input, output and error on the null device). Gives a handle that
// can wait for the child, or the start error.
Result<std::unique_ptr<Child>> startChild(const std::vector<std::string>& args);

// Calls `onEnd` on a thread of its own when the user or the system asks the
// program to end: SIGTERM, SIGINT or SIGHUP on POSIX (a logout, Ctrl-C, a
// shutdown). On Windows: the console's Ctrl-C, close, log-off and shutdown
// events, and, with or without a console, the session's end (log-off or
// shutdown) and a request to close the program, both heard by a hidden
// window of ours that exists once this returns; a session's end that is
// called off ends nothing. `onEnd` runs at most once and is expected to end
// the process: the system may end it anyway once `onEnd` returns. Call
// once, at start.
void onEndRequest(std::function<void()> onEnd);

// Gives standard output and error a place its caller sees. A Windows
// program linked for the desktop gets no console of its own: it keeps the
// pipes and files it inherits, and a stream that has none is sent to the
// console of the command prompt that started it, when there is one. Nothing
// to do on POSIX. Call first, before anything is written.
void attachStandardStreams();

// Ends this process at once with `code`, after flushing the standard
// streams. No destructor runs and no pending save is written.
[[noreturn]] void endProcess(int code);

// ---- Desktop ---------------------------------------------------------------

// Opens a web address in the user's default browser.
Error openBrowser(const std::string& url);
// Opens a file with the desktop's default program for it. Besides a failure
// to start, E_OPEN when the opener said at once that it could not (POSIX;
// the Windows shell's programs tell nothing by their exit status).
Error openPath(const std::string& path);
// Shows `file` selected in the file manager; with an empty `file`, opens
// `folder` in the file manager.
Error revealPath(const std::string& file, const std::string& folder);
// Adds (on) or removes (off) the per-user start-with-the-system entry called
// `name` that starts this program with the argument "--demarrage".
Error setAutostart(const std::string& name, bool on);
// True when the start-with-the-system entry `name` exists.
bool getAutostart(const std::string& name);

// Full paths where a browser with an application mode may be, in the order
// they are tried; existence is for the caller to test. On Windows: Edge,
// then Chrome, under "ProgramFiles(x86)", "ProgramFiles" and "LOCALAPPDATA"
// (those set and not empty), in this order; elsewhere the Edge, Chrome and
// Chromium programs found on the search path.
std::vector<std::string> appBrowserCandidates();
// Arguments such a browser needs on this system after the common ones:
// "--no-sandbox" when running as root on POSIX, nothing otherwise.
std::vector<std::string> appBrowserExtraArgs();

}  // namespace zimbrel::platform

namespace zimbrel::platform {

// ---- Sockets ---------------------------------------------------------------

// A TCP socket listening on 127.0.0.1:`port` (0: the system picks one),
// with the longest queue of waiting connections the system allows, its
// accepted connections sending small writes at once (TCP_NODELAY). Its
// address may be reused after a close (SO_REUSEADDR), but a second listener
// on a port in use is refused (no SO_REUSEPORT; SO_EXCLUSIVEADDRUSE on
// Windows). Gives the native socket handle, or "bind: <why>" / "listen: <why>".
Result<long long> listenLoopback(int port);
// The local port of a bound socket, or 0.
int boundPort(long long sock);
// The address of a connected socket's peer as text ("127.0.0.1"), or "".
std::string peerAddress(long long sock);
// Waits until `sock` can be read (or, with `forWrite`, written) or `timeout`
// passes: 1 when ready (or closed by the peer), 0 on time-out, -1 on error.
int waitSocket(long long sock, bool forWrite, std::chrono::milliseconds timeout);
// One receive into `buf`: the byte count, 0 when the peer closed, -1 on error.
long long receiveSome(long long sock, char* buf, std::size_t size);
// One send from `buf` that never raises SIGPIPE: the byte count, or -1.
long long sendSome(long long sock, const char* buf, std::size_t size);
// Shuts a connected socket down both ways and closes it.
void closeSocket(long long sock);
// Raises this process's limit of open files to the highest it may set (the
// hard limit on POSIX; the C runtime's stream limit on Windows) and gives the
// limit then in force that files and sockets share, or 0 when they share
// none (Windows, where sockets have no such limit) or it is unlimited.
uint64_t raiseOpenFileLimit();
// Returns memory that the allocator holds but no longer uses to the system.
void releaseFreeMemory();
// Makes the allocator share its pools between threads. A server with a
// thread per connection otherwise gets a pool per thread, each keeping the
// freed buffers of its own answers, and grows with the number of clients.
// Call once at start, before other threads exist.
void shareAllocatorPools();
// Text of the last system error of this thread (errno / GetLastError).
std::string lastSystemError();

}  // namespace zimbrel::platform
