// Entry point: wires the subsystems together in the order of a start.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/command_line.h"
#include "app/open_documents.h"
#include "app/startup.h"
#include "appwin/appwin.h"
#include "arabic_digits/arabic_digits.h"
#include "engine/engine.h"
#include "pipeline/pipeline.h"
#include "pipeline/review.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "web/web.h"

namespace zimbrel {
namespace {

constexpr auto kWindowDelay = std::chrono::milliseconds(300);

// The program's own name, as the help's usage line shows it.
std::string programName() {
  std::string exe = platform::exePath();
  std::string name = exe.empty() ? std::string() : platform::pathText(platform::fsPath(exe).stem());
  return name.empty() ? std::string("zimbrel-ocr") : name;
}

// Options that end the start at once, before any instance is asked:
// nothing of them reaches a running one. Gives the exit status, or
// nothing when the start goes on.
std::optional<int> answerOptions(const CommandLine& cmd, Lang lang) {
  switch (cmd.action) {
    case CommandLine::Action::help:
      std::fputs(helpText(lang, programName()).c_str(), stdout);
      return 0;
    case CommandLine::Action::version:
      std::fputs(versionText().c_str(), stdout);
      return 0;
    case CommandLine::Action::badOption:
      std::fputs(badOptionText(lang, programName(), cmd.badOption).c_str(), stderr);
      return 2;
    case CommandLine::Action::run:
      break;
  }
  return std::nullopt;
}

bool allRefused(const std::vector<NamedDocument>& docs) {
  for (const auto& d : docs) {
    if (!d.refusal) return false;
  }
  return !docs.empty();
}

// A start that hands over to the running instance: its documents go there,
// their refusals are shown on its page too, and its window comes up unless
// this start was told to open none.
int handOver(const std::string& address, const std::vector<NamedDocument>& docs, Lang lang,
             const std::string& dataDir) {
  int status = 0;
  if (!docs.empty()) {
    Log log;  // standard error only: the journal is the running instance's
    std::vector<DocumentReport> reports = queueDocuments(address, docs);
    reportDocuments(log, lang, reports, /*journal=*/false);
    noteRefusals(address, reports);
    if (queuedCount(reports) < static_cast<int>(reports.size())) status = 1;
  }
  if (platform::getEnv("ZEROVO_NOBROWSER").empty()) {
    appwin::openAppWindow(address, DataDir(dataDir).window(), nullptr, steadyClock());
  }
  return status;
}

int run(const CommandLine& cmd) {
  Lang lang = terminalLang();
  if (auto status = answerOptions(cmd, lang)) return *status;
  std::vector<NamedDocument> documents = examineDocuments(cmd.documents);
  // Refused whole before anything starts, a request from a terminal ends
  // here: whoever typed it reads why. From the desktop, the start goes on,
  // so that the page can say it.
  if (allRefused(documents) && platform::stderrIsTerminal()) {
    Log log;
    reportDocuments(log, lang, queueDocuments("", documents), /*journal=*/false);
    return 1;
  }

  platform::shareAllocatorPools();
  // The reference glyphs are parsed once, before anything else can need them.
  (void)arabic_digits::glyphRefs();

  std::string dataDir = resolveDataDir();
  makeDirs(dataDir);

  // "journal.txt" is opened only once this start knows that it is the one
  // that serves: a start that hands over never opens it, so the running
  // instance's log stays intact.
  InstanceClaim claim = claimDataDir(dataDir);
  if (auto address = claim.handOver) return handOver(*address, documents, lang, dataDir);
  if (claim.busy) {
    Log log;  // standard error only, as above
    log.say(busyText(lang));
    return 1;
  }

  App app(dataDir, platform::randomHex(16));
  platform::onEndRequest([&app] { web::endForSystem(app); });
  app.log.attachFile(DataDir(dataDir).journal());
  if (!claim.lockError.ok()) app.log.line("verrou : " + claim.lockError.describe());
  makeDirs(app.binDir);
  app.load();
  {
    // The pages kept by cancelled runs of the listed jobs stay for their
    // next run; no other task exists yet.
    std::vector<std::string> listed;
    {
      MutexLock lock(app.mu);
      for (const auto& job : app.jobs) listed.push_back(job->ID);
    }
    freshWorkDir(app.workDir, listed);
  }
  bool ready;
  {
    // No other task exists yet; the lock only satisfies the contract.
    MutexLock lock(app.mu);
    engine::detectLocked(app);
    ready = engine::readyLocked(app);
    // The entry outlives the program: the settings show what is there.
    app.upd.Autostart = platform::getAutostart(kAutostartName);
  }

  web::HttpService http(app);
  std::string portText = platform::getEnv("ZEROVO_PORT");
  auto port = http.listen(portText.empty() ? "0" : portText);
  if (!port.ok()) web::endForFailure(app, port.error());
  std::string address = instanceAddress(port.value(), app.token);
  writeInstanceFile(dataDir, address);
  app.log.line(std::string(kTitle) + " " + kVersion + " prêt sur port " + std::to_string(port.value()));
  std::printf("INTERFACE: %s\n", address.c_str());
  std::fflush(stdout);

  app.process = [&app](std::stop_token st, const std::shared_ptr<Job>& j) { return pipeline::process(app, st, j); };
  app.review.document = [&app](const std::shared_ptr<Job>& j) { return pipeline::reviewDocument(app, *j); };
  app.review.pageImage = [&app](const std::shared_ptr<Job>& j, int64_t page) {
    return pipeline::reviewPageImage(app, j, page, pipeline::systemRunner());
  };
  app.review.rewrite = [&app](const std::shared_ptr<Job>& j, const std::vector<int64_t>& refused) {
    return pipeline::rewriteOutputs(app, j, refused, pipeline::systemRunner());
  };
  app.startWorker();
  if (!documents.empty()) {
    // Sent through our own API once the server below accepts: the listener
    // already queues the connections.
    std::thread([&app, address, documents, lang] {
      std::vector<DocumentReport> reports = queueDocuments(address, documents);
      reportDocuments(app.log, lang, reports, /*journal=*/true);
      noteRefusals(address, reports);
    }).detach();
  }
  if (!ready) std::thread([&app] { engine::install(app); }).detach();
  if (platform::getEnv("ZEROVO_NOBROWSER").empty()) {
    // The window waits a moment so that the server is serving when the page
    // asks for it.
    std::string base = "http://127.0.0.1:" + std::to_string(port.value()) + "/";
    std::thread([&app, address, base] {
      std::this_thread::sleep_for(kWindowDelay);
      appwin::openAppWindow(address, DataDir(app.dataDir).window(),
                            appwin::quitIfIdle([&app] { return appwin::idle(app); }, base, app.token), app.clock);
    }).detach();
  }
  http.routes(port.value());
  web::endForFailure(app, http.serve());
}

}  // namespace
}  // namespace zimbrel

int main(int argc, char** argv) {
  zimbrel::platform::attachStandardStreams();
  auto args = zimbrel::platform::programArgs(argc, argv);
  zimbrel::platform::endProcess(zimbrel::run(zimbrel::parseCommandLine(args)));
}
