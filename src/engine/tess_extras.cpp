// The file Tesseract's text output needs in the tessdata folder.
#include <filesystem>

#include "app/app.h"
#include "engine/engine.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::engine {
namespace {

namespace fs = std::filesystem;

// A file that cannot be read counts as different, so a missing one gets written.
bool sameContent(const fs::path& path, std::string_view want) {
  Result<std::string> have = platform::readFile(platform::pathText(path), want.size());
  return have.ok() && have.value() == want;
}

Error writeOver(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  // A folder that already exists is no error; with `ec`, a failure is returned as an Error instead
  // of thrown.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return Error::fail(ErrorCode::kFile, platform::pathText(path.parent_path()) + ": " + ec.message());
  return platform::writeFileAtomic(platform::pathText(path), bytes);
}

}  // namespace

void writeTessExtras(const std::string& tessData, Log& log) {
  const fs::path dir = platform::fsPath(tessData);
  const std::pair<fs::path, std::string_view> files[] = {
      {dir / "configs" / "txt", "tessedit_create_txt 1\n"},
  };
  for (const auto& [path, bytes] : files) {
    // Matching content is left alone, so a folder that cannot be written but already holds the
    // file logs nothing.
    if (sameContent(path, bytes)) continue;
    Error e = writeOver(path, bytes);
    // A failure is only logged: the caller gets no result to check.
    if (!e.ok()) log.line("tessdata : " + e.describe());
  }
}

}  // namespace zimbrel::engine
