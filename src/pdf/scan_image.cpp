// A page that is one scanned image over the whole page, found with qpdf and
// its image taken out as it is stored, for the recognition to read instead
// of a render: a rendering resamples it (3,507 rows become 3,508) and its
// JPEG is coded a second time. Anything this does not recognise for certain
// leaves the page to be rendered.
// qpdf's headers warn unless told which side of their pointer change we are on.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "pdf/open.h"
#include "pdf/pdf.h"
#include "platform/platform.h"

namespace zimbrel::pdf {
namespace {

using Obj = QPDFObjectHandle;

// The most content a page of one image is drawn with ("q W 0 0 H X Y cm /Im0
// Do Q" takes forty bytes): longer content is drawing of another kind, and
// is never decoded here.
constexpr long long kMaxContentBytes = 4096;
constexpr std::size_t kMaxDepth = 28;  // q nesting, as in PDF's own limits

// a b c d e f, as PDF writes a matrix.
using Matrix6 = std::array<double, 6>;

// `m` applied before `ctm`: what "m cm" makes of the current matrix.
Matrix6 concat(const Matrix6& m, const Matrix6& c) {
  return {m[0] * c[0] + m[1] * c[2], m[0] * c[1] + m[1] * c[3],        m[2] * c[0] + m[3] * c[2],
          m[2] * c[1] + m[3] * c[3], m[4] * c[0] + m[5] * c[2] + c[4], m[4] * c[1] + m[5] * c[3] + c[5]};
}

// Reads a page's content: it must do nothing but save and restore the
// graphics state, change the matrix, and draw one XObject.
class OneDrawing : public Obj::ParserCallbacks {
 public:
  void handleObject(Obj obj, size_t, size_t) override {
    if (!obj.isOperator()) {
      if (obj.isInlineImage() || operands_.size() >= 6) return refuse();
      operands_.push_back(obj);
      return;
    }
    const std::string op = obj.getOperatorValue();
    if (op == "q" && operands_.empty() && saved_.size() < kMaxDepth) {
      saved_.push_back(ctm_);
    } else if (op == "Q" && operands_.empty() && !saved_.empty()) {
      ctm_ = saved_.back();
      saved_.pop_back();
    } else if (op == "cm" && operands_.size() == 6) {
      Matrix6 m{};
      for (std::size_t k = 0; k < 6; ++k) {
        if (!operands_[k].getValueAsNumber(m[k])) return refuse();
      }
      ctm_ = concat(m, ctm_);
    } else if (op == "Do" && operands_.size() == 1 && operands_[0].isName() && name_.empty()) {
      name_ = operands_[0].getName();
      drawn_ = ctm_;
    } else {
      return refuse();
    }
    operands_.clear();
  }
  void handleEOF() override {}

  bool ok() const { return !refused_ && !name_.empty(); }
  const std::string& name() const { return name_; }
  const Matrix6& matrix() const { return drawn_; }

 private:
  void refuse() {
    refused_ = true;
    terminateParsing();
  }

  Matrix6 ctm_{1, 0, 0, 1, 0, 0};
  Matrix6 drawn_{};
  std::vector<Matrix6> saved_;
  std::vector<Obj> operands_;
  std::string name_;
  bool refused_ = false;
};

// The page shows what its content draws and nothing else: no turn, no unit
// other than the point, no annotation, content short enough to be one
// drawing.
bool plainPage(QPDFPageObjectHelper& page) {
  Obj rotate = page.getAttribute("/Rotate", false);
  if (rotate.isInteger() && rotate.getIntValue() % 360 != 0) return false;
  if (!rotate.isNull() && !rotate.isInteger()) return false;
  Obj unit = page.getObjectHandle().getKey("/UserUnit");
  double u = 1;
  if (!unit.isNull() && (!unit.getValueAsNumber(u) || u != 1)) return false;
  Obj annots = page.getObjectHandle().getKey("/Annots");
  if (annots.isArray() && annots.getArrayNItems() > 0) return false;
  long long size = 0;
  for (Obj s : page.getPageContents()) {
    Obj length = s.getDict().getKey("/Length");
    if (!length.isInteger()) return false;
    size += length.getIntValue();
    if (size > kMaxContentBytes) return false;
  }
  return true;
}

// The number of colour components of `space` when its samples read as grey
// or RGB (device spaces and their calibrated or ICC forms), else 0.
int components(Obj space) {
  if (space.isName()) {
    const std::string n = space.getName();
    return n == "/DeviceGray" || n == "/G" ? 1 : n == "/DeviceRGB" || n == "/RGB" ? 3 : 0;
  }
  if (!space.isArray() || space.getArrayNItems() != 2 || !space.getArrayItem(0).isName()) return 0;
  const std::string family = space.getArrayItem(0).getName();
  if (family == "/CalGray") return 1;
  if (family == "/CalRGB") return 3;
  if (family != "/ICCBased" || !space.getArrayItem(1).isStream()) return 0;
  Obj n = space.getArrayItem(1).getDict().getKey("/N");
  return n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3) ? static_cast<int>(n.getIntValue()) : 0;
}

// The filters of a stream's dictionary, as names; nothing when they are not
// names.
std::optional<std::vector<std::string>> filters(Obj dict) {
  Obj f = dict.getKey("/Filter");
  std::vector<std::string> names;
  if (f.isNull()) return names;
  if (f.isName()) return std::vector<std::string>{f.getName()};
  if (!f.isArray()) return std::nullopt;
  for (Obj item : f.aitems()) {
    if (!item.isName()) return std::nullopt;
    names.push_back(item.getName());
  }
  return names;
}

bool lossless(const std::string& filter) {
  static const char* const kDecoded[] = {"/FlateDecode", "/Fl",  "/LZWDecode",     "/LZW", "/ASCIIHexDecode",
                                         "/AHx",         "/A85", "/ASCII85Decode", "/RL",  "/RunLengthDecode"};
  return std::find(std::begin(kDecoded), std::end(kDecoded), filter) != std::end(kDecoded);
}

enum class Decode { plain, inverted, other };

// How /Decode maps the `n` components: as by default, all turned round, or otherwise.
Decode decodeOf(Obj dict, int n) {
  Obj d = dict.getKey("/Decode");
  if (d.isNull()) return Decode::plain;
  if (!d.isArray() || d.getArrayNItems() != 2 * n) return Decode::other;
  bool plain = true, inverted = true;
  for (int k = 0; k < 2 * n; ++k) {
    double v = 0;
    if (!d.getArrayItem(k).getValueAsNumber(v)) return Decode::other;
    const double lo = k % 2 == 0 ? 0 : 1;
    plain = plain && v == lo;
    inverted = inverted && v == 1 - lo;
  }
  return plain ? Decode::plain : inverted ? Decode::inverted : Decode::other;
}

// The decoded samples of an image, a row at a time into a PNG.
class RowsToPng : public Pipeline {
 public:
  RowsToPng(image::PngRows& png, std::size_t rowBytes, int rows, bool invert)
      : Pipeline("png rows", nullptr), png_(png), row_(rowBytes), rows_(rows), invert_(invert) {}

  void write(unsigned char const* data, size_t len) override {
    while (len > 0 && done_ < rows_) {
      const std::size_t n = std::min(len, row_.size() - filled_);
      std::copy_n(data, n, row_.begin() + static_cast<std::ptrdiff_t>(filled_));
      filled_ += n;
      data += n;
      len -= n;
      if (filled_ < row_.size()) continue;
      if (invert_) {
        for (unsigned char& b : row_) b = static_cast<unsigned char>(~b);
      }
      if (!png_.add(row_.data())) throw std::runtime_error("the page image cannot be written");
      filled_ = 0;
      ++done_;
    }
  }
  void finish() override {}
  bool whole() const { return done_ == rows_; }

 private:
  image::PngRows& png_;
  std::vector<unsigned char> row_;
  std::size_t filled_ = 0;
  int rows_ = 0;
  int done_ = 0;
  bool invert_ = false;
};

// The image's JPEG data written as it is to `out`, when its header agrees
// with the image's dictionary.
bool takeJpeg(Obj image, int w, int h, int n, const std::string& out) {
  auto data = image.getRawStreamData();
  const std::string_view bytes(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  std::optional<image::JpegShape> shape = image::jpegShape(bytes);
  if (!shape || shape->width != w || shape->height != h || shape->components != n) return false;
  return platform::writeFileAtomic(out, bytes, 0600).ok();
}

// The image's samples, decoded by qpdf, written losslessly as the PNG `out`.
bool takeSamples(Obj image, int w, int h, int n, int bits, bool invert, const std::string& out, double dpiX,
                 double dpiY) {
  image::PngRows png;
  if (!png.open(out, w, h, n, bits, dpiX, dpiY)) return false;
  const std::size_t rowBytes = bits == 1 ? (static_cast<std::size_t>(w) + 7) / 8 : static_cast<std::size_t>(w) * n;
  RowsToPng rows(png, rowBytes, h, invert);
  bool attempted = false;
  const bool piped = image.pipeStreamData(&rows, &attempted, 0, qpdf_dl_specialized, true);
  return piped && attempted && rows.whole() && png.finish();
}

std::optional<PageScan> scanOf(QPDFPageObjectHelper& page, const std::string& work, double cap) {
  if (!plainPage(page)) return std::nullopt;
  OneDrawing drawing;
  page.parseContents(&drawing);
  if (!drawing.ok()) return std::nullopt;
  Obj xobjects = page.getAttribute("/Resources", false).getKey("/XObject");
  Obj image = xobjects.isDictionary() ? xobjects.getKey(drawing.name()) : Obj::newNull();
  if (!image.isStream()) return std::nullopt;
  Obj dict = image.getDict();
  Obj mask = dict.getKey("/ImageMask");
  if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || (mask.isBool() && mask.getBoolValue()) ||
      !dict.getKey("/Mask").isNull() || !dict.getKey("/SMask").isNull() || !dict.getKey("/OC").isNull() ||
      !dict.getKey("/SMaskInData").isNull()) {
    return std::nullopt;
  }
  Obj wo = dict.getKey("/Width"), ho = dict.getKey("/Height"), bo = dict.getKey("/BitsPerComponent");
  if (!wo.isInteger() || !ho.isInteger() || !bo.isInteger()) return std::nullopt;
  const long long w = wo.getIntValue(), h = ho.getIntValue(), bits = bo.getIntValue();
  if (w < 1 || h < 1 || w > 0x7fffffff || h > 0x7fffffff || static_cast<double>(w) * static_cast<double>(h) > cap) {
    return std::nullopt;
  }
  const int n = components(dict.getKey("/ColorSpace"));
  const Decode decode = decodeOf(dict, n);
  if (n == 0 || decode == Decode::other || !(bits == 8 || (bits == 1 && n == 1))) return std::nullopt;

  // The image covers the page's media box exactly, upright.
  const Matrix6& m = drawing.matrix();
  QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
  const double x0 = std::min(box.llx, box.urx), y0 = std::min(box.lly, box.ury);
  const double pw = std::abs(box.urx - box.llx), ph = std::abs(box.ury - box.lly);
  auto near = [](double a, double b, double side) { return std::abs(a - b) <= 0.5 + side / 1000; };
  if (m[1] != 0 || m[2] != 0 || m[0] <= 0 || m[3] <= 0 || !near(m[4], x0, pw) || !near(m[5], y0, ph) ||
      !near(m[0], pw, pw) || !near(m[3], ph, ph)) {
    return std::nullopt;
  }

  PageScan scan;
  scan.width = static_cast<int>(w);
  scan.height = static_cast<int>(h);
  scan.dpiX = static_cast<double>(w) * 72.0 / pw;
  scan.dpiY = static_cast<double>(h) * 72.0 / ph;
  std::optional<std::vector<std::string>> fs = filters(dict);
  if (!fs) return std::nullopt;
  const bool dct = fs->size() == 1 && ((*fs)[0] == "/DCTDecode" || (*fs)[0] == "/DCT");
  if (dct) {
    Obj parms = dict.getKey("/DecodeParms");
    if (bits != 8 || decode != Decode::plain ||
        !(parms.isNull() || (parms.isDictionary() && parms.getKeys().empty()))) {
      return std::nullopt;
    }
    scan.jpeg = true;
    scan.path = work + ".jpg";
    if (!takeJpeg(image, scan.width, scan.height, n, scan.path)) return std::nullopt;
    return scan;
  }
  if (!std::all_of(fs->begin(), fs->end(), lossless)) return std::nullopt;
  scan.path = work + ".png";
  if (!takeSamples(image, scan.width, scan.height, n, static_cast<int>(bits), decode == Decode::inverted, scan.path,
                   scan.dpiX, scan.dpiY)) {
    return std::nullopt;
  }
  return scan;
}

}  // namespace

std::optional<PageScan> pageScan(const std::string& path, int64_t index, const std::string& work, double cap,
                                 const Access& access) {
  try {
    QPDF q;
    openPdf(q, path, access);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
    if (index < 0 || static_cast<std::size_t>(index) >= pages.size()) return std::nullopt;
    return scanOf(pages[static_cast<std::size_t>(index)], work, cap);
  } catch (const Cancelled&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zimbrel::pdf
