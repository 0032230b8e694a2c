#include "app/startup.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "base/text.h"
#include "platform/platform.h"

namespace zimbrel {
namespace {

struct HttpUrl {
  std::string host;
  int port = 80;
  std::string path;
};

std::optional<HttpUrl> parseHttpUrl(const std::string& url) {
  const std::string scheme = "http://";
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
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    u.port = std::stoi(p);
  }
  if (u.host.empty() || u.port <= 0 || u.port > 65535) return std::nullopt;
  return u;
}

}  // namespace

std::string resolveDataDir() {
  std::string base = platform::getEnv("ZEROVO_DATA");
  if (base.empty()) base = platform::userCacheDir();
  if (base.empty()) base = platform::tempDir();
  return (std::filesystem::path(base) / "ZimbrelOCR").string();
}

void makeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

void freshWorkDir(const std::string& path) {
  makeDirs(path);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code gone;
    std::filesystem::remove_all(it->path(), gone);
  }
}

std::optional<int> httpRequest(const std::string& method, const std::string& url, const std::string& token,
                               const std::string& body, std::chrono::milliseconds timeout) {
  auto u = parseHttpUrl(url);
  if (!u) return std::nullopt;
  httplib::Client cli(u->host, u->port);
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
    if (!cv.wait_for(lock, timeout, [&] { return finished; })) cli.stop();
  });
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("X-Token", token);
  auto res = method == "POST" ? cli.Post(u->path.c_str(), headers, body, "application/json")
                              : cli.Get(u->path.c_str(), headers);
  {
    std::lock_guard<std::mutex> lock(m);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  if (!res) return std::nullopt;
  return res->status;
}

bool pingOk(const std::string& url, std::chrono::milliseconds timeout) {
  return httpRequest("GET", url, "", "", timeout) == 200;
}

std::optional<std::string> runningInstance(const std::string& dataDir, std::chrono::milliseconds timeout) {
  Result<std::string> recorded = platform::readFile(dataDir + "/instance.txt");
  if (!recorded.ok()) return std::nullopt;
  std::string address(trimAscii(recorded.value()));
  std::string ping = address.substr(0, address.find('?')) + "ping";
  if (!pingOk(ping, timeout)) return std::nullopt;
  return address;
}

std::string instanceAddress(int port, const std::string& token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?t=" + token;
}

void writeInstanceFile(const std::string& dataDir, const std::string& address) {
  (void)platform::writeFileAtomic(dataDir + "/instance.txt", address, 0600);
}

void removeInstanceFile(const std::string& dataDir) {
  std::error_code ec;
  std::filesystem::remove(dataDir + "/instance.txt", ec);
}

}  // namespace zimbrel
