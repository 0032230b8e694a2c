// The real program under load: many pages polling "/api/state" while
// documents stream in and jobs run (with a stand-in engine of a few tens of
// milliseconds a page). Prints the poll latency, the errors and the memory.
//   bench_load_bench [seconds=120] [pollers=100] [uploaders=20] [uploadKiB=1024]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "common/proc_status.h"
#include "fake_engine.h"
#include "harness.h"
#include "seed.h"

using namespace zimbrel::e2e;
using namespace std::chrono;

namespace {

// Puts a running program under mixed load over loopback HTTP and prints what the pollers and
// uploaders saw, with the program's memory at several moments. main starts the program with a fake
// engine, then gives each poller and uploader a thread with its own Conn. The threads run until
// the shared stop flag is set and put their results into one Figures under its mutex. main joins
// them before it reads those figures, then has the finished jobs cleared to see how much memory
// remains.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Rounds to the nearest rank without interpolating: for five values, p 0.5 gives 0.5 * 4 + 0.5 =
  // 2.5, cut to index 2, the middle one.
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// One keep-alive connection that sends whole requests and reads answers
// with a Content-Length.
class Conn {
 public:
  explicit Conn(int port) : port_(port) {}
  ~Conn() { drop(); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Connects on first use and again after a drop, so a caller just sends its next request. Returns
  // false once the connection fails, with the socket already closed.
  bool send(const char* data, std::size_t size) {
    if (fd_ < 0 && !open()) return false;
    for (std::size_t off = 0; off < size;) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
      // closed by the peer into an error return instead of a SIGPIPE that would end the benchmark.
      ssize_t n = ::send(fd_, data + off, size - off, MSG_NOSIGNAL);
      if (n <= 0) return drop();
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  // The status of the next answer (0 on failure); its body in `body`.
  int answer(std::string& body) {
    std::string head;
    char buf[1 << 16];
    std::size_t end;
    // Starts with the bytes read past the previous answer, which may already hold the beginning of
    // this one.
    head.swap(rest_);
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return drop();
      head.append(buf, static_cast<std::size_t>(n));
    }
    // The status digits follow the nine characters of "HTTP/1.1 ".
    int status = std::atoi(head.c_str() + 9);
    auto cl = head.find("Content-Length: ");
    // A match beyond the blank line would be body text, not a header, so it counts as a missing
    // length.
    if (cl == std::string::npos || cl > end) return drop();
    std::size_t length = std::stoul(head.substr(cl + 16));
    body = head.substr(end + 4);
    while (body.size() < length) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return drop();
      body.append(buf, static_cast<std::size_t>(n));
    }
    // Whatever follows the announced length belongs to the next answer. It must be saved before
    // the resize cuts it off.
    rest_ = body.substr(length);
    body.resize(length);
    if (head.find("Connection: close") != std::string::npos) drop();
    return status;
  }

 private:
  bool open() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A recv that gets nothing for 30 seconds fails, so a silent server counts as an error and
    // cannot hold up the final join for ever.
    timeval tv{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    return drop();
  }
  // Always returns false, so callers can close and report failure in one statement; in answer()
  // that false becomes status 0. The saved bytes go too, or they would be taken for the start of
  // an answer on the next connection.
  bool drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    rest_.clear();
    return false;
  }

  int port_;
  int fd_ = -1;
  std::string rest_;
};

// Totals shared by the worker threads, which change them only while holding mu. main reads them
// without the lock after joining the threads.
struct Figures {
  std::mutex mu;
  std::vector<double> pollMs;
  long pollErrors = 0;
  long uploads = 0;
  long uploadErrors = 0;
};

void poller(const Program& p, const std::atomic<bool>& stop, Figures& f) {
  Conn c(p.port());
  const std::string req = "POST /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p.port()) +
                          "\r\nX-Token: " + p.token() +
                          "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  // Times and errors stay local until the end, so pollers do not wait for each other's lock
  // between polls.
  std::vector<double> ms;
  long errors = 0;
  std::string body;
  auto next = steady_clock::now();
  while (!stop) {
    auto t0 = steady_clock::now();
    int status = c.send(req.data(), req.size()) ? c.answer(body) : 0;
    ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
    if (status != 200 || body.find("\"version\"") == std::string::npos) ++errors;
    // The schedule advances by fixed steps from the start, not from the last answer. After an
    // answer that took 250 ms the next two deadlines have passed, so those polls go out at once to
    // catch up.
    next += milliseconds(100);
    std::this_thread::sleep_until(next);
  }
  std::lock_guard<std::mutex> lock(f.mu);
  f.pollMs.insert(f.pollMs.end(), ms.begin(), ms.end());
  f.pollErrors += errors;
}

// Uploads one document after the other, each streamed in 64 KiB pieces
// over about a second.
void uploader(const Program& p, std::size_t bytes, const std::atomic<bool>& stop, Figures& f, int n) {
  const std::string boundary = "----loadBoundary" + std::to_string(n);
  const std::string opts = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"opts\"\r\n\r\n"
                           "{\"langs\":\"fra\",\"dpi\":300,\"outputs\":[\"pdf\",\"txt\"]}\r\n";
  const std::string fileHead = "--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"page.png\"\r\n"
                               "Content-Type: image/png\r\n\r\n\x89PNG\r\n\x1a\n";
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  // The eight bytes of the PNG signature are already in fileHead, so signature and filler together
  // make exactly `bytes`. A size below 8 would wrap around, since the type is unsigned.
  const std::size_t filler = bytes - 8;
  const std::size_t length = opts.size() + fileHead.size() + filler + tail.size();
  const std::string head = "POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p.port()) +
                           "\r\nX-Token: " + p.token() + "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + opts + fileHead;
  const std::string piece(64 << 10, 'z');
  // For 1 MiB this is 1000 * 65536 / 1048576 = 62 ms after each of 16 pieces, about one second in
  // all. The max keeps the pause at one second or less for small documents.
  const auto pause = milliseconds(1000 * piece.size() / std::max<std::size_t>(bytes, piece.size()));
  Conn c(p.port());
  std::string body;
  while (!stop) {
    bool ok = c.send(head.data(), head.size());
    // stop is not looked at here: an upload under way is finished and counted before the thread
    // ends.
    for (std::size_t sent = 0; ok && sent < filler; sent += piece.size()) {
      ok = c.send(piece.data(), std::min(piece.size(), filler - sent));
      std::this_thread::sleep_for(pause);
    }
    ok = ok && c.send(tail.data(), tail.size());
    int status = ok ? c.answer(body) : 0;
    // Taken only after the answer has arrived, so no uploader holds the lock while it streams.
    std::lock_guard<std::mutex> lock(f.mu);
    ++f.uploads;
    if (status != 200 || body != "{\"added\":1}\n") ++f.uploadErrors;
  }
}

std::size_t jobCount(const Program& p) {
  auto s = p.state();
  return s.is_object() ? s["jobs"].size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
  int pollers = argc > 2 ? std::atoi(argv[2]) : 100;
  int uploaders = argc > 3 ? std::atoi(argv[3]) : 20;
  std::size_t uploadBytes = static_cast<std::size_t>(argc > 4 ? std::atoi(argv[4]) : 1024) << 10;

  ScratchDir base;
  FakeEngine engine("sleep 0.02\n" + FakeEngine::writeOutputs());
  Program p(base.path(), engine.env(base.path() + "/home"));
  seedSettings(p.dataDir(), {{"dir", base.path() + "/results"}});
  if (!p.start()) {
    std::fprintf(stderr, "the program did not start\n");
    return 1;
  }
  std::this_thread::sleep_for(milliseconds(500));
  long idleRss = zimbrel::testing::procStatusKiB(p.pid(), "VmRSS");

  Figures f;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < pollers; ++i) threads.emplace_back([&] { poller(p, stop, f); });
  // i is captured by value because the loop changes it while the thread starts; it gives each
  // uploader its own boundary.
  for (int i = 0; i < uploaders; ++i) threads.emplace_back([&, i] { uploader(p, uploadBytes, stop, f, i); });

  std::printf("%6s %8s %10s\n", "s", "jobs", "RSS KiB");
  auto t0 = steady_clock::now();
  for (int s = 10; s <= seconds; s += 10) {
    // Waits for a moment counted from t0, so the time spent querying the program does not push
    // later rows back.
    std::this_thread::sleep_until(t0 + std::chrono::seconds(s));
    std::printf("%6d %8zu %10ld\n", s, jobCount(p), zimbrel::testing::procStatusKiB(p.pid(), "VmRSS"));
    std::fflush(stdout);
  }
  stop = true;
  for (auto& t : threads) t.join();

  // Job count, state size and both memory figures are taken before the clearing below, so they
  // describe the program as the load left it.
  std::size_t jobs = jobCount(p);
  std::size_t stateBytes = p.post("state")->body.size();
  long endRss = zimbrel::testing::procStatusKiB(p.pid(), "VmRSS");
  long peakRss = zimbrel::testing::procStatusKiB(p.pid(), "VmHWM");
  // Waiting and running jobs stay in the list; the rest go.
  (void)eventually([&] { return p.state()["jobs"].back()["status"] == "termine"; }, std::chrono::seconds(60));
  (void)p.call("clear");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  long clearedRss = zimbrel::testing::procStatusKiB(p.pid(), "VmRSS");

  std::printf("\n%d pollers every 100 ms, %d uploaders of %zu KiB each, %d s\n", pollers, uploaders, uploadBytes >> 10,
              seconds);
  std::printf("polls: %zu, error answers: %ld\n", f.pollMs.size(), f.pollErrors);
  std::printf("poll latency: median %.2f ms, p99 %.2f ms, max %.2f ms\n", percentile(f.pollMs, 0.5),
              percentile(f.pollMs, 0.99), percentile(f.pollMs, 1.0));
  std::printf("uploads: %ld, error answers: %ld; jobs in the list at the end: %zu (state document %zu bytes)\n",
              f.uploads, f.uploadErrors, jobs, stateBytes);
  std::printf("memory: idle %ld KiB, at the end %ld KiB, peak %ld KiB, after clearing the finished jobs %ld KiB\n",
              idleRss, endRss, peakRss, clearedRss);
  return 0;
}
