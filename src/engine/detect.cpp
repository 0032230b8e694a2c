// Engine detection: the first place that has each tool wins; the order is
// the environment override, the bundled runtime, our own tools folder, the
// usual installation folders, then the search path.
#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>

#include "app/app.h"
#include "base/text.h"
#include "engine/engine.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::engine {
namespace {

namespace fs = std::filesystem;
using platform::exeName;
using platform::fsPath;
using platform::getEnv;
using platform::joinPath;
using platform::pathText;

std::string join(std::initializer_list<std::string_view> parts) {
  fs::path p;
  for (auto part : parts) p /= fsPath(part);
  return pathText(p);
}

std::string parentOf(const std::string& path) { return pathText(fsPath(path).parent_path()); }

void pointFontconfig(const std::string& runtime) {
  if (runtime.empty()) return;
  std::string conf = join({runtime, "etc", "fonts", "fonts.conf"});
  if (!fileExists(conf)) return;
  (void)platform::setEnv("FONTCONFIG_PATH", join({runtime, "etc", "fonts"}));
  (void)platform::setEnv("FONTCONFIG_FILE", conf);
}

std::string findTesseract(const App& app, const Places& places) {
  const std::string exe = exeName("tesseract");
  std::vector<std::string> candidates = {getEnv("ZEROVO_TESSERACT")};
  if (!places.runtimeDir.empty()) candidates.push_back(join({places.runtimeDir, "bin", exe}));
  candidates.push_back(join({app.binDir, "tesseract", exe}));
  for (const auto& dir : places.installDirs) {
    candidates.push_back(join({dir, "Tesseract-OCR", exe}));
    candidates.push_back(join({dir, "Programs", "Tesseract-OCR", exe}));
  }
  for (const auto& c : candidates) {
    if (!c.empty() && fileExists(c)) return c;
  }
  return platform::findOnPath("tesseract");
}

bool holdsRequired(const std::string& dir) {
  return std::all_of(requiredLangs.begin(), requiredLangs.end(),
                     [&](std::string_view code) { return langInstalled(dir, code); });
}

// A question to the engine ends like any other tool run: an engine that
// hangs fails the detection instead of holding it up.
platform::RunOptions questionCeilings() {
  platform::RunOptions o;
  o.timeLimit = std::chrono::minutes(1);
  o.stallLimit = std::chrono::seconds(30);
  return o;
}

// The folder that a system Tesseract names as its own in the first line of
// its language list: List of available languages in "/usr/share/...".
std::string ownTessData(const std::string& tesseract) {
  std::vector<std::string> args = {tesseract};
  for (auto& a : listLangsArgs()) args.push_back(a);
  platform::RunResult r = platform::runProcess(args, questionCeilings(), {});
  if (!r.started || r.exitCode != 0) return "";
  std::string first = r.out.substr(0, r.out.find('\n'));
  std::size_t open = first.find('"');
  std::size_t close = open == std::string::npos ? open : first.find('"', open + 1);
  if (close == std::string::npos) return "";
  std::string dir = first.substr(open + 1, close - open - 1);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool sameFolder(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec1;
  std::error_code ec2;
  fs::path ca = fs::weakly_canonical(fsPath(a), ec1);
  fs::path cb = fs::weakly_canonical(fsPath(b), ec2);
  return !ec1 && !ec2 && ca == cb;
}

struct TessDataChoice {
  std::string dir;
  std::string systemOwned;  // the system package's own folder, never written
};

TessDataChoice findTessData(const App& app, const Places& places, const std::string& tesseract) {
  TessDataChoice c;
  const std::string ours = DataDir(app.dataDir).tessData();
  const std::string bundled = places.runtimeDir.empty() ? "" : join({places.runtimeDir, "share", "tessdata"});
  c.dir = ours;
  if (places.systemPackages && !tesseract.empty()) {
    std::string own = ownTessData(tesseract);
    if (!own.empty() && holdsRequired(own)) c.dir = own;
    // A bundled Tesseract may name one of our own folders: those stay ours.
    if (!sameFolder(own, ours) && !sameFolder(own, bundled)) c.systemOwned = own;
  }
  if (!bundled.empty() && holdsRequired(bundled)) c.dir = bundled;
  std::string forced = getEnv("ZEROVO_TESSDATA");
  if (!forced.empty()) c.dir = forced;
  return c;
}

// Depth first, entries of each folder in byte order of their names; the
// folder of the first non-folder entry named `file`.
std::string walkFor(const fs::path& dir, const fs::path& file) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return "";
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().native() < b.path().filename().native(); });
  for (const auto& e : entries) {
    std::error_code sec;
    bool isDir = e.is_directory(sec) && !e.is_symlink(sec);
    if (!isDir && e.path().filename() == file) return pathText(dir);
    if (isDir) {
      std::string hit = walkFor(e.path(), file);
      if (!hit.empty()) return hit;
    }
  }
  return "";
}

std::string findPoppler(const App& app, const Places& places) {
  std::string forced = getEnv("ZEROVO_POPPLER");
  if (!forced.empty()) return forced;
  if (!places.runtimeDir.empty()) {
    std::string bin = join({places.runtimeDir, "bin"});
    if (fileExists(joinPath(bin, exeName("pdftoppm"))) && fileExists(joinPath(bin, exeName("pdftotext")))) {
      return bin;
    }
  }
  std::string walked = walkFor(fsPath(join({app.binDir, "poppler"})), fsPath(exeName("pdftoppm")));
  if (!walked.empty()) return walked;
  std::string onPath = platform::findOnPath("pdftoppm");
  return onPath.empty() ? "" : parentOf(onPath);
}

// The first output line of "tesseract --version", without "tesseract " and
// without the blanks around it: on Windows the line ends in a carriage
// return, which must not reach the page. False when the run fails.
bool readVersion(const std::string& tesseract, std::string& version) {
  std::vector<std::string> args = {tesseract};
  for (auto& a : versionArgs()) args.push_back(a);
  platform::RunResult r = platform::runProcess(args, questionCeilings(), {});
  if (!r.started || r.signal != 0 || r.exitCode != 0) return false;
  std::string_view first = trimAscii(std::string_view(r.out).substr(0, r.out.find('\n')));
  constexpr std::string_view kPrefix = "tesseract ";
  if (first.substr(0, kPrefix.size()) == kPrefix) first = trimAscii(first.substr(kPrefix.size()));
  version = std::string(first);
  return true;
}

std::string installedOffered(const std::string& tessData) {
  std::string langs;
  for (auto code : offeredLangs) {
    if (!langInstalled(tessData, code)) continue;
    if (!langs.empty()) langs += '+';
    langs += code;
  }
  return langs;
}

}  // namespace

Places systemPlaces() {
  return {platform::runtimeDir(), platform::programInstallDirs(), platform::systemPackagedEngine()};
}

namespace {

// Uses only the fixed fields of `app` and its log, which need no lock.
void fill(App& app, const Places& places, Setup& s) {
  s.Tesseract.clear();
  s.Poppler.clear();
  pointFontconfig(places.runtimeDir);
  s.Tesseract = findTesseract(app, places);
  // Its version is asked while its language folder is looked for: each run
  // of Tesseract costs tens of milliseconds of the program's start.
  std::future<std::optional<std::string>> version;
  if (!s.Tesseract.empty()) {
    version = std::async(std::launch::async, [tesseract = s.Tesseract]() -> std::optional<std::string> {
      std::string v;
      if (!readVersion(tesseract, v)) return std::nullopt;
      return v;
    });
  }
  TessDataChoice data = findTessData(app, places, s.Tesseract);
  s.TessData = data.dir;
  if (!s.Tesseract.empty() && !sameFolder(s.TessData, data.systemOwned)) {
    writeTessExtras(s.TessData, app.log);
  }
  s.Poppler = findPoppler(app, places);
  if (version.valid()) {
    if (auto v = version.get()) s.Version = *v;
  }
  s.Langs = installedOffered(s.TessData);
  s.Missing.clear();
  if (s.Tesseract.empty()) s.Missing.emplace_back("tesseract");
  if (s.Poppler.empty()) s.Missing.emplace_back("poppler");
  for (std::string& code : missingLangs(s.TessData)) s.Missing.push_back(std::move(code));
}

}  // namespace

void detectLocked(App& app) { detectLocked(app, systemPlaces()); }

void detectLocked(App& app, const Places& places) { fill(app, places, app.setup); }

void detect(App& app, const Places& places, Setup& setup) { fill(app, places, setup); }

}  // namespace zimbrel::engine
