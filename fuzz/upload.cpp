// The upload handler driven in-process: the request's method, type and length
// headers, the limits, and the multipart stream as the server's reader hands
// it over (part headers with name, file name and type; data in chunks; or a
// broken stream) all come from the input. Checks what the answer promises:
// each added job holds exactly the bytes of its part, in part order, and a
// refused request leaves nothing on disk and the settings as they were.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "web/http.h"
#include "web/upload.h"

namespace {

using namespace zimbrel;
namespace fs = std::filesystem;

constexpr int kPort = 8765;
const std::string kToken(32, '7');

// One call of the multipart reader: a part header, or data of the part.
struct Step {
  bool header = false;
  httplib::MultipartFormData part;
  std::string data;
};

struct Script {
  std::vector<Step> steps;
  bool broken = false;  // the stream fails after the last step
};

std::string shortString(fuzz::Bytes& in) { return std::string(in.take(in.u8() % 64)); }

Script readScript(fuzz::Bytes& in) {
  Script s;
  bool inPart = false;
  while (!in.empty() && s.steps.size() < 64) {
    const uint8_t op = in.u8();
    Step step;
    switch (op % 4) {
      case 0:
        step.header = true;
        step.part.name = op & 0x10 ? "opts" : shortString(in);
        step.part.filename = shortString(in);
        step.part.content_type = shortString(in);
        inPart = true;
        break;
      case 1:
        step.data = std::string(in.take(in.u8()));
        break;
      case 2:
        step.data = std::string(in.take(static_cast<uint16_t>(in.i16())));
        break;
      default:
        s.broken = true;
        return s;
    }
    if (step.header || inPart) s.steps.push_back(std::move(step));
  }
  return s;
}

std::string fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void reset(App& app) {
  MutexLock lock(app.mu);
  app.jobs.clear();
  app.settings = Settings{};
  std::error_code ec;
  fs::remove_all(app.dataDir + "/entrees", ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static fuzz::ScratchDir dir("upload");
  static App app(dir.path(), kToken);
  reset(app);
  fuzz::Bytes in(data, size);

  const uint8_t flags = in.u8();
  httplib::Request req;
  req.method = flags & 1 ? "GET" : "POST";
  req.set_header("Host", flags & 2 ? "evil.example:8765" : "127.0.0.1:8765");
  req.set_header("X-Token", flags & 4 ? std::string(32, '0') : kToken);
  req.set_header("Content-Type", shortString(in));
  if (flags & 8) req.set_header("Content-Length", shortString(in));
  web::UploadLimits limits;
  if (flags & 16) limits.body = static_cast<uint16_t>(in.i16());
  if (flags & 32) limits.opts = in.u8();
  const Script script = readScript(in);

  // The data of every part that names a file, in order.
  std::vector<std::string> sent;
  httplib::ContentReader reader(
      [](const httplib::ContentReceiver&) { return false; },
      [&](const httplib::MultipartContentHeader& header, const httplib::ContentReceiver& receive) {
        bool counting = false;
        for (const Step& step : script.steps) {
          if (step.header) {
            if (!header(step.part)) return false;
            counting = step.part.name != "opts" && !step.part.filename.empty();
            if (counting) sent.emplace_back();
          } else {
            if (!receive(step.data.data(), step.data.size())) return false;
            if (counting) sent.back() += step.data;
          }
        }
        return !script.broken;
      });

  const Settings before = app.settings;
  httplib::Response res;
  web::handleUpload(app, kPort, req, res, reader, limits);

  MutexLock lock(app.mu);
  if (res.status == 200 && res.body.starts_with("{\"added\":")) {
    const std::string added = "{\"added\":" + std::to_string(app.jobs.size());
    FUZZ_CHECK(res.body == added + "}\n" || res.body.starts_with(added + ",\"refused\":["));
    std::size_t next = 0;
    for (const auto& job : app.jobs) {
      FUZZ_CHECK(fs::path(job->Src).parent_path() == fs::path(app.dataDir) / "entrees" / job->ID);
      const std::string stored = fileBytes(job->Src);
      FUZZ_CHECK(!stored.empty());
      while (next < sent.size() && sent[next] != stored) ++next;
      FUZZ_CHECK(next < sent.size());
      ++next;
    }
  } else {
    FUZZ_CHECK(app.jobs.empty());
    if (res.status != 200) FUZZ_CHECK(res.status == 400 || res.status == 403);
    if (!res.body.starts_with("{\"error\":\"E_TYPE\"")) {
      FUZZ_CHECK(app.settings.Langs == before.Langs && app.settings.DPI == before.DPI &&
                 app.settings.Outputs == before.Outputs && app.settings.Rotate == before.Rotate);
    }
  }
  // Every folder under "entrees" belongs to an added job.
  std::error_code ec;
  std::size_t folders = 0;
  for (auto it = fs::directory_iterator(app.dataDir + "/entrees", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    ++folders;
  }
  FUZZ_CHECK(folders == app.jobs.size());
  return 0;
}
