// The upload endpoint: multipart stream, options, jobs.
#include "web/upload.h"

#include <charconv>
#include <filesystem>
#include <optional>

#include "platform/paths.h"
#include "web/http.h"

namespace zimbrel::web {
namespace {

using ojson = nlohmann::ordered_json;

// The options of one request as sent, each with its right JSON type;
// acceptance is decided once all "opts" parts are read.
struct SentOptions {
  std::optional<std::string> langs;
  std::optional<double> dpi;
  std::optional<bool> rotate;
  std::optional<std::vector<Output>> outputs;  // the accepted elements

  // Adds the keys of one "opts" part; a later part replaces equal keys.
  void read(const std::string& body) {
    const ojson value = requestObject<ojson>(body);
    if (const ojson* v = findKey(value, "langs"); v && v->is_string()) langs = v->get<std::string>();
    if (const ojson* v = findKey(value, "dpi"); v && v->is_number()) dpi = v->get<double>();
    if (const ojson* v = findKey(value, "rotate"); v && v->is_boolean()) rotate = v->get<bool>();
    if (const ojson* v = findKey(value, "outputs"); v && v->is_array()) {
      outputs.emplace();
      for (const ojson& e : *v) {
        if (!e.is_string()) continue;
        if (auto o = outputFromWord(e.get_ref<const std::string&>())) outputs->push_back(*o);
      }
    }
  }
};

// The options of the upload's jobs: `saved` with what was sent and accepted
// in place. An omitted option, a "dpi" that is not offered and an empty
// "langs" keep the saved value; "langs" that are not language codes refuse
// the whole upload, since jobs must not run with other languages than asked.
Result<Settings> resolve(const SentOptions& sent, Settings saved) {
  if (sent.langs && !sent.langs->empty()) {
    if (!languageCodes(*sent.langs)) return Error::fail(ErrorCode::kLang);
    saved.Langs = *sent.langs;
  }
  if (sent.dpi && knownDpi(*sent.dpi)) saved.DPI = static_cast<int64_t>(*sent.dpi);
  if (sent.rotate) saved.Rotate = *sent.rotate;
  if (sent.outputs) saved.Outputs = *sent.outputs;
  if (saved.Outputs.empty()) saved.Outputs = {Output::pdf};
  return saved;
}

// The parts of one request as they stream in. Every byte the parser hands
// over is counted, with the part headers at their least possible size, so a
// body without Content-Length (chunked) meets the same limit.
class UploadStream {
 public:
  UploadStream(std::string dataDir, const UploadLimits& limits, std::size_t boundary)
      : dataDir_(std::move(dataDir)), limits_(limits), boundary_(boundary) {}
  ~UploadStream() { discard(); }
  UploadStream(const UploadStream&) = delete;
  UploadStream& operator=(const UploadStream&) = delete;

  bool begin(const httplib::MultipartFormData& part) {
    endPart();
    if (!count(boundary_ + part.name.size() + part.filename.size() + part.content_type.size() + kHeaderBytes)) {
      return false;
    }
    if (part.name == "opts") {
      inOpts_ = true;
    } else if (!part.filename.empty()) {
      doc_ = std::make_unique<UploadPart>(dataDir_, part.filename);
      docFileName_ = part.filename;
    }
    return true;
  }

  bool data(const char* bytes, std::size_t size) {
    if (!count(size)) return false;
    if (inOpts_) {
      optsBody_.append(bytes, std::min(size, limits_.opts - std::min(limits_.opts, optsBody_.size())));
    } else if (doc_) {
      doc_->write(bytes, size);
    }
    return true;
  }

  // Ends the last part after the stream was read whole.
  void end() { endPart(); }

  // Deletes every document this request stored (a failed request).
  void discard() {
    doc_.reset();
    for (const auto& job : jobs_) {
      std::error_code ec;
      std::filesystem::remove_all(platform::fsPath(job->Src).parent_path(), ec);
    }
    jobs_.clear();
  }

  // The accepted jobs, in part order; they are no longer this stream's to delete.
  std::vector<std::shared_ptr<Job>> takeJobs() { return std::exchange(jobs_, {}); }
  // The documents left out, with their refusal codes, in part order.
  const std::vector<std::pair<std::string, std::string>>& refused() const { return refused_; }
  const SentOptions& options() const { return options_; }

 private:
  // "--" CRLF before a part, then Content-Disposition with its quotes and the
  // blank line: what a part costs besides its name, file name and type.
  static constexpr std::size_t kHeaderBytes = 48;

  bool count(uint64_t n) {
    read_ += n;
    return read_ <= limits_.body;
  }

  void endPart() {
    if (inOpts_) options_.read(optsBody_);
    inOpts_ = false;
    optsBody_.clear();
    if (doc_) {
      if (auto job = doc_->finish()) {
        jobs_.push_back(std::move(job));
      } else if (refused_.size() < kMaxListedRefusals) {
        // A name without a last element ("../") is listed as it was sent.
        refused_.push_back({doc_->name().empty() ? docFileName_ : doc_->name(), doc_->refusal()});
      }
      doc_.reset();
    }
  }

  std::string dataDir_;
  UploadLimits limits_;
  std::size_t boundary_;
  uint64_t read_ = 0;
  bool inOpts_ = false;
  std::string optsBody_;
  std::unique_ptr<UploadPart> doc_;
  std::string docFileName_;
  std::vector<std::shared_ptr<Job>> jobs_;
  std::vector<std::pair<std::string, std::string>> refused_;
  SentOptions options_;
};

// The boundary of a "multipart/form-data" body, or "" for any other body.
std::string boundaryOf(const httplib::Request& req) {
  if (!req.is_multipart_form_data()) return "";
  const std::string type = req.get_header_value("Content-Type");
  std::size_t at = type.find("boundary=");
  if (at == std::string::npos) return "";
  std::string b = type.substr(at + 9);
  if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
  return b;
}

bool declaredTooLong(const httplib::Request& req, uint64_t limit) {
  if (!req.has_header("Content-Length")) return false;
  const std::string v = req.get_header_value("Content-Length");
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  return ec != std::errc() || end != v.data() + v.size() || n > limit;
}

// The body is left unread or half read: the connection must not carry
// another request.
void refuseUpload(httplib::Response& res) {
  refuse(res, 400, errorCodeName(ErrorCode::kUpload));
  res.set_header("Connection", "close");
}

// {"added":N} or {"error":"E_TYPE"}, with the refused documents when there are any.
void answerUpload(httplib::Response& res, std::size_t added,
                  const std::vector<std::pair<std::string, std::string>>& refused) {
  JsonWriter w;
  w.beginObject();
  if (added > 0) {
    w.member("added", static_cast<int64_t>(added));
  } else {
    w.member("error", errorCodeName(ErrorCode::kType));
  }
  if (!refused.empty()) {
    w.key("refused");
    w.beginArray();
    for (const auto& [name, reason] : refused) w.raw(jsonObject("name", name, "reason", reason));
    w.endArray();
  }
  w.endObject();
  res.status = added > 0 ? 200 : 400;
  res.set_content(w.take() + "\n", "application/json");
}

}  // namespace

void handleUpload(App& app, int port, const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& read, const UploadLimits& limits) {
  if (!guard(req, res, port, app.token)) {
    res.set_header("Connection", "close");
    return;
  }
  const std::string boundary = boundaryOf(req);
  if (boundary.empty() || declaredTooLong(req, limits.body)) return refuseUpload(res);
  Settings saved;
  {
    MutexLock lock(app.mu);
    saved = app.settings;
  }

  UploadStream stream(app.dataDir, limits, boundary.size() + 6);
  bool ok = read([&](const httplib::MultipartFormData& part) { return stream.begin(part); },
                 [&](const char* data, std::size_t size) { return stream.data(data, size); });
  if (!ok) return refuseUpload(res);  // the stream deletes what it stored
  stream.end();

  Result<Settings> opts = resolve(stream.options(), std::move(saved));
  if (!opts.ok()) return writeAnswer(res, opts.error());  // the stream deletes what it stored
  std::vector<std::shared_ptr<Job>> jobs = stream.takeJobs();
  // Answered "added" only once the list holding the jobs is on disk.
  if (Error kept = app.addJobs(jobs, opts.value()); !kept.ok()) {
    writeAnswer(res, kept);
    res.status = 500;
    return;
  }
  if (!jobs.empty()) app.poke();
  answerUpload(res, jobs.size(), stream.refused());
}

}  // namespace zimbrel::web
