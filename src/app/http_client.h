// The HTTP client that start-up and the window use to reach an instance of
// the program: one request at a time, bounded in time as a whole.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace zimbrel {

struct HttpUrl {
  std::string host;
  int port = 80;
  std::string path;  // "/" when the address has none; the query stays in it
};

// The parts of "http://host[:port][/path]"; nothing for any other form, an
// empty host or a port outside 1 to 65535.
std::optional<HttpUrl> parseHttpUrl(const std::string& url);

// Sends one request to `url` ("http://host:port/path"), with the header
// X-Token when `token` is not empty, and gives the answer's status; nothing
// when the address is not of that form, the request fails, or the whole
// request (connection to end of answer) takes longer than `timeout`. The
// answer's body goes to `answerBody` when given.
std::optional<int> httpRequest(const std::string& method, const std::string& url, const std::string& token,
                               const std::string& body, std::chrono::milliseconds timeout,
                               std::string* answerBody = nullptr);

// True when a GET of `url` answers status 200 within `timeout`.
bool pingOk(const std::string& url, std::chrono::milliseconds timeout);

}  // namespace zimbrel
