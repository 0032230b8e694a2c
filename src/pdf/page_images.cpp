// How much of a page its images cover, read from the page's content with
// qpdf: the scanned pages that carry a little text of their own are told
// from pages of text by it.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "pdf/open.h"
#include "pdf/pdf.h"

namespace zimbrel::pdf {
namespace {

using Obj = QPDFObjectHandle;

// PDF's matrices as content streams give them: (a b c d e f).
struct Ctm {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// `m` applied after `n`: what `cm` with `m` makes of the matrix `n`.
Ctm times(const Ctm& m, const Ctm& n) {
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

// Forms drawn inside forms are followed this deep: qpdf's overlays and
// underlays put the page's own content in a form, and a loop of forms ends.
constexpr int kMaxFormDepth = 8;

// The /XObject dictionary of a page's or a form's resources, or null.
Obj xobjectsOf(Obj resources) { return resources.isDictionary() ? resources.getKey("/XObject") : Obj::newNull(); }

// Follows the graphics state's matrix through the content, and notes the
// area (in square user units) of each image drawn: the unit square under
// the matrix. Forms are entered with their own matrix and resources.
class ImageAreas : public QPDFObjectHandle::ParserCallbacks {
 public:
  ImageAreas(Obj xobjects, const Ctm& ctm, int depth, std::vector<double>& areas)
      : areas_(areas), xobjects_(std::move(xobjects)), ctm_(ctm), depth_(depth) {}

  void handleObject(Obj obj) override {
    if (!obj.isOperator()) {
      operands_.push_back(obj);
      return;
    }
    const std::string op = obj.getOperatorValue();
    if (op == "q") {
      saved_.push_back(ctm_);
    } else if (op == "Q") {
      if (!saved_.empty()) {
        ctm_ = saved_.back();
        saved_.pop_back();
      }
    } else if (op == "cm" && operands_.size() == 6) {
      double v[6];
      for (int k = 0; k < 6; ++k) {
        if (!operands_[static_cast<std::size_t>(k)].getValueAsNumber(v[k])) v[k] = 0;
      }
      ctm_ = times({v[0], v[1], v[2], v[3], v[4], v[5]}, ctm_);
    } else if (op == "EI") {
      areas_.push_back(std::fabs(ctm_.a * ctm_.d - ctm_.b * ctm_.c));
    } else if (op == "Do" && operands_.size() == 1) {
      draw(operands_[0]);
    }
    operands_.clear();
  }
  void handleEOF() override {}

 private:
  void draw(Obj name) {
    if (!name.isName() || !xobjects_.isDictionary()) return;
    Obj x = xobjects_.getKey(name.getName());
    if (!x.isStream()) return;
    Obj dict = x.getDict();
    if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
      areas_.push_back(std::fabs(ctm_.a * ctm_.d - ctm_.b * ctm_.c));
    } else if (dict.getKey("/Subtype").isNameAndEquals("/Form") && depth_ < kMaxFormDepth) {
      Ctm m;
      Obj matrix = dict.getKey("/Matrix");
      if (matrix.isArray() && matrix.getArrayNItems() == 6) {
        double v[6];
        for (int k = 0; k < 6; ++k) {
          if (!matrix.getArrayItem(k).getValueAsNumber(v[k])) v[k] = 0;
        }
        m = {v[0], v[1], v[2], v[3], v[4], v[5]};
      }
      ImageAreas inner(xobjectsOf(dict.getKey("/Resources")), times(m, ctm_), depth_ + 1, areas_);
      x.parseAsContents(&inner);
    }
  }

  std::vector<double>& areas_;
  Obj xobjects_;
  Ctm ctm_;
  int depth_ = 0;
  std::vector<Ctm> saved_;
  std::vector<Obj> operands_;
};

}  // namespace

// The document, once opened, and its pages; `mu` orders the questions.
struct ImageCovers::Open {
  std::mutex mu;
  bool tried = false;
  std::string failure;  // why the document did not open
  bool cancelled = false;  // its open was stopped
  QPDF q;
  std::vector<QPDFPageObjectHelper> pages;
};

ImageCovers::ImageCovers(std::string path, Access access)
    : path_(std::move(path)), access_(std::move(access)), open_(std::make_unique<Open>()) {}

ImageCovers::~ImageCovers() = default;

Result<double> ImageCovers::cover(int64_t index) {
  std::lock_guard<std::mutex> lock(open_->mu);
  try {
    if (!open_->tried) {
      open_->tried = true;
      openPdf(open_->q, path_, access_);
      open_->pages = QPDFPageDocumentHelper(open_->q).getAllPages();
    }
  } catch (const Cancelled&) {
    open_->cancelled = true;
    open_->pages.clear();
  } catch (const std::exception& e) {
    open_->failure = e.what();
    open_->pages.clear();
  }
  if (open_->cancelled) return cancelledError();
  if (!open_->failure.empty()) return Error::fail(ErrorCode::kOther, "PDF : " + open_->failure);
  if (index < 0 || static_cast<std::size_t>(index) >= open_->pages.size()) {
    return Error::fail(ErrorCode::kOther, "PDF : no page " + std::to_string(index + 1));
  }
  try {
    QPDFPageObjectHelper& page = open_->pages[static_cast<std::size_t>(index)];
    const QPDFObjectHandle::Rectangle box = page.getCropBox(false, true).getArrayAsRectangle();
    const double pageArea = std::fabs((box.urx - box.llx) * (box.ury - box.lly));
    if (pageArea <= 0) return 0.0;
    std::vector<double> areas;
    ImageAreas images(xobjectsOf(page.getAttribute("/Resources", false)), Ctm(), 0, areas);
    page.parseContents(&images);
    const double largest = areas.empty() ? 0 : *std::max_element(areas.begin(), areas.end());
    return std::min(1.0, largest / pageArea);
  } catch (const Cancelled&) {
    return cancelledError();
  } catch (const std::exception& e) {
    return Error::fail(ErrorCode::kOther, "PDF : " + std::string(e.what()));
  }
}

Result<double> imageCover(const std::string& path, int64_t index, const Access& access) {
  return ImageCovers(path, access).cover(index);
}

}  // namespace zimbrel::pdf
