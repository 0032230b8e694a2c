// Every command line the system gives Tesseract and the Poppler utilities,
// arguments in the order the tools receive them. Callers pass these lists as
// they are: nothing else assembles arguments for these tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zimbrel::engine {

using Args = std::vector<std::string>;

// Bare names of the Poppler utilities, for `tool`.
inline constexpr const char* kPdfinfo = "pdfinfo";
inline constexpr const char* kPdftotext = "pdftotext";
inline constexpr const char* kPdftoppm = "pdftoppm";

// The page's work name: `workDir` joined with "p" and the page number padded
// to five digits ("p00007"), without extension.
std::string workName(const std::string& workDir, int page);

// Tesseract: its version; the first output line names it.
Args versionArgs();
// Tesseract: the installed languages; the first output line names the
// language-data folder between double quotes.
Args listLangsArgs();
// pdfinfo: "Pages:" and the page count, or a password/encryption complaint.
Args pdfinfoArgs(const std::string& pdf);
// pdfinfo for pages `first` to `last`, or to the document's last page when
// it has fewer: what pdfinfoArgs gives and, a page, the lines "Page N size:
// W x H pts", "Page N rot: R" and its boxes ("Page N MediaBox: X0 Y0 X1 Y1",
// "Page N CropBox: ..." and the others).
Args pdfinfoPagesArgs(int64_t first, int64_t last, const std::string& pdf);
// pdftotext: the text of page `page` as UTF-8 on standard output.
Args pdftotextArgs(int page, const std::string& pdf);
// A part of a page in whole points from the top left corner of its media box
// as shown (turned by its /Rotate), as pdftotext's crop area takes it.
struct PageArea {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const PageArea&) const = default;
};
// pdftotext: the text of page `page` that lies within `area`, as UTF-8 on
// standard output, ended by a form feed.
Args pdftotextAreaArgs(int page, const PageArea& area, const std::string& pdf);
// pdftotext: the texts of pages `first` to `last` as UTF-8 on standard
// output, each ended by a form feed.
Args pdftotextRangeArgs(int first, int last, const std::string& pdf);
// pdftotext: the words of page `page` with their boxes (XHTML), in points
// from the top left corner of its crop box.
Args pdftotextBoxesArgs(int page, const std::string& pdf);
// pdftoppm: page `page` (its crop box, as viewers show it) rendered at `dpi`
// into the JPEG work + ".jpg".
Args pdftoppmArgs(int page, int dpi, const std::string& pdf, const std::string& work);
// Tesseract: orientation detection of `image` only (a "Rotate:" line).
Args osdArgs(const std::string& image, const std::string& tessData);
// Tesseract: OCR of `image` into the text work + ".txt" and the word table
// work + ".tsv" (the words and their boxes, for the PDF's text layer and the
// digit review). `rotate` lets Tesseract detect the orientation itself;
// `dpi`, when above 0, is the image's resolution.
Args ocrArgs(const std::string& image, const std::string& work, const std::string& langs, const std::string& tessData,
             bool rotate, int dpi);

}  // namespace zimbrel::engine
