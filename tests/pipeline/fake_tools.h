// A stand-in for Tesseract and Poppler behind the pipeline's runner seam:
// each "program" writes the files its real counterpart writes, with contents
// that name the page, so the tests can follow every page to the outputs.
#pragma once

#include <leptonica/allheaders.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "common/pdf_file.h"
#include "common/scratch.h"
#include "common/tiny_image.h"
#include "pipeline/runner.h"

namespace zimbrel::pipeline::testing {

namespace fs = std::filesystem;
using zimbrel::testing::readBytes;
using zimbrel::testing::tinyImage;
using zimbrel::testing::writeBytes;

inline std::string commandOutput(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The text of a PDF as pdftotext reads it, pages separated by form feeds.
inline std::string pdfText(const std::string& pdf) { return commandOutput("pdftotext -q '" + pdf + "' - 2>/dev/null"); }

// What pdfinfo says of the first page of a PDF.
inline std::string pdfInfo(const std::string& pdf) { return commandOutput("pdfinfo '" + pdf + "' 2>/dev/null"); }

// Tesseract's word table of a page whose text is the words "page" and N.
// The word table of page `page`, its words recognised with confidence `conf`.
inline std::string wordTable(int page, int conf = 95) {
  const std::string n = std::to_string(page), c = std::to_string(conf);
  return "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
         "1\t1\t0\t0\t0\t0\t0\t0\t16\t8\t-1\t\n"
         "4\t1\t1\t1\t1\t0\t1\t1\t14\t5\t-1\t\n"
         "5\t1\t1\t1\t1\t1\t1\t1\t8\t5\t" +
         c + "\tpage\n" + "5\t1\t1\t1\t1\t2\t11\t1\t4\t5\t" + c + "\t" + n + "\n";
}

struct Call {
  std::string program;  // file name only: "pdftoppm", "tesseract", ...
  std::vector<std::string> args;
  CmdOptions options;
};

// Page numbers in the work names ("…/p00012") and in "-f N".
inline int pageOfWork(const std::string& work) { return std::stoi(fs::path(work).filename().string().substr(1)); }

class FakeTools {
 public:
  // What pdfinfo prints and whether it fails; whether only its runs asked
  // for page sizes ("-f") fail.
  std::string pdfinfoOutput = "Pages: 1\n";
  bool pdfinfoFails = false;
  bool pdfinfoSizesFail = false;
  // The existing text of each PDF page (pdftotext), by page number.
  std::map<int, std::string> existingText;
  // What a run limited to a crop area ("-x") reads of a page, by page number.
  std::map<int, std::string> croppedText;
  std::string pdftotextWarnings;  // printed on standard error by every pdftotext run
  // What pdftoppm prints on standard error, by page number.
  std::map<int, std::string> renderMessages;
  // pdftotext runs over more than one page fail, or leave out their last
  // pages.
  bool pdftotextRangeFails = false;
  int pdftotextRangeLoses = 0;
  // The recognised text of each page (Tesseract), by page number; default "page N".
  std::map<int, std::string> ocrText;
  // Pages whose recognition fails (always, or only the first time), and the
  // angle orientation detection gives.
  std::vector<int> ocrFails;
  std::string ocrFailure;  // what a failed recognition prints; "" for the usual
  std::vector<int> ocrFailsOnce;
  int osdAngle = 0;
  double osdConfidence = 5;
  // The confidence of the words of each page as it stands (default 95), and
  // of every page recognised again turned.
  std::map<int, int> ocrConfidence;
  int turnedConfidence = 95;
  // Called before each program runs; may block (for cancellation tests).
  std::function<void(const Call&, std::stop_token)> before;

  CmdRunner runner() {
    return [this](std::stop_token stop, const std::string& program, const std::vector<std::string>& args,
                  const CmdOptions& options) { return run(stop, program, args, options); };
  }

  std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  int count(const std::string& program) {
    int n = 0;
    for (const Call& c : calls()) n += c.program == program;
    return n;
  }

 private:
  static CmdResult fail(const std::string& program, const std::string& output) {
    CmdResult r;
    r.output = output;
    r.error = Error::fail(ErrorCode::kTool, program + " : exit status 1 " + lastLine(output));
    return r;
  }

  CmdResult run(std::stop_token stop, const std::string& path, const std::vector<std::string>& args,
                const CmdOptions& options) {
    Call call{fs::path(path).filename().string(), args, options};
    {
      std::lock_guard<std::mutex> lock(mu_);
      calls_.push_back(call);
    }
    if (before) before(call, stop);
    if (stop.stop_requested()) {
      CmdResult r;
      r.error = Error::fail(ErrorCode::kCancelled, "signal 9");
      return r;
    }
    const std::string& p = call.program;
    CmdResult r;
    if (p == "pdfinfo") {
      bool sizes = std::find(args.begin(), args.end(), "-f") != args.end();
      return pdfinfoFails || (sizes && pdfinfoSizesFail) ? fail(p, pdfinfoOutput)
                                                         : CmdResult{pdfinfoOutput, "", Error()};
    } else if (p == "pdftotext") {
      const int first = std::stoi(args[1]), last = std::stoi(args[3]);
      if (first != last && pdftotextRangeFails) return fail(p, "Syntax Error: damaged page");
      std::string text;  // each page ended by a form feed, as Poppler prints it
      const bool area = std::find(args.begin(), args.end(), "-x") != args.end();
      std::map<int, std::string>& texts = area ? croppedText : existingText;
      for (int page = first; page <= last - (first != last ? pdftotextRangeLoses : 0); ++page)
        text += (texts.count(page) ? texts[page] : "") + "\f";
      if (options.separateStderr) {
        r.output = text;
        r.errors = pdftotextWarnings;
        if (options.keepOutput > 0 && text.size() > options.keepOutput) {  // as runCmd keeps it
          r.output = text.substr(0, options.keepOutput);
          r.outputCut = true;
        }
      } else {
        r.output = pdftotextWarnings + text;
      }
    } else if (p == "pdftoppm") {
      writeBytes(args.back() + ".jpg", tinyImage(IFF_JFIF_JPEG));
      const int page = std::stoi(args[1]);
      if (renderMessages.count(page)) r.output = renderMessages[page];
    } else if (p == "tesseract" && args[1] == "-") {
      r.output = "Page number: 0\nOrientation in degrees: 0\nRotate: " + std::to_string(osdAngle) +
                 "\nOrientation confidence: " + std::to_string(osdConfidence) + "\n";
    } else if (p == "tesseract") {
      int page = pageOfWork(args[1]);
      for (int f : ocrFails) {
        if (f == page) return fail(p, ocrFailure.empty() ? "Error during processing of page " + std::to_string(page) : ocrFailure);
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        auto once = std::find(ocrFailsOnce.begin(), ocrFailsOnce.end(), page);
        if (once != ocrFailsOnce.end()) {
          ocrFailsOnce.erase(once);
          return fail(p, "Error in pixReadStreamJpeg: read error at scanline 0");
        }
      }
      writeBytes(args[1] + ".txt", ocrText.count(page) ? ocrText[page] : "page " + std::to_string(page) + "\n");
      for (const auto& a : args) {
        if (a != "tessedit_create_tsv=1") continue;
        const bool turned = args[1].ends_with("t");
        writeBytes(args[1] + ".tsv", wordTable(page, turned                      ? turnedConfidence
                                                     : ocrConfidence.count(page) ? ocrConfidence[page]
                                                                                 : 95));
      }
    }
    return r;
  }

  std::mutex mu_;
  std::vector<Call> calls_;
};

// A data folder with an App whose engine record points at a tessdata folder
// holding `langs`, and whose results folder is "out" in the same scratch.
class PipelineFixture {
 public:
  explicit PipelineFixture(const std::vector<std::string>& langs = {"fra", "ara", "eng", "osd"}) {
    tessdata = root + "/tessdata";
    fs::create_directories(tessdata);
    for (const auto& l : langs) writeBytes(tessdata + "/" + l + ".traineddata", "");
    fs::create_directories(root + "/data");
    app = std::make_unique<App>(root + "/data", std::string(32, '0'));
    app->setup.Tesseract = "/opt/fake/tesseract";
    app->setup.TessData = tessdata;
    app->setup.Poppler = root + "/poppler";  // empty: tool() falls back to the search path
    outDir = root + "/out";
    app->settings.Dir = outDir;
  }
  ~PipelineFixture() { app.reset(); }

  // A waiting job of the given kind with its stored source: a PDF of
  // `pdfPages` pages, or a PNG image.
  std::shared_ptr<Job> job(const std::string& name, const std::string& kind, const std::string& langs = "fra",
                           int pdfPages = 1) {
    JobRecord j;
    j.ID = "0123456789ab";
    j.Name = name;
    j.Kind = *kindFromWord(kind);
    j.Src = root + "/data/entrees/" + j.ID + "/source" + (kind == "pdf" ? ".pdf" : ".png");
    writeBytes(j.Src, kind == "pdf" ? zimbrel::testing::emptyPagesPdf(pdfPages) : tinyImage(IFF_PNG));
    j.Langs = langs;
    j.DPI = 300;
    j.Outputs = {Output::pdf, Output::txt, Output::docx};
    j.Status = JobStatus::running;
    return std::make_shared<Job>(j);
  }

  std::string workDir(const Job& j) const { return app->workDir + "/" + j.ID; }
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    if (!fs::exists(outDir)) return names;
    for (const auto& e : fs::directory_iterator(outDir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  zimbrel::testing::ScratchDir scratch{"pipe"};
  std::string root = scratch.path();
  std::string tessdata;
  std::string outDir;
  std::unique_ptr<App> app;
};

}  // namespace zimbrel::pipeline::testing
