// Start-up, state polling and idle memory of the real program.
//   bench_service_bench [starts=20] [jobs=10000] [clients=50] [seconds=10]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "harness.h"

using namespace zimbrel::e2e;
using namespace std::chrono;

namespace {

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

void benchStart(int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    TempDir base;
    int port = freePort();
    Program p(base.path(), {{"ZEROVO_PORT", std::to_string(port)}});
    auto t0 = steady_clock::now();
    std::thread starter([&] { (void)p.start(); });
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 20000);
    for (;;) {
      auto res = c.Get("/ping");
      if (res && res->status == 200) break;
      std::this_thread::sleep_for(microseconds(200));
    }
    ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
    starter.join();
  }
  std::printf("start to first /ping over %d starts: median %.1f ms, p90 %.1f ms, max %.1f ms\n", runs,
              percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 1.0));
}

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

long rssKiB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

void benchState(int jobs, int clients, int seconds) {
  TempDir base;
  writeFile(base.path() + "/ZimbrelOCR/liste.json", jobList(jobs));
  Program p(base.path());
  if (!p.start()) {
    std::printf("could not start the program\n");
    return;
  }
  std::atomic<bool> stop{false};
  std::vector<std::vector<double>> lat(static_cast<std::size_t>(clients));
  std::atomic<int> errors{0};
  std::size_t bytes = 0;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", p.port());
      cli.set_keep_alive(true);
      while (!stop) {
        auto t0 = steady_clock::now();
        auto res = cli.Post("/api/state", {{"X-Token", p.token()}}, "{}", "application/json");
        double ms = duration<double, std::milli>(steady_clock::now() - t0).count();
        if (!res || res->status != 200) {
          ++errors;
        } else {
          lat[static_cast<std::size_t>(c)].push_back(ms);
          if (c == 0) bytes = res->body.size();
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::printf("/api/state with %d jobs (%zu bytes), %d clients polling back to back for %d s: %zu answers, "
              "%d errors, median %.2f ms, p99 %.2f ms\n",
              jobs, bytes, clients, seconds, all.size(), errors.load(), percentile(all, 0.5),
              percentile(all, 0.99));
  std::printf("resident memory with %d jobs after the polling: %ld KiB\n", jobs, rssKiB(p.pid()));
}

void benchIdle() {
  TempDir base;
  Program p(base.path());
  if (!p.start()) return;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  (void)p.state();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("resident memory of the idle program (no jobs): %ld KiB (%.1f MiB)\n", rssKiB(p.pid()),
              static_cast<double>(rssKiB(p.pid())) / 1024.0);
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
