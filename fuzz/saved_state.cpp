// Loading the saved state: "reglages.json" (before the first NUL byte of the
// input) and "liste.json" (after it). What was loaded, saved again, must load
// back to the very same files.
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "fuzz_util.h"

namespace {

void put(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

struct Saved {
  std::string settings;
  std::string jobs;
};

// One App per folder for the whole run (its threads are costly to start
// under the sanitizers); each load starts from an empty job list, as at start-up.
Saved loadFrom(zimbrel::App& app, std::string_view settings, std::string_view jobs) {
  put(app.dataDir + "/reglages.json", settings);
  put(app.dataDir + "/liste.json", jobs);
  app.jobs.clear();
  app.load();
  zimbrel::MutexLock lock(app.mu);
  return {app.encodeSettingsLocked(), app.encodeJobsLocked()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static zimbrel::fuzz::ScratchDir dirA("state");
  static zimbrel::fuzz::ScratchDir dirB("reloaded");
  static zimbrel::App first(dirA.path(), std::string(32, '0'));
  static zimbrel::App second(dirB.path(), std::string(32, '0'));
  // Without a file the log keeps every line in memory for the file to come,
  // which a long run would take for a leak.
  static const bool attached =
      first.log.attachFile(dirA.path() + "/log.txt") && second.log.attachFile(dirB.path() + "/log.txt");
  (void)attached;
  zimbrel::fuzz::Bytes in(data, size);
  const std::string_view settings = in.field();
  const std::string_view jobs = in.rest();

  Saved loaded = loadFrom(first, settings, jobs);
  FUZZ_CHECK(nlohmann::ordered_json::accept(loaded.settings));
  FUZZ_CHECK(nlohmann::ordered_json::accept(loaded.jobs));
  Saved again = loadFrom(second, loaded.settings, loaded.jobs);
  FUZZ_CHECK(again.settings == loaded.settings);
  FUZZ_CHECK(again.jobs == loaded.jobs);
  return 0;
}
