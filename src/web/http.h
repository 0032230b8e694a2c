// Internals of the web service shared by its files: the guard, the JSON
// envelope and the endpoint functions.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/json_writer.h"
#include "app/records_json.h"
#include "base/error.h"
#include "web/state_cache.h"

namespace zimbrel::web {

// What a JSON endpoint answers: one compact JSON value, or an error whose
// text goes out as {"error": text} with status 400.
using Answer = Result<std::string>;
// An endpoint function: the request object (always a JSON object, empty when
// the request carried nothing usable) in, an answer out.
using Endpoint = std::function<Answer(const nlohmann::json& request)>;

inline constexpr std::size_t kJsonBodyLimit = 1 << 20;

// Writes a plain-text refusal: the status and `message` plus a line feed.
void refuse(httplib::Response& res, int status, std::string_view message);

// Admits requests for "127.0.0.1:<port>" or "localhost:<port>"; otherwise
// writes the 403 refusal "hôte refusé" and gives false.
bool hostAllowed(const httplib::Request& req, httplib::Response& res, int port);

// Admits requests for "127.0.0.1:<port>" or "localhost:<port>" that carry
// the token in "X-Token"; otherwise writes the 403 refusal and gives false.
bool guard(const httplib::Request& req, httplib::Response& res, int port, const std::string& token);

// Byte-for-byte comparison whose time does not depend on where they differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

// Decodes the first JSON value of `body` (what follows it is ignored);
// anything that is not an object (or fails to parse) gives an empty object.
// Never throws. `Json` is nlohmann::json or nlohmann::ordered_json.
template <class Json = nlohmann::json>
Json requestObject(std::string_view body) {
  Json value;
  try {
    // Reading from a stream stops after the first value, so trailing bytes
    // are ignored rather than failing the whole request.
    std::istringstream in{std::string(body)};
    in >> value;
  } catch (const std::exception&) {
    return Json::object();
  }
  if (!value.is_object()) return Json::object();
  return value;
}

// The compact JSON object of `key, value` pairs, in order:
// jsonObject("ok", true, "removed", n) gives {"ok":true,"removed":n}.
inline void putMembers(JsonWriter&) {}
template <class V, class... Rest>
void putMembers(JsonWriter& w, const char* key, const V& value, const Rest&... rest) {
  w.member(key, value);
  putMembers(w, rest...);
}
template <class... Members>
std::string jsonObject(const Members&... members) {
  JsonWriter w;
  w.beginObject();
  putMembers(w, members...);
  w.endObject();
  return w.take();
}

// Writes the endpoint's answer as the JSON envelope. `afterLargeAnswer`, if
// given, runs once an answer of more than a mebibyte has been sent.
void writeAnswer(httplib::Response& res, Answer answer, std::function<void()> afterLargeAnswer = nullptr);

// The entity tag of an answer's bytes: a quoted hash, the same for the same
// bytes in any run, so that a page that already holds a document learns
// from a short 304 that nothing in it changed.
std::string entityTag(std::string_view body);
// Whether an If-None-Match header value names `tag`: a comma-separated list
// of tags, weak ones ("W/" prefix) matching too, or "*".
bool tagListed(std::string_view ifNoneMatch, std::string_view tag);
// writeAnswer for a GET: a successful answer carries its entity tag, and a
// request whose If-None-Match names it gets 304 without a body.
void writeTaggedAnswer(const httplib::Request& req, httplib::Response& res, Answer answer,
                       std::function<void()> afterLargeAnswer = nullptr);

// {"ok":true}
Answer okAnswer();

// The error envelope: {"error":"E_GONE"}, with a "detail" member after the
// code when the error has one (a shell's start failure, say).
std::string errorBody(const Error& error);

// A string member of the request, "" when absent or of another type.
std::string stringField(const nlohmann::json& request, const char* key);

// The first job whose ID equals the request's "id" (absent: ""), or null.
// Needs app.mu.
std::shared_ptr<Job> findJobLocked(App& app, const nlohmann::json& request) REQUIRES(app.mu);

// ---- Endpoint functions ----------------------------------------------------
Answer handleState(App& app, StateCache& cache);
Answer handleCancel(App& app, const nlohmann::json& request);
Answer handleRetry(App& app, const nlohmann::json& request);
Answer handleRemove(App& app, const nlohmann::json& request);
Answer handleClear(App& app);
Answer handleText(App& app, const nlohmann::json& request);
Answer handleOpen(App& app, const nlohmann::json& request);
Answer handleSettings(App& app, const nlohmann::json& request);
Answer handleInstall(App& app);
Answer handleAutostart(App& app, const nlohmann::json& request);
// {"refused":[{"name","reason"}...]}: documents that a start from the command
// line could not queue, for the page to name (App::noteRefusal). Entries of
// another form, or with a reason the page does not word, are skipped.
Answer handleRefused(App& app, const nlohmann::json& request);
// `releaseListener` closes the listening socket; the restart task calls it
// just before it starts the new process. While a job runs the answer is the
// error "E_BUSY" and nothing restarts.
Answer handleRestart(App& app, std::function<void()> releaseListener);
Answer handleQuit(App& app);
// The review of a finished job ({"id"}): its page texts and proposals.
Answer handleReview(App& app, const nlohmann::json& request);
// {"id", "page"}: that page's image, {"page": N, "image": "data:image/jpeg;base64,..."}.
Answer handleReviewPage(App& app, const nlohmann::json& request);
// {"id", "refused": [n...]}: the outputs written again with those proposals
// refused and the others accepted, {"outPdf", "outTxt", "outDocx"}.
Answer handleReviewSave(App& app, const nlohmann::json& request);

}  // namespace zimbrel::web
