// The files Tesseract's PDF and text outputs need in the tessdata folder.
#include <filesystem>

#include "app/app.h"
#include "engine/engine.h"
#include "platform/paths.h"
#include "platform/platform.h"

extern const unsigned char zimbrel_pdf_ttf[];
extern const std::size_t zimbrel_pdf_ttf_size;

namespace zimbrel::engine {
namespace {

namespace fs = std::filesystem;

bool sameContent(const fs::path& path, std::string_view want) {
  Result<std::string> have = platform::readFile(platform::pathText(path), want.size());
  return have.ok() && have.value() == want;
}

Error writeOver(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return Error::fail(platform::pathText(path.parent_path()) + ": " + ec.message());
  return platform::writeFileAtomic(platform::pathText(path), bytes);
}

}  // namespace

std::string_view pdfFont() { return {reinterpret_cast<const char*>(zimbrel_pdf_ttf), zimbrel_pdf_ttf_size}; }

void writeTessExtras(const std::string& tessData, Log& log) {
  const fs::path dir = platform::fsPath(tessData);
  const std::pair<fs::path, std::string_view> files[] = {
      {dir / "pdf.ttf", pdfFont()},
      {dir / "configs" / "pdf", "tessedit_create_pdf 1\n"},
      {dir / "configs" / "txt", "tessedit_create_txt 1\n"},
  };
  for (const auto& [path, bytes] : files) {
    if (sameContent(path, bytes)) continue;
    Error e = writeOver(path, bytes);
    if (!e.ok()) log.line("tessdata : " + e.text());
  }
}

}  // namespace zimbrel::engine
