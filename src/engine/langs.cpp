// Language checks against the tessdata folder.
#include <algorithm>

#include "app/app.h"
#include "base/text.h"
#include "engine/engine.h"
#include "platform/paths.h"

namespace zimbrel::engine {
namespace {

// Codes come from uploads and end up in a file name and on Tesseract's
// command line: letters, digits and "_" only, so that none reaches outside
// the tessdata folder ("../x") or reads as an option.
bool plainCode(std::string_view code) {
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

bool langInstalled(const std::string& tessData, std::string_view code) {
  if (tessData.empty() || code.empty()) return false;
  return fileExists(platform::joinPath(tessData, std::string(code) + ".traineddata"));
}

std::vector<std::string> missingLangs(const std::string& tessData) {
  std::vector<std::string> missing;
  for (auto code : requiredLangs) {
    if (!langInstalled(tessData, code)) missing.emplace_back(code);
  }
  return missing;
}

std::string validLangs(const std::string& tessData, const std::string& langs) {
  std::string kept;
  std::size_t start = 0;
  while (start <= langs.size()) {
    std::size_t end = langs.find('+', start);
    if (end == std::string::npos) end = langs.size();
    std::string_view code = trimAscii(std::string_view(langs).substr(start, end - start));
    if (!code.empty() && code.size() <= 8 && plainCode(code) && langInstalled(tessData, code)) {
      if (!kept.empty()) kept += '+';
      kept += code;
    }
    start = end + 1;
  }
  return kept;
}

std::vector<std::string> missingLangsLocked(const App& app) { return missingLangs(app.setup.TessData); }

std::string validLangsLocked(const App& app, const std::string& langs) { return validLangs(app.setup.TessData, langs); }

bool readyLocked(const App& app) {
  return !app.setup.Tesseract.empty() && !app.setup.Poppler.empty() && missingLangsLocked(app).empty();
}

}  // namespace zimbrel::engine
