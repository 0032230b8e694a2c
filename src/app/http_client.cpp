// A small HTTP client for talking to a running instance.
#include "app/http_client.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace zimbrel {
std::optional<HttpUrl> parseHttpUrl(const std::string& url) {
  const std::string scheme = "http://";
  // The comparison is case-sensitive, and an address shorter than the scheme simply compares
  // unequal.
  if (url.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
  std::string rest = url.substr(scheme.size());
  std::size_t slash = rest.find('/');
  std::string hostPort = rest.substr(0, slash);
  HttpUrl u;
  u.path = slash == std::string::npos ? "/" : rest.substr(slash);
  std::size_t colon = hostPort.rfind(':');
  u.host = hostPort.substr(0, colon);
  if (colon != std::string::npos) {
    std::string p = hostPort.substr(colon + 1);
    // At most five digits reach std::stoi, so it can neither throw nor overflow; 99999 gets
    // through here and is refused by the range test below.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    u.port = std::stoi(p);
  }
  if (u.host.empty() || u.port <= 0 || u.port > 65535) return std::nullopt;
  return u;
}

std::optional<int> httpRequest(const std::string& method, const std::string& url, const std::string& token,
                               const std::string& body, std::chrono::milliseconds timeout, std::string* answerBody) {
  auto u = parseHttpUrl(url);
  if (!u) return std::nullopt;
  httplib::Client cli(u->host, u->port);
  // The client takes seconds and microseconds apart: 1500 ms becomes 1 s and 500000 µs.
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  auto usecs = std::chrono::duration_cast<std::chrono::microseconds>(timeout - secs);
  cli.set_connection_timeout(secs.count(), usecs.count());
  cli.set_read_timeout(secs.count(), usecs.count());
  cli.set_write_timeout(secs.count(), usecs.count());
  cli.set_keep_alive(false);

  // The client's time-outs apply per operation; a trickling answer could
  // outlast them. A watchdog stops the client when the whole time is up.
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    // The predicate is tested before waiting, so a request that ends before this thread starts is
    // not missed.
    if (!cv.wait_for(lock, timeout, [&] { return finished; })) cli.stop();
  });
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("X-Token", token);
  // Any method other than "POST" is sent as a GET, without the body.
  auto res = method == "POST" ? cli.Post(u->path.c_str(), headers, body, "application/json")
                              : cli.Get(u->path.c_str(), headers);
  {
    std::lock_guard<std::mutex> lock(m);
    finished = true;
  }
  cv.notify_all();
  // The watchdog uses this function's locals by reference, so it must end before they go;
  // destroying a thread not yet joined would also end the program.
  watchdog.join();
  if (!res) return std::nullopt;
  if (answerBody) *answerBody = res->body;
  return res->status;
}

bool pingOk(const std::string& url, std::chrono::milliseconds timeout) {
  // An empty result compares unequal to 200, so a failed request gives false.
  return httpRequest("GET", url, "", "", timeout) == 200;
}

}  // namespace zimbrel
