// The searchable PDF of a job: the pages of the stored document (or pages
// made from page images) with an invisible text layer on each recognised
// page, written in one go with object streams.
//
// Pure: a source file, page images and word boxes in, one file out. Nothing
// here logs, runs a program or keeps state between calls; every function may
// be called from several threads at once on different files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "image/image.h"

namespace zimbrel::pdf {

// How a job's document is opened: `stop` ends the open and every read of
// the file after it (a cancelled job's open of a damaged file of hundreds of
// megabytes ends at once, not when qpdf has repaired it), and `password`
// opens a protected document ("" for none).
struct Access {
  std::stop_token stop;
  std::string password;
};

// A box in the pixels of a page image: x to the right, y down from the top
// left corner, [x0, x1) x [y0, y1).
struct Box {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

// One recognised word (UTF-8, logical order) on its box.
struct Word {
  std::string text;
  Box box;
};

// One recognised line: its box sizes the text of its words.
struct Line {
  Box box;
  std::vector<Word> words;  // in reading order
};

// The line's text as readers take it from the layer: its words where they
// stand on the page, put in logical order by the bidirectional algorithm,
// one blank between words, without bidirectional marks.
std::string readingText(const Line& line);

// The words of one page image of `width` x `height` pixels. When `skew` is
// not 0 the boxes were measured on a straightened copy of the image, turned
// clockwise by `skew` degrees about its centre; each word is laid back
// where it stands on the slanted lines of the image itself.
struct TextLayer {
  int width = 0;
  int height = 0;
  std::vector<Line> lines;
  double skew = 0;
};

// A page image to make a page of (see image::PageImage).
using PageImage = image::PageImage;

// What one page of the output is.
struct PageSpec {
  enum class Kind : uint8_t {
    keep,     // the source page as it is
    overlay,  // the source page with `layer` added
    image,    // a new page from `image`, with `layer` added
  };
  Kind kind = Kind::keep;
  int64_t sourcePage = 0;  // 0-based page of the source (keep, overlay)
  // Clockwise quarter turns (0, 90, 180, 270) by which the rendered page was
  // turned before recognition; the page gets the /Rotate that shows it so
  // (an image page's image is already turned: noted only).
  int turn = 0;
  TextLayer layer;
  PageImage image;
  // An image page shown turned clockwise by this (0, 90, 180, 270): the new
  // page gets it as its /Rotate, its image stays as it is stored, and its
  // layer's boxes are on the image turned so.
  int shownTurn = 0;
};

struct Document {
  std::string source;  // the PDF whose pages are kept or overlaid; empty: none
  std::vector<PageSpec> pages;
  std::string producer;  // the Info /Producer written
  // Written as PDF/A-2b when the document can be without being redrawn.
  bool pdfa = false;
  // With no `source`: the PDF the pages were rendered from, whose encryption
  // and permissions the file gets when qpdf opens it; empty: none.
  std::string protectionFrom{};
  std::string password{};  // of the source, when it is protected
};

// What a write that succeeded noticed.
struct Written {
  // Why the source's XMP packet was left as it was (see `write`), or empty.
  std::string xmpKept;
  // The file claims PDF/A-2b: pdf/pdfa.h found nothing against it before
  // it was written.
  bool pdfa = false;
  // PDF/A-2b was asked for and the file is a plain PDF, because the source
  // is encrypted ("encrypted"), has JavaScript or actions PDF/A forbids
  // ("javascript"), embeds files that are not PDF/A ("embedded") or fonts
  // it does not carry ("fonts"), or breaks another rule ("other");
  // `pdfaFaults` lists the rules (pdf/pdfa.h).
  std::string pdfaRefused;
  std::string pdfaFaults;
  // The source claims PDF/A-1, which forbids object and cross-reference
  // streams: the file is written without them, at PDF 1.4.
  bool pdfa1Layout = false;
  // The source is encrypted: the file keeps its encryption and permissions
  // (no restriction the author set is lifted); `copyForbidden` when they
  // forbid taking its text.
  bool encrypted = false;
  bool copyForbidden = false;
};

// Writes `doc` to `path`, replacing a file there. Source pages keep their
// content streams, annotations and boxes; the document keeps its Info, XMP
// metadata, outlines, page labels, names and forms, with Producer and
// ModDate updated, and its encryption and permissions (see Written). Its
// XMP packet gets the same producer and instant
// (xmp:ModifyDate, xmp:MetadataDate, pdf:Producer), every other byte of it
// kept; a packet that cannot be changed safely (see pdf/xmp.h) or whose
// stream does not decode stays as it is, and `Written::xmpKept` says why.
// Written through platform::writeFileAtomicWith (a new temporary of its own
// beside `path`, moved over it), so `path` never holds half a file; on
// failure the temporary is removed and the error says what failed. A stop
// requested on `stop` ends the write soon (in the source's open, between
// pages, then at each chunk written), with the error "PDF : cancelled" and
// nothing left at `path` or in the temporary.
//
// With `Document::pdfa`, the file gets a new XMP packet made from its Info
// (claiming PDF/A-2b), the sRGB output intent, the Print flag on annotations
// that are shown, no /Interpolate, and LZW streams compressed again; when
// pdfaObjectFaults (pdf/pdfa.h) still finds a rule broken, it is written
// without any of that, as a plain PDF, and Written::pdfaRefused says why.
Result<Written> write(const Document& doc, const std::string& path, std::stop_token stop = {});

// The image of a page that shows one image over the whole page, taken out
// as it is stored, for its recognition: `path` is a JPEG (the image's DCT
// data as it is) or a PNG (its samples decoded losslessly), of the image's
// own pixels; the page measures them at dpiX by dpiY.
struct PageScan {
  std::string path;
  bool jpeg = false;
  int width = 0;
  int height = 0;
  double dpiX = 0;
  double dpiY = 0;
};

// Page `index` (0-based) of the PDF at `path` as a PageScan written to
// `work` with ".jpg" or ".png" added, when all it shows is one image drawn
// upright over its whole media box: no /Rotate, no annotation, no drawing
// but that one (the graphics state saved and restored, the matrix changed),
// an image of grey or RGB samples (device, calibrated or ICC based) of 8
// bits (or 1 bit of grey), its /Decode the usual one or turned round, with
// no mask, of at most `cap` pixels, stored as DCT data alone or with
// filters qpdf decodes without loss. Nothing for any other page, or when
// anything fails or `access.stop` ended it: such a page is rendered.
std::optional<PageScan> pageScan(const std::string& path, int64_t index, const std::string& work, double cap,
                                 const Access& access = {});

// The share (0 to 1) of the crop box of page `index` (from 0) of the PDF at
// `path` that the largest image its content draws covers; 0 for a page
// without images. An error when the file or the page's content does not
// parse; ErrorCode::kCancelled once `access.stop` ended it.
Result<double> imageCover(const std::string& path, int64_t index, const Access& access = {});

// imageCover for the pages of one document, opened once (at the first
// question) for all of them: a document of many pages is not parsed again
// for each. Safe to ask from several threads at once; the answers are given
// one at a time.
class ImageCovers {
 public:
  explicit ImageCovers(std::string path, Access access = {});
  ~ImageCovers();
  ImageCovers(const ImageCovers&) = delete;
  ImageCovers& operator=(const ImageCovers&) = delete;
  Result<double> cover(int64_t index);

 private:
  struct Open;
  std::string path_;
  Access access_;
  std::unique_ptr<Open> open_;
};

// The number of pages of the PDF at `path`, or an error when it does not
// open (ErrorCode::kCancelled once `access.stop` ended it).
Result<int64_t> pageCount(const std::string& path, const Access& access = {});

// A page as viewers show it: its visible area (the crop box within the media
// box, the media box when there is no crop box) in points, and its /Rotate
// in degrees clockwise. A /Rotate that is not a multiple of 90 counts as 0,
// as Poppler takes it.
struct PageSize {
  double width = 0;
  double height = 0;
  int rotate = 0;  // 0, 90, 180 or 270
  // The width and height as shown, turned by `rotate`.
  double shownWidth() const { return rotate % 180 == 0 ? width : height; }
  double shownHeight() const { return rotate % 180 == 0 ? height : width; }
};

// How viewers take a /Rotate of `degrees`: 0, 90, 180 or 270.
int shownRotation(long long degrees);

// The pages of the PDF at `path` as the writer takes them (a page-tree node
// that says it is a page is one, whatever it holds, as in Poppler), or an
// error when it does not open or a page is not whole: not a dictionary
// (qpdf could not parse it), or without a media box of four numbers;
// ErrorCode::kCancelled once `access.stop` ended it.
Result<std::vector<PageSize>> pageSizes(const std::string& path, const Access& access = {});

// What the searchable PDF must show: one entry a page, each the size it is
// shown at (PageSize::shownWidth and shownHeight) give or take `slack`
// points; an entry of width 0 is only checked to have an area.
struct ExpectedPage {
  double shownWidth = 0;
  double shownHeight = 0;
  double slack = 0;
};

// Checks the PDF written at `path` before it is handed over: it opens, every
// object of it reads and writes again without a complaint from qpdf, and it
// has exactly the pages of `expected`, each of its size. The error
// (ErrorCode::kOutput) says what differs. A stop on `access.stop` ends it
// with ErrorCode::kCancelled; `access.password` opens an output that kept
// its source's protection.
Error checkOutput(const std::string& path, const std::vector<ExpectedPage>& expected, const Access& access = {});

// Writes the PDF at `path`, opened with `access.password`, to `out` without
// its protection (a new file of the user's alone, moved into place), for the
// tools that would otherwise need the password on their command line.
// ErrorCode::kPassWrong when the password does not open it, kCancelled once
// `access.stop` ended it.
Error decryptedCopy(const std::string& path, const std::string& out, const Access& access);

// The glyph-less font of the text layer (every character one blank glyph of
// half an em).
std::string_view layerFont();

}  // namespace zimbrel::pdf
