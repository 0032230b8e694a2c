// Entry point: wires the subsystems together in the order of a start.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/open_documents.h"
#include "app/startup.h"
#include "appwin/appwin.h"
#include "arabic_digits/arabic_digits.h"
#include "engine/engine.h"
#include "pipeline/pipeline.h"
#include "platform/platform.h"
#include "web/web.h"

namespace zimbrel {
namespace {

constexpr auto kWindowDelay = std::chrono::milliseconds(300);

int run(const std::vector<std::string>& documents) {
  platform::shareAllocatorPools();
  // The reference glyphs are parsed once, before anything else can need them.
  (void)arabic_digits::glyphRefs();

  std::string dataDir = resolveDataDir();
  makeDirs(dataDir);

  // "journal.txt" is opened only once this start knows that it is the one
  // that serves: a start that hands over never opens it, so the running
  // instance's log stays intact.
  InstanceClaim claim = claimDataDir(dataDir);
  if (auto address = claim.handOver) {
    if (!documents.empty()) {
      Log log;  // standard error only: the journal is the running instance's
      queueDocuments(*address, documents, log);
    }
    // A start told to open no window opens none on the running instance
    // either: it only hands over its documents.
    if (platform::getEnv("ZEROVO_NOBROWSER").empty()) {
      appwin::openAppWindow(*address, DataDir(dataDir).window(), nullptr, steadyClock());
    }
    return 0;
  }
  if (claim.busy) {
    Log log;  // standard error only, as above
    log.line("une autre instance tient le dossier de données sans répondre");
    return 1;
  }

  App app(dataDir, platform::randomHex(16));
  platform::onEndRequest([&app] { web::endForSystem(app); });
  app.log.attachFile(DataDir(dataDir).journal());
  if (!claim.lockError.ok()) app.log.line("verrou : " + claim.lockError.describe());
  makeDirs(app.binDir);
  freshWorkDir(app.workDir);
  app.load();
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
  app.startWorker();
  if (!documents.empty()) {
    // Sent through our own API once the server below accepts: the listener
    // already queues the connections.
    std::thread([&app, address, documents] { queueDocuments(address, documents, app.log); }).detach();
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
  zimbrel::platform::endProcess(zimbrel::run(zimbrel::documentArgs(args)));
}
