// The words a PDF page already holds as text, where they stand: a page
// recognised over its own text leaves them out of its layer, so that no word
// is found twice.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "pdf/pdf.h"

namespace zimbrel::pipeline {

// Word boxes in points from the top left corner of the page's crop box, the
// page as shown (its /Rotate applied), as pdftoppm renders it.
struct OwnWords {
  double width = 0;  // the page as shown, in points
  double height = 0;
  std::vector<pdf::Box> boxes;
};

// The words of the first page of `pdftotext -bbox` output; nothing when it
// holds no page with a size.
std::optional<OwnWords> parseOwnWords(std::string_view xhtml);

// The share (0 to 1) of the page that the words' boxes cover.
double wordCover(const OwnWords& own);

// `layer` without the words whose centre lies on one of `own`'s boxes.
// The layer measures the image Tesseract read: the rendered page,
// straightened by layer.skew, then turned clockwise by `turn`.
void leaveOutOwnWords(pdf::TextLayer& layer, const OwnWords& own, int turn);

}  // namespace zimbrel::pipeline
