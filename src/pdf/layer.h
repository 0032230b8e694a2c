// The text layer's content: invisible words placed on their boxes. Internal
// to the PDF writer.
#pragma once

#include <string>
#include <vector>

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

// The slanted forms of the layer font, for a page scanned askew: glyphs half
// an em wide and half an em tall, the baseline of form v (from 0) standing
// slantAscent(v) em below the glyph's top.
inline constexpr int kSlantFonts = 5;
// Form v's ascent in the font's units (2048 an em); its descent is the rest
// of the 1024 units of its height.
int slantAscentUnits(int v);

// The font resources a layer is drawn in: `level`, whose glyphs are half an
// em wide and reach from 0.2 em below the baseline to 0.8 em above, and for
// a skewed layer `slanted`, kSlantFonts names of the slanted forms.
struct LayerFonts {
  std::string level;
  std::vector<std::string> slanted;
};

// The content stream operators of `layer` (one `q ... Q` group of invisible
// text), or "" when the layer holds no word. A skewed layer needs the
// slanted fonts.
std::string layerContent(const TextLayer& layer, const Matrix& toPage, const LayerFonts& fonts);

}  // namespace zimbrel::pdf
