// Hostile documents through the real program with the real tools, each in a
// fresh program: how each job ended, its time, the program's own peak
// memory and each tool's peak. Given the path of another build of the
// program, the same documents through it beside.
//   bench_hostile_peaks [other-program [only]]
// where `only` keeps the documents whose names hold one of its
// comma-separated parts. Each document also runs once more, cancelled a
// second after it started: how long the job took to end after the cancel.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/proc_status.h"
#include "e2e_util.h"
#include "harness.h"
#include "hostile_docs.h"
#include "tool_peaks.h"

using namespace zimbrel;
using namespace zimbrel::e2e;

namespace {

void runOne(const char* design, const std::string& exe, const std::string& base, const std::string& docs,
            const hostile::Sample& s) {
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  ToolPeaks tools(base + "/tools");
  auto env = tools.env();
  env["HOME"] = base + "/home";
  Program p(base, env);
  if (!exe.empty()) p.setExe(exe);
  if (!p.start()) {
    std::printf("%-8s %-13s did not start\n", design, s.name.c_str());
    return;
  }
  tools.take();  // the engine's detection
  auto t0 = std::chrono::steady_clock::now();
  auto ids =
      uploadJobs(p, {{"langs", "fra"}, {"dpi", s.dpi}, {"outputs", {"pdf", "txt"}}}, {{s.name, docs + "/" + s.name}});
  json job = ids.size() == 1 ? waitEnd(p, ids[0], std::chrono::minutes(20)) : json();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long peak = p.running() ? zimbrel::testing::procStatusKiB(p.pid(), "VmHWM") : -1;
  std::string outcome = !job.is_object() ? "lost" : !p.running() ? "program ended" : std::string(job["status"]);
  if (job.is_object() && !std::string(job["error"]).empty()) outcome += " (" + std::string(job["error"]) + ")";
  if (job.is_object() && job["status"] == "termine") {
    const std::string text = readBytes(job["outTxt"]);
    if (!s.text.empty() && text.find(s.text) == std::string::npos) outcome += ", text lost";
    if (!s.absent.empty() && text.find(s.absent) != std::string::npos) outcome += ", every frame read";
    const std::string pdf = docs::quote(job["outPdf"]);
    if (tool("qpdf --check " + pdf + " >/dev/null 2>&1 && echo ok || true") != "ok\n") {
      outcome += ", PDF fails qpdf --check";
    }
    if (!s.pdfAbsent.empty() && tool("pdftotext " + pdf + " - || true").find(s.pdfAbsent) != std::string::npos) {
      outcome += ", PDF shows " + s.pdfAbsent;
    }
  }
  std::string tail;
  for (const auto& [tool, use] : tools.take()) {
    char figure[96];
    std::snprintf(figure, sizeof figure, " %s %ld MB %.1f s", tool.c_str(), use.peakKiB / 1024, use.seconds);
    tail += figure;
  }
  std::printf("%-8s %-16s %7.1f s  program %5ld MB  %-40s tools:%s\n", design, s.name.c_str(), secs,
              peak < 0 ? -1 : peak / 1024, outcome.c_str(), tail.c_str());
  std::fflush(stdout);
}

// The same document again, cancelled `after` its upload (or as soon as it
// runs): how long the job took to end after the cancel.
void cancelOne(const char* design, const std::string& exe, const std::string& base, const std::string& docs,
               const hostile::Sample& s, std::chrono::milliseconds after = std::chrono::seconds(1)) {
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  Program p(base, {{"HOME", base + "/home"}});
  if (!exe.empty()) p.setExe(exe);
  if (!p.start()) return;
  auto ids =
      uploadJobs(p, {{"langs", "fra"}, {"dpi", s.dpi}, {"outputs", {"pdf", "txt"}}}, {{s.name, docs + "/" + s.name}});
  if (ids.size() != 1) return;
  std::this_thread::sleep_for(after);
  const json before = jobById(p, ids[0]);
  if (before.is_object() && before["status"] != "encours") {
    std::printf("%-8s %-16s cancel: already %s\n", design, s.name.c_str(), std::string(before["status"]).c_str());
    return;
  }
  auto t0 = std::chrono::steady_clock::now();
  (void)p.post("cancel", json({{"id", ids[0]}}).dump());
  json job = waitEnd(p, ids[0], std::chrono::minutes(20));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-8s %-16s cancel at %.1f s: ended %s %.2f s after it\n", design, s.name.c_str(),
              static_cast<double>(after.count()) / 1000, job.is_object() ? std::string(job["status"]).c_str() : "never",
              secs);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string other = argc > 1 ? argv[1] : "";
  const std::string only = argc > 2 ? argv[2] : "";
  ScratchDir dir;
  const std::string docs = dir.path() + "/docs";
  std::filesystem::create_directories(docs);
  std::vector<std::string> wanted;
  for (std::size_t at = 0; at <= only.size();) {
    const std::size_t comma = std::min(only.find(',', at), only.size());
    wanted.push_back(only.substr(at, comma - at));
    at = comma + 1;
  }
  for (const hostile::Sample& s : hostile::corpus(docs)) {
    if (std::none_of(wanted.begin(), wanted.end(),
                     [&](const std::string& w) { return s.name.find(w) != std::string::npos; })) {
      continue;
    }
    runOne("this", "", dir.path() + "/this", docs, s);
    if (!other.empty()) runOne("other", other, dir.path() + "/other", docs, s);
    cancelOne("this", "", dir.path() + "/this", docs, s);
    if (!other.empty()) cancelOne("other", other, dir.path() + "/other", docs, s);
  }
  // A one-page document followed by 300 MB after its end, which qpdf repairs
  // by reading it all inside its open: cancelled at several moments of the
  // run, each ends as soon as the others.
  if (std::none_of(wanted.begin(), wanted.end(), [](const std::string& w) { return w.empty() || w == "padded"; })) {
    return 0;
  }
  const hostile::Sample padded{"padded.pdf", 200, "termine", "", "Bonjour", ""};
  {
    std::ofstream out(docs + "/padded.pdf", std::ios::binary);
    out << hostile::onePagePdf(612, 792, hostile::kHello) << "\n%";
    const std::string piece(1 << 20, 'x');
    for (int i = 0; i < 300; ++i) out << piece;
    out << "\n";
  }
  runOne("this", "", dir.path() + "/this", docs, padded);
  if (!other.empty()) runOne("other", other, dir.path() + "/other", docs, padded);
  for (int ms : {1000, 2500, 3500, 4000, 4500, 5500}) {
    cancelOne("this", "", dir.path() + "/this", docs, padded, std::chrono::milliseconds(ms));
    if (!other.empty()) cancelOne("other", other, dir.path() + "/other", docs, padded, std::chrono::milliseconds(ms));
  }
}
