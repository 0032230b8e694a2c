// The review of a finished job: the page results kept in its work folder,
// the page images rendered for it, and its outputs written again with the
// user's choices.
#include "pipeline/review.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "pipeline/assemble.h"
#include "pipeline/outputs.h"
#include "pipeline/page_layout.h"
#include "pipeline/text_layer.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::pipeline {
namespace {

using nlohmann::json;

constexpr unsigned kPrivateMode = 0600;
// A record larger than this was not written by a run: a page of text is a
// few kilobytes, its word table some tens.
constexpr std::uint64_t kMaxRecordBytes = 1ull << 30;
constexpr std::uint64_t kMaxViewBytes = 64ull << 20;
// A page at screen resolution renders in well under a second; one that takes
// this long is not waited for by the page that asked.
constexpr std::chrono::seconds kViewRenderTime{60};

std::string inWork(const std::string& jobDir, const std::string& name) { return platform::joinPath(jobDir, name); }

std::string jobDirOf(const App& app, const Job& job) { return platform::joinPath(app.workDir, job.ID); }

json boxJson(const pdf::Box& b) { return json::array({b.x0, b.y0, b.x1, b.y1}); }

pdf::Box boxOf(const json& j) {
  if (!j.is_array() || j.size() != 4) return {};
  return {j[0].get<double>(), j[1].get<double>(), j[2].get<double>(), j[3].get<double>()};
}

json layerJson(const pdf::TextLayer& layer) {
  json lines = json::array();
  for (const pdf::Line& l : layer.lines) {
    json words = json::array();
    for (const pdf::Word& w : l.words) words.push_back({{"t", w.text}, {"box", boxJson(w.box)}});
    lines.push_back({{"box", boxJson(l.box)}, {"words", std::move(words)}});
  }
  return {{"w", layer.width}, {"h", layer.height}, {"skew", layer.skew}, {"lines", std::move(lines)}};
}

pdf::TextLayer layerOf(const json& j) {
  pdf::TextLayer layer;
  layer.width = j.at("w").get<int>();
  layer.height = j.at("h").get<int>();
  layer.skew = j.at("skew").get<double>();
  for (const json& l : j.at("lines")) {
    pdf::Line line{boxOf(l.at("box")), {}};
    for (const json& w : l.at("words")) line.words.push_back({w.at("t").get<std::string>(), boxOf(w.at("box"))});
    layer.lines.push_back(std::move(line));
  }
  return layer;
}

// A page image held in memory (decoded samples) goes to a file of its own
// beside the record.
Result<json> imageJson(const pdf::PageImage& im, const std::string& jobDir, std::size_t index) {
  json j = {{"jpeg", im.jpeg},   {"path", im.path},       {"width", im.width}, {"height", im.height},
            {"comp", im.components}, {"dpiX", im.dpiX}, {"dpiY", im.dpiY},   {"png", im.png},
            {"bits", im.bits},   {"ccitt", im.ccitt}};
  if (!im.bytes.empty()) {
    const std::string name = "image-" + std::to_string(index + 1) + ".bin";
    if (Error e = platform::writeFileAtomic(inWork(jobDir, name), im.bytes, kPrivateMode); !e.ok()) return e;
    j["bytes"] = name;
  }
  return j;
}

Result<pdf::PageImage> imageOf(const json& j, const std::string& jobDir) {
  pdf::PageImage im;
  im.jpeg = j.at("jpeg").get<bool>();
  im.path = j.at("path").get<std::string>();
  im.width = j.at("width").get<int>();
  im.height = j.at("height").get<int>();
  im.components = j.at("comp").get<int>();
  im.dpiX = j.at("dpiX").get<double>();
  im.dpiY = j.at("dpiY").get<double>();
  im.png = j.at("png").get<bool>();
  im.bits = j.at("bits").get<int>();
  im.ccitt = j.at("ccitt").get<bool>();
  if (j.contains("bytes")) {
    Result<std::string> bytes = platform::readFile(inWork(jobDir, j.at("bytes").get<std::string>()));
    if (!bytes.ok()) return bytes.error();
    im.bytes = std::move(bytes).value();
  }
  return im;
}

json blocksJson(const DocxPage& page) {
  json blocks = json::array();
  for (const DocxBlock& b : page) blocks.push_back({{"lines", b.lines}, {"rows", b.rows}});
  return blocks;
}

DocxPage blocksOf(const json& j) {
  DocxPage page;
  for (const json& b : j) {
    page.push_back({b.at("lines").get<std::vector<std::string>>(),
                    b.at("rows").get<std::vector<std::vector<std::string>>>()});
  }
  return page;
}

Result<json> pageJson(const PageRun& run, std::size_t i) {
  const pdf::PageSpec& spec = run.pages[i];
  json changes = json::array();
  for (const auto& c : run.changes[i]) changes.push_back({{"old", c.Old}, {"new", c.New}, {"word", c.Word}});
  json page = {{"text", run.texts[i]},
               {"reviewed", run.reviewed[i] != 0},
               {"blocks", blocksJson(run.blocks[i])},
               {"changes", std::move(changes)},
               {"table", run.tables[i]},
               {"kind", static_cast<int>(spec.kind)},
               {"source", spec.sourcePage},
               {"turn", spec.turn},
               {"layer", layerJson(spec.layer)}};
  if (spec.kind == pdf::PageSpec::Kind::image) {
    Result<json> image = imageJson(spec.image, run.jobDir, i);
    if (!image.ok()) return image.error();
    page["image"] = std::move(image).value();
  }
  return page;
}

Error gone(const std::string& why) { return Error::fail(ErrorCode::kGone, why); }

// The kept run of `job`, read back into a run record whose outputs can be
// written again; with `onlyImage`, the page images held in memory are read
// for that page (from 0) alone.
Result<std::unique_ptr<PageRun>> loadRun(App& app, const std::shared_ptr<Job>& job, const CmdRunner& runner,
                                         std::optional<std::size_t> onlyImage = std::nullopt) {
  const std::string jobDir = jobDirOf(app, *job);
  Result<std::string> text = platform::readFile(inWork(jobDir, kReviewRecord), kMaxRecordBytes);
  if (!text.ok()) return gone("review: " + text.error().detail());
  json record = json::parse(text.value(), nullptr, false);
  if (record.is_discarded() || !record.is_object()) return gone("review: damaged record");
  try {
    const json& pages = record.at("pages");
    auto run = std::make_unique<PageRun>(app, job, std::stop_token(), runner, pages.size());
    run->jobDir = jobDir;
    {
      // Outputs written again keep the form the first ones took.
      MutexLock lock(app.mu);
      run->pdfa = app.state(*job).Pdfa;
    }
    run->rebuild = record.at("rebuild").get<bool>();
    run->dpis = record.at("dpis").get<std::vector<int>>();
    for (const json& s : record.at("sizes")) {
      run->sizes.push_back({s.at(0).get<double>(), s.at(1).get<double>(), s.at(2).get<int>()});
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const json& p = pages[i];
      run->texts[i] = p.at("text").get<std::string>();
      run->reviewed[i] = p.at("reviewed").get<bool>() ? 1 : 0;
      run->blocks[i] = blocksOf(p.at("blocks"));
      run->tables[i] = p.at("table").get<std::string>();
      for (const json& c : p.at("changes")) {
        run->changes[i].push_back(
            {c.at("old").get<std::string>(), c.at("new").get<std::string>(), c.at("word").get<int64_t>()});
      }
      pdf::PageSpec& spec = run->pages[i];
      const int kind = p.at("kind").get<int>();
      if (kind < 0 || kind > static_cast<int>(pdf::PageSpec::Kind::image)) return gone("review: damaged record");
      spec.kind = static_cast<pdf::PageSpec::Kind>(kind);
      spec.sourcePage = p.at("source").get<int64_t>();
      spec.turn = p.at("turn").get<int>();
      spec.layer = layerOf(p.at("layer"));
      if (p.contains("image") && (!onlyImage || *onlyImage == i)) {
        Result<pdf::PageImage> image = imageOf(p.at("image"), jobDir);
        if (!image.ok()) return gone("review: " + image.error().detail());
        spec.image = std::move(image).value();
      }
    }
    return run;
  } catch (const std::exception& e) {
    return gone(std::string("review: damaged record (") + e.what() + ")");
  }
}

// Where word `word` of a word table stands, in fractions of its page image.
std::optional<pdf::Box> wordPlace(std::string_view table, int64_t word) {
  arabic_digits::WordTableReader rows(table);
  arabic_digits::WordRow row;
  double width = 0, height = 0;
  while (rows.next(row)) {
    if (row.level == arabic_digits::kPageLevel && row.box) {
      width = static_cast<double>(row.box->width);
      height = static_cast<double>(row.box->height);
    }
    if (row.level != arabic_digits::kWordLevel || row.word != word) continue;
    if (!row.box || width <= 0 || height <= 0 || row.box->width <= 0 || row.box->height <= 0) return std::nullopt;
    const auto left = static_cast<double>(row.box->left), top = static_cast<double>(row.box->top);
    return pdf::Box{left / width, top / height, (left + static_cast<double>(row.box->width)) / width,
                    (top + static_cast<double>(row.box->height)) / height};
  }
  return std::nullopt;
}

// The word of the table as the engine read it, and its box in pixels.
std::optional<pdf::Word> tableWord(std::string_view table, int64_t word) {
  arabic_digits::WordTableReader rows(table);
  arabic_digits::WordRow row;
  while (rows.next(row)) {
    if (row.level != arabic_digits::kWordLevel || row.word != word || !row.box) continue;
    const auto left = static_cast<double>(row.box->left), top = static_cast<double>(row.box->top);
    return pdf::Word{std::string(row.text),
                     {left, top, left + static_cast<double>(row.box->width), top + static_cast<double>(row.box->height)}};
  }
  return std::nullopt;
}

bool sameBox(const pdf::Box& a, const pdf::Box& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// The words of the table's lines with `changes` in place, one blank apart:
// what the page's blocks are checked against.
std::string tableText(std::string_view table, const std::vector<arabic_digits::ReviewChange>& changes) {
  std::string text;
  for (const TableLine& l : tableLines(table, changes)) {
    for (const pdf::Word& w : l.line.words) text += (text.empty() ? "" : " ") + w.text;
  }
  return text;
}

// Page i of `run` with the proposals of `refused` (indexes into its
// changes) put back to the engine's reading: in its text layer (the word on
// the proposal's box), in its blocks and text (made again from the word
// table), and out of its changes.
void refuseOnPage(PageRun& run, std::size_t i, const std::set<std::size_t>& refused) {
  std::vector<arabic_digits::ReviewChange> kept;
  for (std::size_t k = 0; k < run.changes[i].size(); ++k) {
    const arabic_digits::ReviewChange& c = run.changes[i][k];
    if (!refused.count(k)) {
      kept.push_back(c);
      continue;
    }
    std::optional<pdf::Word> engine = tableWord(run.tables[i], c.Word);
    if (!engine) continue;
    for (pdf::Line& line : run.pages[i].layer.lines) {
      for (pdf::Word& w : line.words) {
        if (sameBox(w.box, engine->box)) w.text = engine->text;
      }
    }
    if (run.blocks[i].empty()) {
      // Tesseract's own text was kept: the proposal is put back where it
      // stands in it.
      std::size_t at = run.texts[i].find(c.New);
      if (at != std::string::npos) run.texts[i].replace(at, c.New.size(), c.Old);
    }
  }
  if (!run.blocks[i].empty()) {
    DocxPage blocks = pageBlocks(run.tables[i], kept, tableText(run.tables[i], kept));
    if (!blocks.empty()) {
      run.texts[i] = blocksText(blocks);
      run.blocks[i] = std::move(blocks);
    }
  }
  run.changes[i] = std::move(kept);
}

// Removes from the work folder what the record does not name: the tools'
// texts, tables and renders of pages, which a finished job would otherwise
// keep until it goes.
void pruneWork(const PageRun& run) {
  std::set<std::string> kept{kReviewRecord};
  for (std::size_t i = 0; i < run.pages.size(); ++i) {
    const pdf::PageSpec& spec = run.pages[i];
    if (spec.kind != pdf::PageSpec::Kind::image) continue;
    if (!spec.image.bytes.empty()) kept.insert("image-" + std::to_string(i + 1) + ".bin");
    const std::filesystem::path file = platform::fsPath(spec.image.path);
    if (file.parent_path() == platform::fsPath(run.jobDir)) kept.insert(platform::pathText(file.filename()));
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator it(platform::fsPath(run.jobDir), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (kept.count(platform::pathText(it->path().filename()))) continue;
    std::error_code gone;
    std::filesystem::remove_all(it->path(), gone);
  }
}

}  // namespace

Error keepForReview(const PageRun& run) {
  json pages = json::array();
  for (std::size_t i = 0; i < run.texts.size(); ++i) {
    Result<json> page = pageJson(run, i);
    if (!page.ok()) return page.error();
    pages.push_back(std::move(page).value());
  }
  json sizes = json::array();
  for (const pdf::PageSize& s : run.sizes) sizes.push_back(json::array({s.width, s.height, s.rotate}));
  json record = {{"rebuild", run.rebuild}, {"dpis", run.dpis}, {"sizes", std::move(sizes)}, {"pages", std::move(pages)}};
  // Bytes that are not UTF-8 (a page text of an old PDF) are kept as U+FFFD
  // rather than refused: the review is a look, the outputs were written whole.
  const std::string bytes = record.dump(-1, ' ', false, json::error_handler_t::replace);
  if (Error e = platform::writeFileAtomic(inWork(run.jobDir, kReviewRecord), bytes, kPrivateMode); !e.ok()) return e;
  pruneWork(run);
  return Error();
}

Result<std::string> reviewDocument(App& app, const Job& job) {
  const std::string jobDir = jobDirOf(app, job);
  Result<std::string> text = platform::readFile(inWork(jobDir, kReviewRecord), kMaxRecordBytes);
  if (!text.ok()) return gone("review: " + text.error().detail());
  json record = json::parse(text.value(), nullptr, false);
  if (record.is_discarded() || !record.is_object()) return gone("review: damaged record");
  try {
    json pages = json::array();
    int64_t n = 0;
    for (const json& p : record.at("pages")) {
      const std::string table = p.at("table").get<std::string>();
      const bool turned = p.at("turn").get<int>() != 0;
      json proposals = json::array();
      for (const json& c : p.at("changes")) {
        json one = {{"n", n++}, {"old", c.at("old")}, {"new", c.at("new")}};
        // A page read turned shows its words elsewhere than its render.
        std::optional<pdf::Box> place = turned ? std::nullopt : wordPlace(table, c.at("word").get<int64_t>());
        if (place) one["box"] = boxJson(*place);
        proposals.push_back(std::move(one));
      }
      pages.push_back({{"text", p.at("text")}, {"proposals", std::move(proposals)}});
    }
    return json{{"pages", std::move(pages)}}.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return gone(std::string("review: damaged record (") + e.what() + ")");
  }
}

Result<std::string> reviewPageImage(App& app, const std::shared_ptr<Job>& job, int64_t page, const CmdRunner& run) {
  if (page < 1) return Error::fail(ErrorCode::kNotFound, "page " + std::to_string(page));
  const std::string jobDir = jobDirOf(app, *job);
  const std::string work = inWork(jobDir, "vue-" + std::to_string(page));
  // A page drawn once is served as it was drawn: the record, which can be
  // large, is read only to draw one. Without a record the job has no review.
  std::error_code ec;
  if (std::filesystem::is_regular_file(platform::fsPath(inWork(jobDir, kReviewRecord)), ec)) {
    if (Result<std::string> cached = platform::readFile(work + ".jpg", kMaxViewBytes); cached.ok()) return cached;
  }
  Result<std::unique_ptr<PageRun>> kept = loadRun(app, job, run, static_cast<std::size_t>(page - 1));
  if (!kept.ok()) return kept.error();
  PageRun& r = *kept.value();
  if (static_cast<std::size_t>(page) > r.pages.size()) {
    return Error::fail(ErrorCode::kNotFound, "page " + std::to_string(page));
  }
  // An image job's page is drawn as its PDF page shows it: a PDF of that
  // one page, without its text, rendered as a PDF job's page is.
  std::string source = job->Src;
  int at = static_cast<int>(page);
  if (job->Kind == JobKind::image) {
    pdf::Document doc;
    doc.pages.push_back(r.pages[static_cast<std::size_t>(page - 1)]);
    doc.pages.back().layer = {};
    source = work + ".pdf";
    at = 1;
    Result<pdf::Written> written = pdf::write(doc, source);
    if (!written.ok()) return written.error();
  }
  CmdOptions limits;
  limits.timeLimit = kViewRenderTime;
  CmdResult render = run({}, tool(app, engine::kPdftoppm), engine::pdftoppmArgs(at, kViewDpi, source, work), limits);
  if (!render.error.ok()) return render.error;
  return platform::readFile(work + ".jpg", kMaxViewBytes);
}

Result<JobResults> rewriteOutputs(App& app, const std::shared_ptr<Job>& job, const std::vector<int64_t>& refused,
                                  const CmdRunner& run) {
  Result<std::unique_ptr<PageRun>> kept = loadRun(app, job, run);
  if (!kept.ok()) return kept.error();
  PageRun& r = *kept.value();
  // The proposals are numbered across the job, page after page.
  std::map<std::size_t, std::set<std::size_t>> byPage;
  std::size_t total = 0;
  for (const auto& c : r.changes) total += c.size();
  for (int64_t n : refused) {
    if (n < 0 || static_cast<std::size_t>(n) >= total) {
      return Error::fail(ErrorCode::kNotFound, "proposal " + std::to_string(n));
    }
    auto left = static_cast<std::size_t>(n);
    std::size_t i = 0;
    while (left >= r.changes[i].size()) left -= r.changes[i++].size();
    byPage[i].insert(left);
  }
  for (const auto& [i, ks] : byPage) refuseOnPage(r, i, ks);
  Result<std::string> outDir = outputDir(app, *job);
  if (!outDir.ok()) return outDir.error();
  JobResults results;
  std::string full;
  if (Error e = writeRunOutputs(r, outDir.value(), false, results, full); !e.ok()) return e;
  return results;
}

}  // namespace zimbrel::pipeline
