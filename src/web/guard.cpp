/*
 * Checks a request's Host header, then its token; the check that fails writes the 403 itself, so
 * false means the response is already filled in.
 */
#include "web/http.h"

namespace zimbrel::web {

void refuse(httplib::Response& res, int status, std::string_view message) {
  res.headers.erase("Content-Length");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.status = status;
  std::string body(message);
  body.push_back('\n');
  res.set_content(body, "text/plain; charset=utf-8");
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // The length of the token is no secret (always 32); its letters are.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  // Only the shared length is indexed; "ab" against "abc" still fails, since diff starts at 1.
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

bool hostAllowed(const httplib::Request& req, httplib::Response& res, int port) {
  const std::string host = req.get_header_value("Host");
  const std::string p = std::to_string(port);
  // The port is required and case counts: for port 8080, "localhost" and "LOCALHOST:8080" are both
  // refused.
  if (host == "127.0.0.1:" + p || host == "localhost:" + p) return true;
  refuse(res, 403, "hôte refusé");
  return false;
}

bool guard(const httplib::Request& req, httplib::Response& res, int port, const std::string& token) {
  if (!hostAllowed(req, res, port)) return false;
  // A missing header reads as "", which differs in length from a non-empty token.
  if (!constantTimeEquals(req.get_header_value("X-Token"), token)) {
    refuse(res, 403, "jeton refusé");
    return false;
  }
  return true;
}

}  // namespace zimbrel::web
