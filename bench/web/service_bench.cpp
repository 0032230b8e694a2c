// Start-up, state polling and idle memory of the real program.
//   bench_service_bench [starts=20] [jobs=10000] [clients=50] [seconds=10]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/proc_status.h"
#include "harness.h"

using namespace zimbrel::e2e;
using namespace std::chrono;

namespace {

// Measures a real program three ways: the time from launch to its first good ping, its resident
// memory when idle, and its state answers with a long job list. Each measurement uses its own
// scratch directory and its own program, so the list written for one does not weigh on another.
// For the polling, pollState runs one thread per client, each with a RawClient that keeps its
// connection open, and merges their times once all threads have ended.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // The 0.5 turns the cast's truncation into rounding: for 20 values, p 0.9 gives 17.1 + 0.5 =
  // 17.6, so index 17, the eighteenth smallest.
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

void benchStart(int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    ScratchDir base;
    // The port is settled before the launch, so pings can begin while start() is still running in
    // the other thread.
    int port = freePort();
    Program p(base.path(), {{"ZEROVO_PORT", std::to_string(port)}});
    auto t0 = steady_clock::now();
    std::thread starter([&] { (void)p.start(); });
    httplib::Client c("127.0.0.1", port);
    // The arguments are seconds and microseconds: 20 ms at most for a connection attempt, which
    // keeps one slow attempt from hiding the moment the server is ready.
    c.set_connection_timeout(0, 20000);
    for (;;) {
      auto res = c.Get("/ping");
      if (res && res->status == 200) break;
      std::this_thread::sleep_for(microseconds(200));
    }
    // Recorded before the join, so any time start() takes after the first good ping is left out.
    // The join must still come before p goes out of scope, as the thread uses it by reference.
    ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
    starter.join();
  }
  std::printf("start to first /ping over %d starts: median %.1f ms, p90 %.1f ms, max %.1f ms\n", runs,
              percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 1.0));
}

// Builds a JSON array of n finished jobs that differ only in id and file names. The id is the
// index as twelve hex digits, so job 255 gets 0000000000ff. The comma goes before each job but the
// first, and n = 0 gives an empty array.
std::string jobList(int n) {
  std::string s = "[";
  char buf[512];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf,
                  "%s{\"id\":\"%012x\",\"name\":\"facture-%d.pdf\",\"kind\":\"pdf\",\"status\":\"termine\","
                  "\"pages\":4,\"done\":4,\"kept\":0,\"langs\":\"fra+ara+eng\",\"dpi\":300,\"rotate\":false,"
                  "\"outputs\":[\"pdf\",\"docx\",\"txt\"],\"outPdf\":\"/home/u/Documents/Zimbrel PDF OCR/facture-%d "
                  "(OCR).pdf\",\"outDocx\":\"\",\"outTxt\":\"\",\"chars\":1834,\"error\":\"\",\"numReview\":false,"
                  "\"numChanges\":0,\"added\":1767000000000,\"secs\":12,\"src\":\"/x/source.pdf\"}",
                  i ? "," : "", i, i, i);
    s += buf;
  }
  return s + "]";
}

// A minimal keep-alive HTTP client: the library's own client reads large
// bodies slowly enough to hide the server's figures.
class RawClient {
 public:
  RawClient(int port, std::string token) : port_(port), token_(std::move(token)) {}
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // POSTs {} to /api/state; the body size, or -1 on failure. A keep-alive
  // connection that the server ended (after its request limit) is opened
  // again once.
  long long state() {
    long long n = stateOnce();
    return n >= 0 ? n : stateOnce();
  }

 private:
  long long stateOnce() {
    if (fd_ < 0 && !connect()) return -1;
    std::string req = "POST /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                      "\r\nX-Token: " + token_ + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    // The request is small enough to be expected in one send; a partial one is treated as a
    // failure, not continued.
    if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return fail();
    std::string head;
    char buf[1 << 16];
    std::size_t end;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return fail();
      head.append(buf, static_cast<std::size_t>(n));
    }
    if (head.compare(0, 12, "HTTP/1.1 200") != 0) return fail();
    auto cl = head.find("Content-Length: ");
    if (cl == std::string::npos) return fail();
    long long length = std::atoll(head.c_str() + cl + 16);
    // The last recv of the head may have brought part of the body. Those bytes, after the four of
    // the blank line, count towards the length.
    long long got = static_cast<long long>(head.size() - end - 4);
    // The body is counted and thrown away, so the time measured holds no cost for storing or
    // parsing it.
    while (got < length) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return fail();
      got += n;
    }
    return length;
  }

  bool connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Returns -1 so that callers can close and report in one statement. Resetting fd_ is what makes
  // the next stateOnce() connect again.
  long long fail() {
    ::close(fd_);
    fd_ = -1;
    return -1;
  }
  int port_;
  std::string token_;
  int fd_ = -1;
};

// `clients` pages polling every `intervalMs` (0: back to back).
void pollState(Program& p, int jobs, int clients, int intervalMs, int seconds) {
  std::atomic<bool> stop{false};
  // One list per client, made before the threads start. Each thread appends only to its own, so no
  // lock is needed.
  std::vector<std::vector<double>> lat(static_cast<std::size_t>(clients));
  std::atomic<int> errors{0};
  std::atomic<long long> bytes{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      RawClient cli(p.port(), p.token());
      // Spread the pages over the interval, as pages opened at different
      // moments would be.
      if (intervalMs > 0) std::this_thread::sleep_for(milliseconds(intervalMs * c / clients));
      while (!stop) {
        auto t0 = steady_clock::now();
        long long n = cli.state();
        // Covers the whole of state(), including a reconnection and second try when the first one
        // failed.
        double ms = duration<double, std::milli>(steady_clock::now() - t0).count();
        if (n < 0) {
          ++errors;
        } else {
          lat[static_cast<std::size_t>(c)].push_back(ms);
          // Clients overwrite each other here; the report shows the size of whichever good answer
          // was stored last.
          bytes = n;
        }
        // Counted from this poll's own start, so lateness is not made up: with 800 ms between
        // polls, a 900 ms answer is followed at once by one poll, and the next is due 800 ms after
        // that.
        if (intervalMs > 0) std::this_thread::sleep_until(t0 + milliseconds(intervalMs));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::printf(
      "/api/state, %d jobs (%lld bytes), %d clients %s for %d s: %zu answers, %d errors, "
      "median %.2f ms, p99 %.2f ms\n",
      jobs, bytes.load(), clients,
      intervalMs > 0 ? ("each polling every " + std::to_string(intervalMs) + " ms").c_str() : "back to back", seconds,
      all.size(), errors.load(), percentile(all, 0.5), percentile(all, 0.99));
}

void benchState(int jobs, int clients, int seconds) {
  ScratchDir base;
  // The list must be in place before start(), so that the program finds it when it comes up.
  writeBytes(base.path() + "/ZimbrelOCR/liste.json", jobList(jobs));
  Program p(base.path());
  if (!p.start()) {
    std::printf("could not start the program\n");
    return;
  }
  // One client back to back shows the bare cost of an answer, for 10 / 2 + 1 = 6 seconds by
  // default. The second call spreads 50 clients over 800 ms, 16 ms apart.
  pollState(p, jobs, 1, 0, seconds / 2 + 1);
  pollState(p, jobs, clients, 800, seconds);
  std::printf("resident memory with %d jobs after the polling: %ld KiB\n", jobs,
              zimbrel::testing::procStatusKiB(p.pid(), "VmRSS"));
}

// Waits three seconds after the start, asks for the state once, then lets the program rest for a
// second before its memory is read.
void benchIdle() {
  ScratchDir base;
  Program p(base.path());
  if (!p.start()) return;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  (void)p.state();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("resident memory of the idle program (no jobs): %ld KiB (%.1f MiB)\n",
              zimbrel::testing::procStatusKiB(p.pid(), "VmRSS"),
              static_cast<double>(zimbrel::testing::procStatusKiB(p.pid(), "VmRSS")) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  int starts = argc > 1 ? std::atoi(argv[1]) : 20;
  int jobs = argc > 2 ? std::atoi(argv[2]) : 10000;
  int clients = argc > 3 ? std::atoi(argv[3]) : 50;
  int seconds = argc > 4 ? std::atoi(argv[4]) : 10;
  benchStart(starts);
  benchIdle();
  benchState(jobs, clients, seconds);
}
