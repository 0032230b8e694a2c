// What the searchable PDF is made of, page by page: the text layer read from
// Tesseract's word table and the page image of an image job.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arabic_digits/arabic_digits.h"
#include "base/error.h"
#include "pdf/pdf.h"

namespace zimbrel::pipeline {

// The words of Tesseract's word table (tab-separated, level 4 rows are lines,
// level 5 rows their words), on the image the table's level 1 row measures,
// with the digit review's readings put in place of the numbers they replaced.
// Rows that do not parse are skipped.
pdf::TextLayer layerFromTable(std::string_view table, const std::vector<arabic_digits::reviewChange>& changes);

// The resolution an image is taken at: its own `res` (dots per inch) when it
// is usable (50 to 2,400), else the job's `jobDpi`. The page size and
// Tesseract's --dpi both follow it.
int imageDpi(int res, int jobDpi);

// The stored image of an image job as the page it becomes: a JPEG by
// reference to its file (embedded unchanged), any other format decoded to
// 8-bit grey or RGB samples (transparency seen over white), with its
// resolution by `imageDpi`.
Result<pdf::PageImage> pageImage(const std::string& path, int jobDpi);

// The PNG `path` as a page at `dpi`: by reference to its file when it holds
// 8-bit grey or RGB rows, not interlaced (its data copied into the PDF as it
// is, never decoded here), else as pageImage makes it.
Result<pdf::PageImage> pngPage(const std::string& path, int dpi);

// Width, height and resolution of the rendered JPEG `path`, as a page made
// of it at `dpi`; the file is read when the PDF is written.
Result<pdf::PageImage> renderedPage(const std::string& path, int dpi);

}  // namespace zimbrel::pipeline
