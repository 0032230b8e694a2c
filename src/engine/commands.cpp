/*
 * Builds the argument lists for Tesseract and the Poppler utilities; no tool is run here. The
 * lists leave out the program itself, which the caller puts in front. Order matters within them,
 * as options and their values are neighbours and files are told apart by position. workName gives
 * a path without extension, the form that pdftoppmArgs and ocrArgs take as `work`.
 */
#include "engine/commands.h"

#include <cstdio>

#include "platform/paths.h"

namespace zimbrel::engine {
namespace {}  // namespace

std::string workName(const std::string& workDir, int page) {
  char name[24];
  // Five digits are a minimum: page 123456 gives "p123456", which still fits the buffer. Names
  // sort in page order only up to 99999.
  std::snprintf(name, sizeof name, "p%05d", page);
  return platform::joinPath(workDir, name);
}

Args versionArgs() { return {"--version"}; }

Args listLangsArgs() { return {"--list-langs"}; }

Args pdfinfoArgs(const std::string& pdf) { return {pdf}; }

Args pdfinfoPagesArgs(int64_t first, int64_t last, const std::string& pdf) {
  return {"-f", std::to_string(first), "-l", std::to_string(last), "-box", pdf};
}

Args pdftotextArgs(int page, const std::string& pdf) { return pdftotextRangeArgs(page, page, pdf); }

Args pdftotextRangeArgs(int first, int last, const std::string& pdf) {
  // The final "-" sends the text to standard output; without it pdftotext writes a file beside the
  // PDF.
  return {"-f", std::to_string(first), "-l", std::to_string(last), "-layout", "-enc", "UTF-8", pdf, "-"};
}

Args pdftotextAreaArgs(int page, const PageArea& area, const std::string& pdf) {
  const std::string n = std::to_string(page), x = std::to_string(area.x), y = std::to_string(area.y);
  const std::string w = std::to_string(area.width), h = std::to_string(area.height);
  // At 72 DPI a pixel of the crop area is a point.
  return {"-f", n, "-l", n, "-r", "72", "-x", x, "-y", y, "-W", w, "-H", h, "-layout", "-enc", "UTF-8", pdf, "-"};
}

Args pdftotextBoxesArgs(int page, const std::string& pdf) {
  std::string n = std::to_string(page);
  return {"-f", n, "-l", n, "-bbox", "-cropbox", "-enc", "UTF-8", pdf, "-"};
}

// With "-singlefile" pdftoppm adds no page number to the output name, so the caller can tell the
// file's name in advance.
Args pdftoppmArgs(int page, int dpi, const std::string& pdf, const std::string& work) {
  std::string n = std::to_string(page);
  // The crop box is what viewers show; the rest of the media box is not
  // recognised, and a huge media box around a small crop box is not drawn.
  return {"-f",          n,   "-l", n, "-r", std::to_string(dpi), "-cropbox", "-jpeg", "-jpegopt", "quality=85",
          "-singlefile", pdf, work};
}

Args osdArgs(const std::string& image, const std::string& tessData) {
  // Mode 0 detects orientation and script without recognising text, and needs the "osd" data in
  // the tessdata folder.
  return {image, "-", "--psm", "0", "--tessdata-dir", tessData};
}

Args ocrArgs(const std::string& image, const std::string& work, const std::string& langs, const std::string& tessData,
             bool rotate, int dpi) {
  // Modes 1 and 3 both segment the page automatically; only 1 also detects orientation, which
  // needs the "osd" data.
  Args a = {image, work, "-l", langs, "--tessdata-dir", tessData, "--psm", rotate ? "1" : "3"};
  // Without a known resolution the option is left out and Tesseract settles on one itself.
  if (dpi > 0) {
    a.push_back("--dpi");
    a.push_back(std::to_string(dpi));
  }
  a.push_back("-c");
  a.push_back("tessedit_create_tsv=1");
  // A configuration file name, which Tesseract expects after the options. The word table is
  // switched on by the variable above, so it needs no configuration file.
  a.push_back("txt");
  return a;
}

}  // namespace zimbrel::engine
