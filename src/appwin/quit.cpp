// The close callback: asks the program's own quit endpoint to end it.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "appwin/appwin.h"

namespace zimbrel::appwin {
namespace {

struct HostPort {
  std::string host;
  int port = 0;
};

// "http://host:port/..." split; nothing when it is not of that form.
bool splitBase(const std::string& base, HostPort& out) {
  const std::string scheme = "http://";
  if (base.compare(0, scheme.size(), scheme) != 0) return false;
  std::string rest = base.substr(scheme.size());
  rest = rest.substr(0, rest.find('/'));
  std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string port = rest.substr(colon + 1);
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  out.host = rest.substr(0, colon);
  out.port = std::stoi(port);
  return out.port > 0 && out.port <= 65535;
}

// The path part of `base` without its final "/", then "/api/quit".
std::string quitPath(const std::string& base) {
  std::size_t slash = base.find('/', std::string("http://").size());
  std::string path = slash == std::string::npos ? "" : base.substr(slash);
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path + "/api/quit";
}

void postQuit(const std::string& base, const std::string& token) {
  HostPort hp;
  if (!splitBase(base, hp)) return;
  httplib::Client cli(hp.host, hp.port);
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(kQuitTimeout).count();
  cli.set_connection_timeout(secs);
  cli.set_read_timeout(secs);
  cli.set_write_timeout(secs);
  cli.set_keep_alive(false);

  // The client's time-outs count per operation; the watchdog bounds the
  // whole request.
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, kQuitTimeout, [&] { return finished; })) cli.stop();
  });
  (void)cli.Post(quitPath(base).c_str(), {{"X-Token", token}}, "{}", "application/json");
  {
    std::lock_guard<std::mutex> lock(m);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
}

}  // namespace

CloseCallback quitIfIdle(std::function<bool()> idleTest, std::string base, std::string token) {
  return [idleTest = std::move(idleTest), base = std::move(base), token = std::move(token)] {
    if (!idleTest()) return;
    postQuit(base, token);
  };
}

}  // namespace zimbrel::appwin
