// Language checks against the tessdata folder.
#include "app/app.h"
#include "base/text.h"
#include "engine/engine.h"
#include "platform/paths.h"

namespace zimbrel::engine {

// An empty folder or code counts as not installed, before any path is built.
bool langInstalled(const std::string& tessData, std::string_view code) {
  if (tessData.empty() || code.empty()) return false;
  return fileExists(platform::joinPath(tessData, std::string(code) + ".traineddata"));
}

// With an empty `tessData`, every required language comes back as missing.
std::vector<std::string> missingLangs(const std::string& tessData) {
  std::vector<std::string> missing;
  for (auto code : requiredLangs) {
    if (!langInstalled(tessData, code)) missing.emplace_back(code);
  }
  return missing;
}

// Order and duplicates are kept: with only eng and fra installed, "fra+xyz+eng" gives "fra+eng".
std::string validLangs(const std::string& tessData, const std::string& langs) {
  std::string kept;
  std::size_t start = 0;
  while (start <= langs.size()) {
    std::size_t end = langs.find('+', start);
    if (end == std::string::npos) end = langs.size();
    std::string_view code = trimAscii(std::string_view(langs).substr(start, end - start));
    if (languageCode(code) && langInstalled(tessData, code)) {
      if (!kept.empty()) kept += '+';
      kept += code;
    }
    // Without a further '+' this passes the end and stops the loop: for "eng", end is 3 and start
    // becomes 4.
    start = end + 1;
  }
  return kept;
}

std::vector<std::string> missingLangsLocked(const App& app) { return missingLangs(app.setup.TessData); }

// Takes no lock itself: the caller holds app.mu, as finishInstall does.
bool readyLocked(const App& app) {
  return !app.setup.Tesseract.empty() && !app.setup.Poppler.empty() && missingLangsLocked(app).empty();
}

}  // namespace zimbrel::engine
