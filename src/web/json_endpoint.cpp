/*
 * Turns an Answer into an HTTP response and lets a polling client skip a body it already holds. A
 * value goes out with status 200, an error as a JSON object with 400. The tagged path hashes the
 * value first and replies 304 without a body when the request lists that tag; otherwise it takes
 * the plain path and adds the tag.
 */
#include "web/http.h"

#include <cstdint>

namespace zimbrel::web {
namespace {
constexpr std::size_t kLargeAnswer = 1 << 20;
}  // namespace

void writeAnswer(httplib::Response& res, Answer answer, std::function<void()> afterLargeAnswer) {
  std::string body;
  if (answer.ok()) {
    res.status = 200;
    body = std::move(answer).value();
  } else {
    res.status = 400;
    body = errorBody(answer.error());
  }
  body.push_back('\n');
  res.set_header("Cache-Control", "no-store");
  // The state document of a long job list runs to megabytes: hand the
  // buffer over instead of copying it into the response.
  auto shared = std::make_shared<std::string>(std::move(body));
  // Measured now because the releaser below empties the string; exactly 1048576 bytes still counts
  // as small.
  bool large = shared->size() > kLargeAnswer;
  res.set_content_provider(
      shared->size(), "application/json",
      [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        sink.write(shared->data() + offset, length);
        return true;
      },
      [shared, large, after = std::move(afterLargeAnswer)](bool) {
        // httplib calls this when it is done with the response, whether or not sending succeeded.
        // The buffer is freed before the callback runs, so a callback that returns free memory to
        // the system can include it.
        if (!large) return;
        shared->clear();
        shared->shrink_to_fit();
        if (after) after();
      });
}

std::string entityTag(std::string_view body) {
  // FNV-1a: a poll of a long list hashes megabytes, and nothing here needs
  // more than telling two states of one program apart.
  uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : body) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag = "\"";
  for (int shift = 60; shift >= 0; shift -= 4) tag.push_back(kHex[(h >> shift) & 0xf]);
  // An empty body gives "cbf29ce484222325-0", quotes included: sixteen hex digits, then the
  // length.
  tag += "-" + std::to_string(body.size()) + "\"";
  return tag;
}

bool tagListed(std::string_view ifNoneMatch, std::string_view tag) {
  std::size_t pos = 0;
  while (pos <= ifNoneMatch.size()) {
    std::size_t end = ifNoneMatch.find(',', pos);
    if (end == std::string_view::npos) end = ifNoneMatch.size();
    std::string_view item = ifNoneMatch.substr(pos, end - pos);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    // Weak and strong tags compare equal: W/"ab-2" matches "ab-2".
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || (!item.empty() && item == tag)) return true;
    pos = end + 1;
  }
  return false;
}

void writeTaggedAnswer(const httplib::Request& req, httplib::Response& res, Answer answer,
                       std::function<void()> afterLargeAnswer) {
  if (!answer.ok()) {
    writeAnswer(res, std::move(answer), std::move(afterLargeAnswer));
    return;
  }
  // Must come before writeAnswer, which moves the value out and appends a newline the hash does
  // not cover.
  std::string tag = entityTag(answer.value());
  if (req.has_header("If-None-Match") && tagListed(req.get_header_value("If-None-Match"), tag)) {
    res.status = 304;
    res.set_header("Cache-Control", "no-store");
    res.set_header("ETag", tag);
    return;
  }
  writeAnswer(res, std::move(answer), std::move(afterLargeAnswer));
  res.set_header("ETag", tag);
}

Answer okAnswer() { return jsonObject("ok", true); }

std::string errorBody(const Error& error) {
  if (error.detail().empty()) return jsonObject("error", error.codeName());
  return jsonObject("error", error.codeName(), "detail", error.detail());
}

std::string stringField(const nlohmann::json& request, const char* key) {
  auto it = request.find(key);
  // A missing key and a value of another type both read as empty, just like an empty string that
  // was sent.
  if (it == request.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

}  // namespace zimbrel::web
