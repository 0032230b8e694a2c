// Entry point: wires the subsystems together in the order of a start.
#include <cstdio>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/startup.h"
#include "arabic_digits/arabic_digits.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "web/web.h"

namespace zimbrel {
namespace {

// ---- Seams filled by the window subsystem ---------------------------------
// Until the application window is wired in, no window is opened.
void openWindowOn(const std::string&, const std::string&, bool) {}

int run() {
  // The reference glyphs are parsed once, before anything else can need them.
  (void)arabic_digits::glyphRefs();

  std::string dataDir = resolveDataDir();
  makeDirs(dataDir);

  // "journal.txt" is opened only once this start knows that it is the one
  // that serves: a start that hands over never opens it, so the running
  // instance's log stays intact.
  if (auto address = runningInstance(dataDir)) {
    openWindowOn(*address, dataDir + "/fenetre", /*withCloseCallback=*/false);
    return 0;
  }

  App app(dataDir, randHex(16));
  app.log.attachFile(dataDir + "/journal.txt");
  makeDirs(app.binDir);
  makeDirs(app.workDir);
  app.load();
  engine::detect(app);

  web::HttpService http(app);
  std::string portText = platform::getEnv("ZEROVO_PORT");
  auto port = http.listen(portText.empty() ? "0" : portText);
  if (!port.ok()) {
    app.log.line(port.error().text());
    return 1;
  }
  std::string address = instanceAddress(port.value(), app.token);
  writeInstanceFile(dataDir, address);
  app.log.line(std::string(kTitle) + " " + kVersion + " prêt sur port " + std::to_string(port.value()));
  std::printf("INTERFACE: %s\n", address.c_str());
  std::fflush(stdout);

  app.startWorker();
  if (!engine::ready(app)) std::thread([&app] { engine::install(app); }).detach();
  if (platform::getEnv("ZEROVO_NOBROWSER").empty()) {
    openWindowOn(address, dataDir + "/fenetre", /*withCloseCallback=*/true);
  }
  http.routes(port.value());
  Error err = http.serve();
  app.log.line(err.text());
  return 1;
}

}  // namespace
}  // namespace zimbrel

int main() { zimbrel::web::endProcess(zimbrel::run()); }
