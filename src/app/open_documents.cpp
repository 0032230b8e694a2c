/*
 * Turns paths from the command line into uploads to a running instance, and tells what became of
 * each. examineDocuments looks at the files and may set a refusal; queueDocuments passes refusals
 * on as reports and posts the other documents one after another. The reports then feed
 * reportDocuments for the terminal and log, and noteRefusals for the instance's page. The token
 * taken from the address goes with each request as the X-Token header.
 */
#include "app/open_documents.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/http_client.h"
#include "app/records.h"
#include "platform/paths.h"

namespace zimbrel {
namespace {

namespace fs = std::filesystem;

// 262144 bytes, the most of a document held in the read buffer at a time.
constexpr std::size_t kChunk = 256 << 10;

struct Instance {
  std::string host;
  int port = 0;
  std::string token;
};

// "http://HOST:PORT/?t=TOKEN"; nothing when the text is not of that form.
std::optional<Instance> parseAddress(const std::string& address) {
  auto u = parseHttpUrl(address);
  if (!u) return std::nullopt;
  const std::string query = "/?t=";
  // The token must not be empty: "/?t=" gives nothing, "/?t=abc" gives "abc".
  if (u->path.rfind(query, 0) != 0 || u->path.size() == query.size()) return std::nullopt;
  return Instance{u->host, u->port, u->path.substr(query.size())};
}

// Makes a new client for each request, which is why keep-alive is off. The timeouts are in
// seconds.
std::unique_ptr<httplib::Client> clientFor(const Instance& in) {
  auto c = std::make_unique<httplib::Client>(in.host, in.port);
  c->set_connection_timeout(5);
  // The instance answers an upload only once the whole document is stored.
  c->set_read_timeout(120);
  c->set_write_timeout(60);
  c->set_keep_alive(false);
  return c;
}

// The settings object of the instance's state document, as the options of
// an upload; nothing when the state cannot be had.
std::optional<std::string> currentSettings(const Instance& in) {
  auto res = clientFor(in)->Post("/api/state", {{"X-Token", in.token}}, "{}", "application/json");
  if (!res || res->status != 200) return std::nullopt;
  // With exceptions off, a body that does not parse gives a discarded value, which is_object turns
  // away on the next line.
  auto state = nlohmann::json::parse(res->body, nullptr, false);
  if (!state.is_object() || !state.contains("settings") || !state["settings"].is_object()) return std::nullopt;
  return state["settings"].dump();
}

// Enough for the longest test in extensionOfContent, which needs 12 bytes.
constexpr std::size_t kHead = 16;

// The extension of the kind that the first bytes show, or "" for none.
std::string extensionOfContent(std::string_view head) {
  // Signatures that contain a zero byte carry an explicit length; built from the bare literal, the
  // view would end at that zero and match too much.
  static constexpr std::pair<std::string_view, const char*> kSignatures[] = {
      {"%PDF", ".pdf"},          {"\x89PNG\r\n\x1a\n", ".png"}, {"\xFF\xD8\xFF", ".jpg"},
      {{"II*\0", 4}, ".tif"},    {{"MM\0*", 4}, ".tif"},        {"GIF87a", ".gif"},
      {"GIF89a", ".gif"},        {"BM", ".bmp"},
  };
  for (const auto& [bytes, ext] : kSignatures) {
    if (head.starts_with(bytes)) return ext;
  }
  // "RIFF", the length, then the kind of the RIFF file.
  if (head.starts_with("RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") return ".webp";
  return "";
}

NamedDocument examine(const std::string& arg) {
  NamedDocument doc;
  std::error_code ec;
  fs::path path = fs::absolute(platform::fsPath(arg), ec);
  // The path as given still serves when the current folder cannot be had.
  if (ec) path = platform::fsPath(arg);
  doc.path = platform::pathText(path);
  doc.uploadName = platform::pathText(path.filename());
  // Also false for a folder or when the lookup itself fails, so these are reported as missing too.
  if (!fs::is_regular_file(path, ec)) {
    doc.refusal = DocumentOutcome::missing;
    return doc;
  }
  std::ifstream probe(path, std::ios::binary);
  std::string head(kHead, '\0');
  if (probe) probe.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than kHead sets the fail bit together with end of file, which is no error.
  // Failure without end of file means that the open or the read went wrong.
  if (!probe && !probe.eof()) {
    doc.refusal = DocumentOutcome::unreadable;
    return doc;
  }
  head.resize(static_cast<std::size_t>(probe.gcount()));
  std::optional<JobKind> named = kindByExt(doc.uploadName);
  if (named == JobKind::image) return doc;
  std::string shown = extensionOfContent(head);
  // An empty ".pdf" is let through here, and the answer to its upload decides its outcome.
  if (named == JobKind::pdf) {
    // The upload refuses such a ".pdf" too; said here, the reason is the
    // same whichever instance would have answered.
    if (!head.empty() && shown != ".pdf") doc.refusal = DocumentOutcome::type;
    return doc;
  }
  if (shown.empty()) {
    doc.refusal = DocumentOutcome::type;
  } else {
    // Appended, not substituted: "scan.dat" holding a PNG is sent as "scan.dat.png".
    doc.uploadName += shown;
  }
  return doc;
}

// The outcome that an upload's answer gives for its one document.
DocumentOutcome refusalOfAnswer(const std::string& body) {
  auto answer = nlohmann::json::parse(body, nullptr, false);
  if (answer.is_object() && answer.contains("refused") && answer["refused"].is_array() &&
      !answer["refused"].empty() && answer["refused"][0].is_object()) {
    auto reason = answer["refused"][0].value("reason", std::string());
    if (reason == "notpdf") return DocumentOutcome::notPdf;
    if (reason == "empty") return DocumentOutcome::empty;
    if (reason == "storage") return DocumentOutcome::storage;
    if (reason == "type") return DocumentOutcome::type;
  }
  // Reached when no known reason was found, even if the body is not JSON, hence the plain text
  // search.
  if (body.find("E_TYPE") != std::string::npos) return DocumentOutcome::type;
  return DocumentOutcome::refused;
}

// Uploads one document as the page does.
DocumentReport upload(const Instance& in, const std::optional<std::string>& opts, const NamedDocument& doc) {
  // Starts as unreadable, so the early returns for a failed open or read need set nothing more.
  DocumentReport report{doc.path, doc.uploadName, DocumentOutcome::unreadable, ""};
  std::ifstream file(platform::fsPath(doc.path), std::ios::binary);
  if (!file) return report;
  bool readFailed = false;
  httplib::MultipartFormDataItems items;
  if (opts) items.push_back({"opts", *opts, "", "application/json"});
  httplib::MultipartFormDataProviderItems docs;
  docs.push_back({"f",
                  [&file, &readFailed](std::size_t, httplib::DataSink& sink) {
                    // Called again and again until sink.done(), each call sending the next chunk.
                    // The captured references stay valid because Post returns only when the
                    // request is over.
                    std::string buf(kChunk, '\0');
                    file.read(buf.data(), static_cast<std::streamsize>(buf.size()));
                    std::streamsize n = file.gcount();
                    if (n > 0 && !sink.write(buf.data(), static_cast<std::size_t>(n))) return false;
                    // A short last read sets the end-of-file and fail bits but not bad, so bad
                    // means a real read error. Returning false then cancels the request.
                    if (file.bad()) {
                      readFailed = true;
                      return false;
                    }
                    // A file of exactly 262144 bytes takes two calls: the first fills the buffer
                    // without meeting the end, the second reads nothing and finishes.
                    if (file.eof()) sink.done();
                    return true;
                  },
                  doc.uploadName, "application/octet-stream"});
  auto res = clientFor(in)->Post("/api/upload", {{"X-Token", in.token}}, items, docs);
  // Must be tested before the result: a cancelled request has no response either and would be
  // reported as unsent.
  if (readFailed) return report;
  if (!res) {
    report.outcome = DocumentOutcome::unsent;
    report.detail = httplib::to_string(res.error());
  } else if (res->status == 200) {
    report.outcome = DocumentOutcome::queued;
  } else {
    report.outcome = refusalOfAnswer(res->body);
    report.detail = std::to_string(res->status);
  }
  return report;
}

}  // namespace

std::vector<NamedDocument> examineDocuments(const std::vector<std::string>& paths) {
  std::vector<NamedDocument> docs;
  for (const auto& p : paths) docs.push_back(examine(p));
  return docs;
}

std::vector<DocumentReport> queueDocuments(const std::string& address, const std::vector<NamedDocument>& docs) {
  std::vector<DocumentReport> reports;
  auto in = parseAddress(address);
  std::optional<std::string> opts;
  bool anySent = false;
  for (const auto& doc : docs) {
    if (doc.refusal) {
      reports.push_back({doc.path, doc.uploadName, *doc.refusal, ""});
      continue;
    }
    if (!in) {
      reports.push_back({doc.path, doc.uploadName, DocumentOutcome::unsent, "adresse de l'instance illisible"});
      continue;
    }
    // Fetched once, just before the first upload, and shared by the rest; if every document was
    // refused, the instance is not contacted. A failed fetch is not repeated.
    if (!anySent) opts = currentSettings(*in);
    anySent = true;
    reports.push_back(upload(*in, opts, doc));
  }
  return reports;
}

int queuedCount(const std::vector<DocumentReport>& reports) {
  int n = 0;
  for (const auto& r : reports) n += r.outcome == DocumentOutcome::queued ? 1 : 0;
  return n;
}

void reportDocuments(Log& log, Lang lang, const std::vector<DocumentReport>& reports, bool journal) {
  if (reports.empty()) return;
  int queued = queuedCount(reports);
  // Counts refused documents too: three named with one refused and two accepted gives 2 of 3.
  int named = static_cast<int>(reports.size());
  for (const auto& r : reports) {
    log.say(outcomeText(lang, r.path, r.outcome, r.detail));
    if (journal) log.fileLine(outcomeText(Lang::fr, r.path, r.outcome, r.detail));
  }
  log.say(summaryText(lang, queued, named));
  if (journal) log.fileLine(summaryText(Lang::fr, queued, named));
}

void noteRefusals(const std::string& address, const std::vector<DocumentReport>& reports) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : reports) {
    std::string reason = outcomeReason(r.outcome);
    // An empty reason marks an outcome that is not passed on to the page.
    if (!reason.empty()) list.push_back({{"name", r.name}, {"reason", reason}});
  }
  auto in = parseAddress(address);
  if (list.empty() || !in) return;
  // File names may hold bytes that are not UTF-8; the replace handler substitutes them where dump
  // would otherwise throw.
  nlohmann::json body = {{"refused", list}};
  (void)clientFor(*in)->Post("/api/refused", {{"X-Token", in->token}}, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                   "application/json");
}

}  // namespace zimbrel
