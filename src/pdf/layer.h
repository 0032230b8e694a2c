// The text layer's content: invisible words placed on their boxes. Internal
// to the PDF writer.
#pragma once

#include <string>

#include "pdf/pdf.h"

namespace zimbrel::pdf {

// An affine map from image pixels to a page's user space, as PDF writes
// matrices: (x, y) goes to (a x + c y + e, b x + d y + f).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The map that puts an image of `width` x `height` pixels, shown turned
// clockwise by `rotate` degrees (0, 90, 180 or 270), over the page box
// [llx, lly, urx, ury].
Matrix imageToPage(double llx, double lly, double urx, double ury, int rotate, int width, int height);

// The content stream operators of `layer` (one `q ... Q` group, invisible
// text in the font resource `font`, whose glyphs are half an em wide and
// reach from 0.2 em below the baseline to 0.8 em above), or "" when the
// layer holds no word.
std::string layerContent(const TextLayer& layer, const Matrix& toPage, const std::string& font);

}  // namespace zimbrel::pdf
