// The saved pages are CBOR (nlohmann's): texts are kept byte for byte, also
// a kept page's own text that is not valid UTF-8.
#include "pipeline/resume.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/version.h"
#include "engine/commands.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::pipeline {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Carries the finished pages of a job from one run to the next through files in its work folder.
// basisOf puts into text what the results depend on; takeEarlierPages compares it with the basis
// on disk, fills the PageRun slots from the page files when the two agree, and records the new
// basis. savePage then adds one file a page, so it must come after takeEarlierPages, which may
// empty the folder. The slots are parallel vectors: index i is the same page in each.
constexpr const char* kBasisFile = "reprise";
// A page's results hold its text and its words: far less than this.
constexpr std::uint64_t kMaxPageFile = std::uint64_t{64} << 20;

std::string basisPath(const PageRun& r) { return platform::joinPath(r.jobDir, kBasisFile); }
// Files are numbered from 1 and slots from 0: slot 0 is saved under the work name of page 1.
// holdsSavedPages looks for this same extension.
std::string pagePath(const PageRun& r, std::size_t i) {
  return engine::workName(r.jobDir, static_cast<int>(i + 1)) + ".page";
}

json boxJson(const pdf::Box& b) { return json::array({b.x0, b.y0, b.x1, b.y1}); }
// at() throws on a short array and get() on a wrong type; both are json::exception, which takePage
// turns into a page not taken.
pdf::Box boxOf(const json& j) { return {j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>(), j.at(3).get<double>()}; }

// Values are stored by position, without names, so the order here and in layerOf must change
// together.
json layerJson(const pdf::TextLayer& layer) {
  json lines = json::array();
  for (const pdf::Line& l : layer.lines) {
    json words = json::array();
    for (const pdf::Word& w : l.words) words.push_back({w.text, boxJson(w.box)});
    lines.push_back({boxJson(l.box), words});
  }
  return {layer.width, layer.height, layer.skew, lines};
}

pdf::TextLayer layerOf(const json& j) {
  pdf::TextLayer layer;
  layer.width = j.at(0).get<int>();
  layer.height = j.at(1).get<int>();
  layer.skew = j.at(2).get<double>();
  for (const json& l : j.at(3)) {
    pdf::Line line{boxOf(l.at(0)), {}};
    for (const json& w : l.at(1)) line.words.push_back({w.at(0).get<std::string>(), boxOf(w.at(1))});
    layer.lines.push_back(std::move(line));
  }
  return layer;
}

// Only the path of the image file is kept, not samples in memory; savePage turns away pages that
// have those before it gets here.
json imageJson(const pdf::PageImage& im) {
  return {im.jpeg, im.path, im.width, im.height, im.components, im.dpiX, im.dpiY, im.png, im.bits, im.ccitt};
}

pdf::PageImage imageOf(const json& j) {
  pdf::PageImage im;
  im.jpeg = j.at(0).get<bool>();
  im.path = j.at(1).get<std::string>();
  im.width = j.at(2).get<int>();
  im.height = j.at(3).get<int>();
  im.components = j.at(4).get<int>();
  im.dpiX = j.at(5).get<double>();
  im.dpiY = j.at(6).get<double>();
  im.png = j.at(7).get<bool>();
  im.bits = j.at(8).get<int>();
  im.ccitt = j.at(9).get<bool>();
  return im;
}

json blocksJson(const DocxPage& page) {
  json blocks = json::array();
  // Braces make an object in nlohmann's only when each item is a pair that starts with a string.
  // The rows start with an array, if with anything, so this stays an array even for a block of two
  // lines.
  for (const DocxBlock& b : page) blocks.push_back({b.lines, b.rows});
  return blocks;
}

DocxPage blocksOf(const json& j) {
  DocxPage page;
  for (const json& b : j) {
    page.push_back({b.at(0).get<std::vector<std::string>>(), b.at(1).get<std::vector<std::vector<std::string>>>()});
  }
  return page;
}

json changesJson(const std::vector<arabic_digits::ReviewChange>& changes) {
  json all = json::array();
  for (const auto& c : changes) all.push_back({c.Old, c.New, c.Word});
  return all;
}

std::vector<arabic_digits::ReviewChange> changesOf(const json& j) {
  std::vector<arabic_digits::ReviewChange> all;
  for (const json& c : j) all.push_back({c.at(0).get<std::string>(), c.at(1).get<std::string>(), c.at(2).get<int64_t>()});
  return all;
}

// Page i's slots from a saved page, or false when it does not read whole.
bool takePage(PageRun& r, std::size_t i) {
  Result<std::string> bytes = platform::readFile(pagePath(r, i), kMaxPageFile);
  if (!bytes.ok()) return false;
  try {
    // from_cbor throws on input that is cut short or has bytes left over, so a damaged file ends
    // in the catch below.
    const json j = json::from_cbor(bytes.value());
    pdf::PageSpec spec;
    spec.kind = static_cast<pdf::PageSpec::Kind>(j.at("kind").get<int>());
    spec.sourcePage = j.at("source").get<int64_t>();
    spec.turn = j.at("turn").get<int>();
    spec.layer = layerOf(j.at("layer"));
    spec.image = imageOf(j.at("image"));
    // The saved page only names its image file; without that file the page could not be written
    // out. Tested before any slot is touched.
    if (spec.kind == pdf::PageSpec::Kind::image && !fs::exists(platform::fsPath(spec.image.path))) return false;
    r.texts[i] = j.at("text").get<std::string>();
    r.reviewed[i] = j.at("reviewed").get<uint8_t>();
    r.changes[i] = changesOf(j.at("changes"));
    r.blocks[i] = blocksOf(j.at("blocks"));
    r.marks[i] = j.at("marks").get<uint8_t>();
    // The spec goes in last, once everything has been read. A throw further up can leave a new
    // text in its slot, but the page is then reported as not taken.
    r.pages[i] = std::move(spec);
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

// The page's marks noted on the job again, as when it was read.
void noteAgain(PageRun& r, std::size_t i) {
  // Marks are bits: 10 is kMarkTurned (2) and kMarkReduced (8), which gives noteTurned, then
  // noteImageFrame with true and false, then countPage with false.
  const uint8_t m = r.marks[i];
  const auto page = static_cast<int64_t>(i + 1);
  if (m & kMarkTurned) r.app.noteTurned(*r.job, page);
  if (m & kMarkMissingFont) r.app.noteMissingFont(*r.job, page);
  if (m & (kMarkReduced | kMarkFirstFrame)) {
    r.app.noteImageFrame(*r.job, (m & kMarkReduced) != 0, (m & kMarkFirstFrame) != 0);
  }
  r.app.countPage(*r.job, (m & kMarkKept) != 0);
}

json basisJson(const RunBasis& b) { return {{"document", b.document}, {"langs", b.langs}, {"settings", b.settings}}; }

// No value means that the basis file could not be read. One that reads but does not parse gives an
// empty basis, which differs from any that basisOf makes, so its pages are refused with "document"
// as the reason.
std::optional<RunBasis> readBasis(const PageRun& r) {
  Result<std::string> bytes = platform::readFile(basisPath(r), kMaxPageFile);
  if (!bytes.ok()) return std::nullopt;
  try {
    const json j = json::parse(bytes.value());
    return RunBasis{j.at("document").get<std::string>(), j.at("langs").get<std::string>(),
                    j.at("settings").get<std::string>()};
  } catch (const json::exception&) {
    return RunBasis{};
  }
}

void emptyFolder(const std::string& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(platform::fsPath(dir), ec), end; !ec && it != end; it.increment(ec)) {
    // An error code of its own: the loop ends on ec, and one entry that cannot be removed must not
    // keep the others from being tried.
    std::error_code gone;
    fs::remove_all(it->path(), gone);
  }
}

}  // namespace

RunBasis basisOf(const PageRun& r) {
  const Job& job = *r.job;
  std::error_code ec;
  const auto size = fs::file_size(platform::fsPath(job.Src), ec);
  const auto changed = fs::last_write_time(platform::fsPath(job.Src), ec).time_since_epoch();
  RunBasis b;
  // Size, time of last change in nanoseconds and page count, one blank apart: a rebuilt document
  // of 5000 bytes and 3 pages gives "5000 <time> 3 rebuilt".
  b.document = std::to_string(ec ? 0 : size) + " " +
               std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(changed).count()) + " " +
               std::to_string(r.pages.size()) + (r.rebuild ? " rebuilt" : "");
  b.langs = r.langSet;
  b.settings = "dpi " + std::to_string(job.DPI) + (job.Rotate ? " rotate" : "") + (r.keepExisting ? " keep" : "") +
               " outputs";
  for (Output o : job.Outputs) b.settings += " " + std::string(word(o));
  // Page files hold values by position and enums as numbers, with no format mark of their own. The
  // version here is what keeps pages of another version from being read with a changed layout.
  b.settings += std::string(" version ") + kVersion;
  return b;
}

std::string differs(const RunBasis& before, const RunBasis& now) {
  if (before.document != now.document) return "document";
  if (before.langs != now.langs) return "langs";
  if (before.settings != now.settings) return "settings";
  return "";
}

std::vector<uint8_t> takeEarlierPages(PageRun& r, const RunBasis& now, std::string& why) {
  std::vector<uint8_t> taken(r.pages.size(), 0);
  why.clear();
  if (std::optional<RunBasis> before = readBasis(r)) {
    why = differs(*before, now);
    if (why.empty()) {
      for (std::size_t i = 0; i < taken.size(); ++i) {
        if (r.stop.stop_requested()) break;
        if (!takePage(r, i)) continue;
        // noteAgain reads the marks that takePage has just put in the slot, so it can only follow
        // a page that was taken.
        taken[i] = 1;
        noteAgain(r, i);
      }
    }
  }
  // Without a readable basis file `why` stays empty, and it is the second test that empties the
  // folder. This must come before the basis is written, which would otherwise be removed with the
  // rest.
  if (!why.empty() || std::find(taken.begin(), taken.end(), 1) == taken.end()) emptyFolder(r.jobDir);
  // Without its basis on disk no page of this run is kept for the next.
  (void)platform::writeFileAtomic(basisPath(r), basisJson(now).dump(), 0600);
  return taken;
}

void savePage(const PageRun& r, std::size_t i) {
  const pdf::PageSpec& spec = r.pages[i];
  // Samples held in memory are not written out: such a page is read again.
  if (!spec.image.bytes.empty()) return;
  // These keys are the ones takePage asks for with at(): one missing here would make every saved
  // page unreadable.
  json j = {{"kind", static_cast<int>(spec.kind)},
            {"source", spec.sourcePage},
            {"turn", spec.turn},
            {"layer", layerJson(spec.layer)},
            {"image", imageJson(spec.image)},
            {"text", r.texts[i]},
            {"reviewed", r.reviewed[i]},
            {"changes", changesJson(r.changes[i])},
            {"blocks", blocksJson(r.blocks[i])},
            {"marks", r.marks[i]}};
  try {
    const std::vector<uint8_t> bytes = json::to_cbor(j);
    (void)platform::writeFileAtomic(pagePath(r, i), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                    0600);
  } catch (const json::exception&) {
  }
}

void keepSavedPagesOnly(const PageRun& r) {
  // Names are compared without their folder, as the loop below sees only direct entries of the
  // work folder.
  auto nameOf = [](const std::string& path) { return platform::fsPath(path).filename(); };
  std::set<fs::path> keep = {kBasisFile};
  for (std::size_t i = 0; i < r.pages.size(); ++i) {
    std::error_code ec;
    // A page without its file was not finished or could not be saved; its image is not kept
    // either, since the next run reads that page again.
    if (!fs::exists(platform::fsPath(pagePath(r, i)), ec)) continue;
    keep.insert(nameOf(pagePath(r, i)));
    if (!r.pages[i].image.path.empty()) keep.insert(nameOf(r.pages[i].image.path));
  }
  std::error_code ec;
  for (fs::directory_iterator it(platform::fsPath(r.jobDir), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code gone;
    if (!keep.count(it->path().filename())) fs::remove_all(it->path(), gone);
  }
}

bool holdsSavedPages(const std::string& jobDir) {
  std::error_code ec;
  // A folder that is absent or cannot be opened sets ec, so the loop does not run and the answer
  // is false. The basis file alone does not count.
  for (fs::directory_iterator it(platform::fsPath(jobDir), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".page") return true;
  }
  return false;
}

}  // namespace zimbrel::pipeline
