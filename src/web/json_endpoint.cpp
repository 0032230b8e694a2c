#include "web/http.h"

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
  bool large = shared->size() > kLargeAnswer;
  res.set_content_provider(
      shared->size(), "application/json",
      [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        sink.write(shared->data() + offset, length);
        return true;
      },
      [shared, large, after = std::move(afterLargeAnswer)](bool) {
        if (!large) return;
        shared->clear();
        shared->shrink_to_fit();
        if (after) after();
      });
}

Answer okAnswer() { return jsonObject("ok", true); }

std::string errorBody(const Error& error) {
  if (error.detail().empty()) return jsonObject("error", error.codeName());
  return jsonObject("error", error.codeName(), "detail", error.detail());
}

std::string stringField(const nlohmann::json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

}  // namespace zimbrel::web
