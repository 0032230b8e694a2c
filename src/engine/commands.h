// Every command line the system gives Tesseract and the Poppler utilities,
// arguments in the order the tools receive them. Callers pass these lists as
// they are: nothing else assembles arguments for these tools.
#pragma once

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
// it has fewer: what pdfinfoArgs gives and a "Page N size: W x H pts" line a
// page.
Args pdfinfoPagesArgs(int64_t first, int64_t last, const std::string& pdf);
// pdftotext: the text of page `page` as UTF-8 on standard output.
Args pdftotextArgs(int page, const std::string& pdf);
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
