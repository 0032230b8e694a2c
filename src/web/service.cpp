#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "platform/platform.h"
#include "web/connections.h"
#include "web/http.h"
#include "web/task_pool.h"
#include "web/upload.h"
#include "web/web.h"
#include "web/window_codes.h"

extern const unsigned char kPageHtml[];
extern const std::size_t kPageHtml_size;
extern const unsigned char kIconSvg[];
extern const std::size_t kIconSvg_size;

namespace zimbrel::web {
namespace {

constexpr int64_t kReleaseEveryMs = 2000;
// Descriptors kept for the program's own work (stored uploads, tool pipes,
// state files) whatever the clients do; every connection may need a second
// one for the document it uploads.
constexpr uint64_t kReservedFiles = 256;
constexpr uint64_t kFilesPerConnection = 2;
// Threads beyond the connection cap, for the connections being turned away.
constexpr std::size_t kSpareThreads = 64;
// The one path under "/api/" that takes no token: the page trades the
// one-time code of its address there for the token.
constexpr const char* kTokenPath = "/api/token";
constexpr const char* kCsp =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self' 'unsafe-inline'; connect-src 'self'";

std::string_view embedded(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

void handlePage(const httplib::Request& req, httplib::Response& res) {
  if (req.path != "/") {
    refuse(res, 404, "404 page not found");
    return;
  }
  res.set_header("Content-Security-Policy", kCsp);
  res.set_header("X-Frame-Options", "DENY");
  res.status = 200;
  auto page = embedded(kPageHtml, kPageHtml_size);
  res.set_content(page.data(), page.size(), "text/html; charset=utf-8");
}

void handleIcon(httplib::Response& res) {
  res.status = 200;
  auto icon = embedded(kIconSvg, kIconSvg_size);
  res.set_content(icon.data(), icon.size(), "image/svg+xml");
}

void handlePing(httplib::Response& res) {
  res.status = 200;
  res.set_content("ok", "");
  res.headers.erase("Content-Type");
}

// A request whose body we leave unread must not keep its connection: the
// rest of the body would be taken for the next request.
void closeAfter(httplib::Response& res) { res.set_header("Connection", "close"); }

bool mayCarryBody(const httplib::Request& req) {
  return req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// The caps on connections, within what the open-file limit (raised to its
// highest first) leaves after the program's own needs.
ConnectionLimits connectionLimits() {
  ConnectionLimits limits;
  uint64_t files = platform::raiseOpenFileLimit();
  if (files != 0) {
    uint64_t room = files > kReservedFiles ? (files - kReservedFiles) / kFilesPerConnection : 1;
    limits.total = static_cast<std::size_t>(std::min<uint64_t>(limits.total, std::max<uint64_t>(room, 1)));
  }
  limits.perClient = std::min(limits.perClient, limits.total);
  return limits;
}

bool parsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(text);
  return port <= 65535;
}

}  // namespace

struct HttpService::Impl {
  explicit Impl(App& a, const ConnectionLimits& limits) : app(a), server(limits) {}

  App& app;
  BoundedServer server;
  long long listener = -1;
  int port = 0;
  std::map<std::string, Endpoint, std::less<>> endpoints;  // "/api/<name>" -> function
  StateCache stateCache;                                   // used only under app.mu, which its one method requires
  WindowCodes codes;                                       // likewise

  void addEndpoint(const std::string& name, Endpoint fn) { endpoints.emplace("/api/" + name, std::move(fn)); }

  // Every request but a POST to a JSON endpoint or the upload is answered
  // here, before the body is read.
  httplib::Server::HandlerResponse preRoute(const httplib::Request& req, httplib::Response& res) {
    // The server would compress answers for clients that accept it; at the
    // highest Brotli level a state document of thousands of jobs takes
    // seconds. On the loopback compression only costs time, so we never
    // offer it. (The request object is ours to change: the server passes
    // its own non-const request here as const.)
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    const std::string& path = req.path;
    if (path == "/ping") return handlePing(res), httplib::Server::HandlerResponse::Handled;
    if (path == "/icon.svg") return handleIcon(res), httplib::Server::HandlerResponse::Handled;
    auto it = endpoints.find(path);
    if (it != endpoints.end()) {
      if (req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
      if (mayCarryBody(req)) closeAfter(res);
      if (guard(req, res, port, app.token)) {
        writeTaggedAnswer(req, res, it->second(nlohmann::json::object()), [this] { releaseMemorySometimes(); });
      }
      return httplib::Server::HandlerResponse::Handled;
    }
    if (path == kTokenPath && req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
    if (path == kTokenPath) {
      if (mayCarryBody(req)) closeAfter(res);
      if (hostAllowed(req, res, port)) refuse(res, 403, "code refusé");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (path == "/api/upload" && req.method == "POST") {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (mayCarryBody(req)) closeAfter(res);
    if (path == "/api/upload") {
      if (guard(req, res, port, app.token)) res.status = 200;
      return httplib::Server::HandlerResponse::Handled;
    }
    handlePage(req, res);
    return httplib::Server::HandlerResponse::Handled;
  }

  void jsonPost(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read,
                const Endpoint& fn) {
    if (!guard(req, res, port, app.token)) {
      closeAfter(res);
      return;
    }
    writeAnswer(res, fn(requestObject(readBody(res, read))), [this] { releaseMemorySometimes(); });
  }

  // The body of a JSON request, at most kJsonBodyLimit bytes of it; a longer
  // one is cut and its connection closed after the answer.
  static std::string readBody(httplib::Response& res, const httplib::ContentReader& read) {
    std::string body;
    bool truncated = false;
    read([&](const char* data, std::size_t len) {
      std::size_t room = kJsonBodyLimit - body.size();
      body.append(data, len < room ? len : room);
      if (len > room) truncated = true;
      return !truncated;
    });
    if (truncated) closeAfter(res);
    return body;
  }

  // POST {"code": C} to kTokenPath: {"token": T} for a code of a window
  // address that is good, else 403 "code refusé", the same for every code
  // that is not.
  void exchangeCode(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    if (!hostAllowed(req, res, port)) {
      closeAfter(res);
      return;
    }
    std::string code = stringField(requestObject(readBody(res, read)), "code");
    bool good;
    {
      MutexLock lock(app.mu);
      good = codes.redeemLocked(app, code);
    }
    if (!good) {
      refuse(res, 403, "code refusé");
      return;
    }
    writeAnswer(res, jsonObject("token", app.token));
  }

  // {"code": C}: a new one-time code for a window address.
  Answer issueCode() {
    std::string code;
    {
      MutexLock lock(app.mu);
      code = codes.issueLocked(app);
    }
    return jsonObject("code", code);
  }

  // Pages polling a long job list keep megabytes of answers in the
  // allocator; they are given back to the system, but at most every few
  // seconds, since doing it after every answer doubles a poll's time.
  std::atomic<int64_t> lastRelease{0};
  void releaseMemorySometimes() {
    int64_t now = nowMillis();
    int64_t last = lastRelease.load();
    if (now - last < kReleaseEveryMs || !lastRelease.compare_exchange_strong(last, now)) return;
    platform::releaseFreeMemory();
  }

  // Closes the listening socket at once, so that the port is free for the
  // process that takes over; connections already open are still served
  // until the process ends.
  void releaseListener() {
    released = true;
    server.stop();
  }
  std::atomic<bool> released{false};
};

HttpService::HttpService(App& app) {
  const ConnectionLimits limits = connectionLimits();
  impl_ = std::make_unique<Impl>(app, limits);
  const std::size_t threads = limits.total + kSpareThreads;
  impl_->server.new_task_queue = [threads] { return new TaskPool(threads); };
}

HttpService::~HttpService() = default;

Result<int> HttpService::listen(const std::string& portText) {
  std::string prefix = "listen tcp 127.0.0.1:" + portText + ": ";
  int port = 0;
  if (!parsePort(portText, port)) return Error::fail(ErrorCode::kOther, prefix + "unknown port");
  auto listener = platform::listenLoopback(port);
  if (!listener.ok()) return Error::fail(listener.error().code(), prefix + listener.error().detail());
  impl_->listener = listener.value();
  impl_->port = platform::boundPort(impl_->listener);
  return impl_->port;
}

void HttpService::routes(int port) {
  Impl& im = *impl_;
  im.port = port;
  im.addEndpoint("state", [&im](const nlohmann::json&) { return handleState(im.app, im.stateCache); });
  im.addEndpoint("cancel", [&app = im.app](const nlohmann::json& r) { return handleCancel(app, r); });
  im.addEndpoint("retry", [&app = im.app](const nlohmann::json& r) { return handleRetry(app, r); });
  im.addEndpoint("remove", [&app = im.app](const nlohmann::json& r) { return handleRemove(app, r); });
  im.addEndpoint("clear", [&app = im.app](const nlohmann::json&) { return handleClear(app); });
  im.addEndpoint("text", [&app = im.app](const nlohmann::json& r) { return handleText(app, r); });
  im.addEndpoint("review", [&app = im.app](const nlohmann::json& r) { return handleReview(app, r); });
  im.addEndpoint("review/page", [&app = im.app](const nlohmann::json& r) { return handleReviewPage(app, r); });
  im.addEndpoint("review/save", [&app = im.app](const nlohmann::json& r) { return handleReviewSave(app, r); });
  im.addEndpoint("open", [&app = im.app](const nlohmann::json& r) { return handleOpen(app, r); });
  im.addEndpoint("settings", [&app = im.app](const nlohmann::json& r) { return handleSettings(app, r); });
  im.addEndpoint("install", [&app = im.app](const nlohmann::json&) { return handleInstall(app); });
  im.addEndpoint("autostart", [&app = im.app](const nlohmann::json& r) { return handleAutostart(app, r); });
  im.addEndpoint("refused", [&app = im.app](const nlohmann::json& r) { return handleRefused(app, r); });
  im.addEndpoint("restart",
                 [&im](const nlohmann::json&) { return handleRestart(im.app, [&im] { im.releaseListener(); }); });
  im.addEndpoint("quit", [&app = im.app](const nlohmann::json&) { return handleQuit(app); });
  im.addEndpoint("code", [&im](const nlohmann::json&) { return im.issueCode(); });
  for (const auto& [path, fn] : im.endpoints) {
    const Endpoint* f = &fn;
    im.server.Post(path, [&im, f](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& read) { im.jsonPost(req, res, read, *f); });
  }
  im.server.Post(kTokenPath, [&im](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& read) { im.exchangeCode(req, res, read); });
  im.server.Post("/api/upload",
                 [&im](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                   handleUpload(im.app, im.port, req, res, read);
                 });
  im.server.set_pre_routing_handler(
      [&im](const httplib::Request& req, httplib::Response& res) { return im.preRoute(req, res); });
}

Error HttpService::serve() {
  bool served = impl_->server.serveOn(impl_->listener);
  // A released listener is no failure: the process that released it ends
  // itself in a moment, with its own status.
  while (impl_->released) std::this_thread::sleep_for(std::chrono::seconds(1));
  if (!served) return Error::fail(ErrorCode::kOther, "serve: " + platform::lastSystemError());
  return Error::fail(ErrorCode::kOther, "serve: the server stopped");
}

}  // namespace zimbrel::web
