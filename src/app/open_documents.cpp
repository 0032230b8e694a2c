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
  if (u->path.rfind(query, 0) != 0 || u->path.size() == query.size()) return std::nullopt;
  return Instance{u->host, u->port, u->path.substr(query.size())};
}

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
  auto state = nlohmann::json::parse(res->body, nullptr, false);
  if (!state.is_object() || !state.contains("settings") || !state["settings"].is_object()) return std::nullopt;
  return state["settings"].dump();
}

// Why `path` cannot be sent, or "" when it can.
std::string refusal(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return "fichier introuvable";
  if (!kindByExt(platform::pathText(path.filename()))) return "type de fichier refusé";
  std::ifstream probe(path, std::ios::binary);
  if (!probe) return "lecture impossible";
  return "";
}

// Uploads one document as the page does; the outcome as a log message.
std::string upload(const Instance& in, const std::optional<std::string>& opts, const fs::path& path, bool& added) {
  added = false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return "lecture impossible";
  bool readFailed = false;
  httplib::MultipartFormDataItems items;
  if (opts) items.push_back({"opts", *opts, "", "application/json"});
  httplib::MultipartFormDataProviderItems docs;
  docs.push_back({"f",
                  [&file, &readFailed](std::size_t, httplib::DataSink& sink) {
                    std::string buf(kChunk, '\0');
                    file.read(buf.data(), static_cast<std::streamsize>(buf.size()));
                    std::streamsize n = file.gcount();
                    if (n > 0 && !sink.write(buf.data(), static_cast<std::size_t>(n))) return false;
                    if (file.bad()) {
                      readFailed = true;
                      return false;
                    }
                    if (file.eof()) sink.done();
                    return true;
                  },
                  platform::pathText(path.filename()), "application/octet-stream"});
  auto res = clientFor(in)->Post("/api/upload", {{"X-Token", in.token}}, items, docs);
  if (readFailed) return "lecture impossible";
  if (!res) return "envoi impossible (" + httplib::to_string(res.error()) + ")";
  if (res->status == 200) {
    added = true;
    return "ajouté à la file d'attente";
  }
  if (res->body.find("E_TYPE") != std::string::npos) return "type de fichier refusé";
  return "envoi refusé (statut " + std::to_string(res->status) + ")";
}

}  // namespace

std::vector<std::string> documentArgs(const std::vector<std::string>& args) {
  std::vector<std::string> docs;
  for (const auto& a : args) {
    if (a != "--demarrage") docs.push_back(a);
  }
  return docs;
}

int queueDocuments(const std::string& address, const std::vector<std::string>& paths, Log& log) {
  if (paths.empty()) return 0;
  auto in = parseAddress(address);
  if (!in) {
    log.line("ouverture de documents : adresse de l'instance illisible");
    return 0;
  }
  std::optional<std::string> opts = currentSettings(*in);
  int added = 0;
  for (const auto& p : paths) {
    std::error_code ec;
    fs::path path = fs::absolute(platform::fsPath(p), ec);
    if (ec) path = platform::fsPath(p);
    std::string why = refusal(path);
    bool ok = false;
    std::string outcome = why.empty() ? upload(*in, opts, path, ok) : why;
    if (ok) ++added;
    log.line(platform::pathText(path) + " : " + outcome);
  }
  return added;
}

}  // namespace zimbrel
