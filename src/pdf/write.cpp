// The searchable PDF written with qpdf: the source document opened as it is,
// a text layer appended to each recognised page in a content stream of its
// own, one glyph-less font shared by all of them, one write with object
// streams. Every qpdf exception ends here and becomes an error.
// qpdf's headers warn unless told which side of their pointer change we are on.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "pdf/layer.h"
#include "pdf/open.h"
#include "pdf/pdf.h"
#include "pdf/pdfa.h"
#include "pdf/pdfa_write.h"
#include "pdf/xmp.h"
#include "platform/paths.h"
#include "platform/platform.h"

extern const unsigned char zimbrel_layer_ttf[];
extern const std::size_t zimbrel_layer_ttf_size;
extern const unsigned char zimbrel_slant0_ttf[], zimbrel_slant1_ttf[], zimbrel_slant2_ttf[], zimbrel_slant3_ttf[],
    zimbrel_slant4_ttf[];
extern const std::size_t zimbrel_slant0_ttf_size, zimbrel_slant1_ttf_size, zimbrel_slant2_ttf_size,
    zimbrel_slant3_ttf_size, zimbrel_slant4_ttf_size;

namespace zimbrel::pdf {
namespace {

using Obj = QPDFObjectHandle;

// Read-write for all before the umask, as the user's other documents are.
constexpr unsigned kOutputMode = 0666;
constexpr const char* kFontName = "GlyphLessFont";
constexpr const char* kToUnicode =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
    "1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\n"
    "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

std::string deflate(std::string_view data) {
  std::string out;
  Pl_String sink("deflated", nullptr, out);
  Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  flate.finish();
  return out;
}

// The image data of a PNG of 8-bit rows, not interlaced: its IDAT chunks
// joined are a zlib stream of rows that each begin with their PNG filter,
// which FlateDecode with the PNG predictors reads as it is. Copied a piece
// at a time when the PDF is written, so that the page is never held whole.
class PngData : public QPDFObjectHandle::StreamDataProvider {
 public:
  explicit PngData(std::string path) : path_(std::move(path)) {}

  void provideStreamData(QPDFObjGen const&, Pipeline* out) override {
    std::ifstream in(platform::fsPath(path_), std::ios::binary);
    in.seekg(8);  // the signature
    std::vector<unsigned char> piece(1 << 16);
    for (;;) {
      unsigned char head[8];
      if (!in.read(reinterpret_cast<char*>(head), sizeof head)) break;
      uint64_t left = (uint64_t{head[0]} << 24) | (uint64_t{head[1]} << 16) | (uint64_t{head[2]} << 8) | head[3];
      const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
      if (type == "IEND") {
        out->finish();
        return;
      }
      if (type != "IDAT") {
        in.seekg(static_cast<std::streamoff>(left + 4), std::ios::cur);  // and its CRC
        continue;
      }
      while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, piece.size()));
        if (!in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(n))) break;
        out->write(piece.data(), n);
        left -= n;
      }
      in.seekg(4, std::ios::cur);
    }
    throw std::runtime_error(path_ + ": the page image does not read");
  }

 private:
  std::string path_;
};

// A new stream holding `data` Flate-compressed (the writer preserves every
// stream as it is, ours included).
Obj flateStream(QPDF& q, std::string_view data) {
  Obj s = q.newStream();
  s.replaceStreamData(deflate(data), Obj::newName("/FlateDecode"), Obj::newNull());
  return s;
}

// The slanted form v of the layer font (see layer.h).
std::string_view slantFont(int v) {
  static constexpr const unsigned char* data[] = {zimbrel_slant0_ttf, zimbrel_slant1_ttf, zimbrel_slant2_ttf,
                                                  zimbrel_slant3_ttf, zimbrel_slant4_ttf};
  const std::size_t sizes[] = {zimbrel_slant0_ttf_size, zimbrel_slant1_ttf_size, zimbrel_slant2_ttf_size,
                               zimbrel_slant3_ttf_size, zimbrel_slant4_ttf_size};
  static_assert(std::size(data) == kSlantFonts);
  return {reinterpret_cast<const char*>(data[v]), sizes[v]};
}

// The layer font: a Type 0 font whose every character code is its UTF-16
// code unit, drawn with the one blank glyph of `program`, which reaches
// `ascent` and `descent` thousandths of an em above and below the baseline
// (the descriptor says the same: Poppler takes the box from it, the other
// readers from the font program).
Obj makeFont(QPDF& q, std::string_view program = layerFont(), int ascent = 800, int descent = 200) {
  Obj file = flateStream(q, program);
  file.getDict().replaceKey("/Length1", Obj::newInteger(static_cast<long long>(program.size())));
  const std::string up = std::to_string(ascent), down = std::to_string(-descent);
  Obj descriptor = q.makeIndirectObject(Obj::parse(
      "<< /Type /FontDescriptor /FontName /" + std::string(kFontName) + " /Flags 5 /FontBBox [0 " + down + " 500 " +
      up + "] /ItalicAngle 0 /Ascent " + up + " /Descent " + down + " /CapHeight " + up + " /StemV 80 >>"));
  descriptor.replaceKey("/FontFile2", file);
  std::string toGlyph(131072, '\0');
  for (std::size_t i = 1; i < toGlyph.size(); i += 2) toGlyph[i] = '\x01';
  Obj cid =
      q.makeIndirectObject(Obj::parse("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + std::string(kFontName) +
                                      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity)"
                                      " /Supplement 0 >> /DW 500 >>"));
  cid.replaceKey("/FontDescriptor", descriptor);
  cid.replaceKey("/CIDToGIDMap", flateStream(q, toGlyph));
  Obj font = q.makeIndirectObject(
      Obj::parse("<< /Type /Font /Subtype /Type0 /BaseFont /" + std::string(kFontName) + " /Encoding /Identity-H >>"));
  Obj descendants = Obj::newArray();
  descendants.appendItem(cid);
  font.replaceKey("/DescendantFonts", descendants);
  font.replaceKey("/ToUnicode", flateStream(q, kToUnicode));
  return font;
}

// A resource name not taken in `dict`.
std::string freeName(Obj dict, const std::string& want) {
  std::string name = want;
  for (int n = 2; dict.isDictionary() && dict.hasKey("/" + name); ++n) name = want + std::to_string(n);
  return name;
}

// The /Font dictionary of `resources`, made when missing.
Obj fontsOf(Obj resources) {
  Obj fonts = resources.getKey("/Font");
  if (!fonts.isDictionary()) {
    fonts = Obj::newDictionary();
    resources.replaceKey("/Font", fonts);
  }
  return fonts;
}

bool hasWords(const TextLayer& layer) {
  for (const Line& l : layer.lines) {
    if (!l.words.empty()) return true;
  }
  return false;
}

// The page's visible area as Poppler takes it: the crop box clipped to the
// media box, the media box when the crop box is missing or leaves nothing.
// Normalised: llx < urx, lly < ury.
QPDFObjectHandle::Rectangle visibleBox(QPDFPageObjectHelper& page) {
  auto normal = [](QPDFObjectHandle::Rectangle r) {
    return QPDFObjectHandle::Rectangle(std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
                                       std::max(r.lly, r.ury));
  };
  Obj mediaObj = page.getAttribute("/MediaBox", false);
  if (!mediaObj.isRectangle()) return {};
  const QPDFObjectHandle::Rectangle media = normal(mediaObj.getArrayAsRectangle());
  Obj cropObj = page.getAttribute("/CropBox", false);
  if (!cropObj.isRectangle()) return media;
  const QPDFObjectHandle::Rectangle crop = normal(cropObj.getArrayAsRectangle());
  const QPDFObjectHandle::Rectangle clipped(std::max(crop.llx, media.llx), std::max(crop.lly, media.lly),
                                            std::min(crop.urx, media.urx), std::min(crop.ury, media.ury));
  if (clipped.urx <= clipped.llx || clipped.ury <= clipped.lly) return media;
  return clipped;
}

long long rotationOf(QPDFPageObjectHelper& page) {
  Obj r = page.getAttribute("/Rotate", false);
  return r.isInteger() ? r.getIntValue() : 0;
}

PageSize sizeOf(QPDFPageObjectHelper& page) {
  const QPDFObjectHandle::Rectangle box = visibleBox(page);
  return {box.urx - box.llx, box.ury - box.lly, shownRotation(rotationOf(page))};
}

// The document's font, made once on first use.
class Writer {
 public:
  explicit Writer(QPDF& q) : q_(q) {}

  Obj font() {
    if (!font_) font_ = makeFont(q_);
    return *font_;
  }

  // The fonts `layer` is drawn in, added to `fonts` under names free there.
  LayerFonts layerFonts(Obj fonts, const TextLayer& layer) {
    LayerFonts names{freeName(fonts, "ZbOCR"), {}};
    fonts.replaceKey("/" + names.level, font());
    if (layer.skew == 0) return names;
    for (int v = 0; v < kSlantFonts; ++v) {
      if (slanted_.size() <= static_cast<std::size_t>(v)) {
        const int ascent = static_cast<int>(std::lround(slantAscentUnits(v) * 1000 / 2048.0));
        slanted_.push_back(makeFont(q_, slantFont(v), ascent, 500 - ascent));
      }
      names.slanted.push_back(freeName(fonts, "ZbOCRs" + std::to_string(v)));
      fonts.replaceKey("/" + names.slanted.back(), slanted_[static_cast<std::size_t>(v)]);
    }
    return names;
  }

  // Adds `layer` to a page of the source, turning the page by `turn`.
  void overlay(QPDFPageObjectHelper page, const PageSpec& spec) {
    Obj pageObj = page.getObjectHandle();
    const int shown = shownRotation(shownRotation(rotationOf(page)) + spec.turn);
    if (spec.turn % 360 != 0) pageObj.replaceKey("/Rotate", Obj::newInteger(shown));
    if (!hasWords(spec.layer)) return;
    // The page as pdftoppm rendered it: its visible area, turned as it is
    // shown.
    const QPDFObjectHandle::Rectangle box = visibleBox(page);
    Matrix m = imageToPage(box.llx, box.lly, box.urx, box.ury, shown, spec.layer.width, spec.layer.height);
    Obj resources = page.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
      resources = Obj::newDictionary();
      pageObj.replaceKey("/Resources", resources);
    }
    std::string content = layerContent(spec.layer, m, layerFonts(fontsOf(resources), spec.layer));
    // The page's own content stays as it is, between a q of its own and the
    // Q that starts the layer, so whatever state it leaves is undone first.
    page.addPageContents(q_.newStream("q\n"), true);
    page.addPageContents(flateStream(q_, "Q\n" + content), false);
  }

  // A new page made of `spec.image`, with its layer.
  void imagePage(const PageSpec& spec) {
    const PageImage& img = spec.image;
    if (img.width < 1 || img.height < 1 || img.dpiX <= 0 || img.dpiY <= 0) {
      throw std::runtime_error("page image without a size");
    }
    const double w = img.width * 72.0 / img.dpiX, h = img.height * 72.0 / img.dpiY;
    const int shown = shownRotation(spec.shownTurn);
    Obj image = q_.newStream();
    Obj dict = image.getDict();
    dict.replaceKey("/Type", Obj::newName("/XObject"));
    dict.replaceKey("/Subtype", Obj::newName("/Image"));
    dict.replaceKey("/Width", Obj::newInteger(img.width));
    dict.replaceKey("/Height", Obj::newInteger(img.height));
    const int bits = img.bits == 1 && img.components == 1 ? 1 : 8;
    dict.replaceKey("/BitsPerComponent", Obj::newInteger(bits));
    const char* space = img.components == 1 ? "/DeviceGray" : img.components == 4 ? "/DeviceCMYK" : "/DeviceRGB";
    dict.replaceKey("/ColorSpace", Obj::newName(space));
    if (img.ccitt) {
      // As a TIFF stores it: Group 4 (K < 0), its 1 bits black.
      const std::string parms =
          "<< /K -1 /Columns " + std::to_string(img.width) + " /Rows " + std::to_string(img.height) + " >>";
      dict.replaceKey("/BitsPerComponent", Obj::newInteger(1));
      image.replaceStreamData(QUtil::file_provider(img.path), Obj::newName("/CCITTFaxDecode"), Obj::parse(parms));
    } else if (img.jpeg) {
      // Adobe's CMYK JPEGs store inverted samples.
      if (img.components == 4) dict.replaceKey("/Decode", Obj::parse("[1 0 1 0 1 0 1 0]"));
      if (img.bytes.empty()) {
        image.replaceStreamData(QUtil::file_provider(img.path), Obj::newName("/DCTDecode"), Obj::newNull());
      } else {
        image.replaceStreamData(img.bytes, Obj::newName("/DCTDecode"), Obj::newNull());
      }
    } else if (img.png) {
      const std::string parms = "<< /Predictor 15 /Colors " + std::to_string(img.components) + " /BitsPerComponent " +
                                std::to_string(bits) + " /Columns " + std::to_string(img.width) + " >>";
      image.replaceStreamData(std::make_shared<PngData>(img.path), Obj::newName("/FlateDecode"), Obj::parse(parms));
    } else {
      image.replaceStreamData(deflate(img.bytes), Obj::newName("/FlateDecode"), Obj::newNull());
    }
    Obj resources = Obj::newDictionary();
    Obj xobjects = Obj::newDictionary();
    xobjects.replaceKey("/Im0", image);
    resources.replaceKey("/XObject", xobjects);
    std::string content = "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im0 Do Q\n";
    if (hasWords(spec.layer)) {
      content += layerContent(spec.layer, imageToPage(0, 0, w, h, shown, spec.layer.width, spec.layer.height),
                              layerFonts(fontsOf(resources), spec.layer));
    }
    Obj page = q_.makeIndirectObject(Obj::parse("<< /Type /Page >>"));
    Obj mediaBox = Obj::newArray();
    for (double v : {0.0, 0.0, w, h}) mediaBox.appendItem(Obj::newReal(v, 3));
    page.replaceKey("/MediaBox", mediaBox);
    page.replaceKey("/Resources", resources);
    if (shown != 0) page.replaceKey("/Rotate", Obj::newInteger(shown));
    page.replaceKey("/Contents", flateStream(q_, content));
    QPDFPageDocumentHelper(q_).addPage(QPDFPageObjectHelper(page), false);
  }

 private:
  QPDF& q_;
  std::optional<Obj> font_;
  std::vector<Obj> slanted_;
};

using Instant = std::chrono::sys_seconds;

// `t` in UTC as "%04d...": year, month, day, hours, minutes, seconds.
std::string formatted(Instant t, const char* format) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{t - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, format, static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                static_cast<long>(time.minutes().count()), static_cast<long>(time.seconds().count()));
  return buf;
}

// As a PDF date: "D:YYYYMMDDHHmmSSZ".
std::string pdfDate(Instant t) { return formatted(t, "D:%04d%02u%02u%02ld%02ld%02ldZ"); }

// As XMP writes dates (ISO 8601 with the offset): "YYYY-MM-DDTHH:mm:SS+00:00".
std::string isoDate(Instant t) { return formatted(t, "%04d-%02u-%02uT%02ld:%02ld:%02ld+00:00"); }

void stampInfo(QPDF& q, const std::string& producer, Instant now, bool fresh) {
  Obj trailer = q.getTrailer();
  Obj info = trailer.getKey("/Info");
  if (!info.isDictionary()) {
    info = q.makeIndirectObject(Obj::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  const std::string date = pdfDate(now);
  info.replaceKey("/Producer", Obj::newUnicodeString(producer));
  info.replaceKey("/ModDate", Obj::newString(date));
  if (fresh) info.replaceKey("/CreationDate", Obj::newString(date));
}

// The largest XMP packet brought up to date. Real ones hold a few
// kilobytes (a few hundred with a thumbnail); a packet is written
// unfiltered, so a deflate bomb of a few hundred kilobytes would otherwise
// be held decoded and written out at a thousand times its size.
constexpr std::size_t kMaxXmpBytes = std::size_t{4} << 20;

// qpdf writes every stream of /Type /Metadata decoded, whatever it is told,
// so that tools that do not read PDF find the packets. One that decodes
// past kMaxXmpBytes loses its /Type instead: it is then written as it is
// stored, compressed, every byte of it kept.
void keepLargeMetadataPacked(QPDF& q) {
  for (Obj o : q.getAllObjects()) {
    if (!o.isStream() || !o.getDict().getKey("/Type").isNameAndEquals("/Metadata")) continue;
    if (!o.getDict().hasKey("/Filter")) continue;
    std::string ignored;
    if (decodeBounded(o, kMaxXmpBytes, ignored) == Decoded::tooLong) o.getDict().removeKey("/Type");
  }
}

// Brings the document's XMP packet up to date; why it was left as it was,
// or "". `claimed` is the PDF/A part the packet claims (0 for none).
std::string stampXmp(QPDF& q, const std::string& producer, Instant now, int& claimed) {
  Obj meta = q.getRoot().getKey("/Metadata");
  if (!meta.isStream()) return "";
  std::string packet;
  try {
    switch (decodeBounded(meta, kMaxXmpBytes, packet)) {
      case Decoded::tooLong:
        return "its packet is over " + std::to_string(kMaxXmpBytes >> 20) + " MB";
      case Decoded::failed:
        return "its stream does not decode";
      case Decoded::whole:
        break;
    }
  } catch (const std::exception& e) {
    return std::string("its stream does not decode: ") + e.what();
  }
  claimed = pdfaClaim(packet).part;
  Result<std::string> updated = updateXmp(packet, isoDate(now), producer);
  if (!updated.ok()) return updated.error().detail();
  // Unfiltered, as XMP is best kept, so that tools that do not read PDF find it.
  meta.replaceStreamData(updated.value(), Obj::newNull(), Obj::newNull());
  return "";
}

// The deepest page tree walked; Poppler stops at about the same depth.
constexpr int kMaxTreeDepth = 1000;

// Takes the page tree as Poppler does: a node that says it is a page
// (/Type /Page) is one even when it also holds /Kids, where qpdf would go
// down into them and show other pages. Such a node loses its /Kids.
void pagesAsPoppler(QPDF& q) {
  Obj root = q.getRoot().getKey("/Pages");
  if (!root.isDictionary()) return;
  std::vector<std::pair<Obj, int>> todo = {{root, 0}};
  std::set<QPDFObjGen> seen;
  while (!todo.empty()) {
    auto [node, depth] = todo.back();
    todo.pop_back();
    Obj kids = node.getKey("/Kids");
    if (!kids.isArray() || depth >= kMaxTreeDepth) continue;
    for (int k = 0; k < kids.getArrayNItems(); ++k) {
      Obj kid = kids.getArrayItem(k);
      if (!kid.isDictionary() || (kid.isIndirect() && !seen.insert(kid.getObjGen()).second)) continue;
      if (kid.getKey("/Type").isNameAndEquals("/Page")) {
        if (kid.hasKey("/Kids")) kid.removeKey("/Kids");
        continue;
      }
      todo.emplace_back(kid, depth + 1);
    }
  }
}

// Poppler counts the rotation of a page only in quarter turns, and any other
// as none: written so, every viewer shows the page as Poppler rendered it.
void quarterRotations(QPDF& q) {
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
    Obj r = page.getAttribute("/Rotate", false);
    if (r.isInteger() && r.getIntValue() % 90 != 0) {
      page.getObjectHandle().replaceKey("/Rotate", Obj::newInteger(shownRotation(r.getIntValue())));
    }
  }
}

void open(QPDF& q, const std::string& path, const Access& access) {
  openPdf(q, path, access);
  pagesAsPoppler(q);
}

// The source's protection, which the file written keeps.
void noteProtection(QPDF& q, Written& written) {
  written.encrypted = q.isEncrypted();
  written.copyForbidden = written.encrypted && !q.allowExtractAll();
}

// The document whose encryption a document made of renders keeps, when it
// opens and is encrypted.
std::unique_ptr<QPDF> protectionSource(const Document& doc, Written& written, const std::stop_token& stop) {
  if (!doc.source.empty() || doc.protectionFrom.empty()) return nullptr;
  auto from = std::make_unique<QPDF>();
  try {
    openPdf(*from, doc.protectionFrom, Access{stop, doc.password});
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!from->isEncrypted()) return nullptr;
  noteProtection(*from, written);
  return from;
}

Written build(QPDF& q, const Document& doc, bool pdfa, const std::stop_token& stop) {
  Writer w(q);
  Written written;
  const Instant now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  if (doc.source.empty()) {
    q.emptyPDF();
    for (const PageSpec& spec : doc.pages) {
      stopPoint(stop);
      w.imagePage(spec);
    }
  } else {
    open(q, doc.source, Access{stop, doc.password});
    quarterRotations(q);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
    for (const PageSpec& spec : doc.pages) {
      if (spec.kind == PageSpec::Kind::keep) continue;
      stopPoint(stop);
      if (spec.kind != PageSpec::Kind::overlay || spec.sourcePage < 0 ||
          static_cast<std::size_t>(spec.sourcePage) >= pages.size()) {
        throw std::runtime_error("page " + std::to_string(spec.sourcePage + 1) + " is not in the document");
      }
      w.overlay(pages[static_cast<std::size_t>(spec.sourcePage)], spec);
    }
    noteProtection(q, written);
    if (!pdfa) {
      int claimed = 0;
      written.xmpKept = stampXmp(q, doc.producer, now, claimed);
      // A PDF/A-1 file keeps PDF/A-1's layout.
      written.pdfa1Layout = claimed == 1;
    }
    keepLargeMetadataPacked(q);
  }
  stampInfo(q, doc.producer, now, doc.source.empty());
  if (pdfa) {
    const std::vector<PdfaFault> faults = makePdfa(q, isoDate(now));
    written.pdfa = faults.empty();
    if (!faults.empty()) {
      written.pdfaRefused = pdfaRefusal(faults);
      written.pdfaFaults = describe(faults);
    }
  }
  return written;
}

// The file being written refused some bytes: qpdf's writer is left by an
// exception, which carries the file's own error out.
struct SinkFailed {
  Error error;
};

// Hands the written bytes to the file being written, and ends the write at
// the first chunk after a stop: qpdf's progress report (each hundredth of the
// objects) comes too seldom for a prompt end.
class ToFile : public Pipeline {
 public:
  ToFile(const platform::ByteSink& sink, const std::stop_token& stop)
      : Pipeline("output", nullptr), sink_(sink), stop_(stop) {}
  void write(unsigned char const* data, size_t len) override {
    stopPoint(stop_);
    Error e = sink_(std::string_view(reinterpret_cast<const char*>(data), len));
    if (!e.ok()) throw SinkFailed{std::move(e)};
  }
  void finish() override {}

 private:
  const platform::ByteSink& sink_;
  const std::stop_token& stop_;
};

void writeTo(QPDF& q, const Written& written, QPDF* protection, const platform::ByteSink& sink,
             const std::stop_token& stop) {
  ToFile file(sink, stop);
  QPDFWriter out(q);
  out.setOutputPipeline(&file);
  if (protection != nullptr) out.copyEncryptionParameters(*protection);
  // PDF/A-1 is PDF 1.4: a cross-reference table and no object streams (an
  // encrypted file keeps the version its encryption needs).
  out.setObjectStreamMode(written.pdfa1Layout ? qpdf_o_disable : qpdf_o_generate);
  if (written.pdfa1Layout && !written.encrypted) out.forcePDFVersion("1.4");
  out.setStreamDataMode(qpdf_s_preserve);
  out.registerProgressReporter(
      std::make_shared<QPDFWriter::FunctionProgressReporter>([&stop](int) { stopPoint(stop); }));
  out.write();
}

}  // namespace

std::string_view layerFont() { return {reinterpret_cast<const char*>(zimbrel_layer_ttf), zimbrel_layer_ttf_size}; }

Result<Written> write(const Document& doc, const std::string& path, std::stop_token stop) {
  Written written;
  Error err = platform::writeFileAtomicWith(path, kOutputMode, [&](const platform::ByteSink& sink) -> Error {
    try {
      auto q = std::make_unique<QPDF>();
      Written fromRenders;
      std::unique_ptr<QPDF> protection = protectionSource(doc, fromRenders, stop);
      // PDF/A takes no encryption: a protected document stays plain.
      const bool pdfa = doc.pdfa && protection == nullptr;
      written = build(*q, doc, pdfa, stop);
      if (pdfa && !written.pdfa) {
        // Opened again: none of the PDF/A steps stays in a plain PDF.
        const Written refused = written;
        q = std::make_unique<QPDF>();
        written = build(*q, doc, false, stop);
        written.pdfaRefused = refused.pdfaRefused;
        written.pdfaFaults = refused.pdfaFaults;
      }
      if (protection != nullptr) {
        written.encrypted = true;
        written.copyForbidden = fromRenders.copyForbidden;
        if (doc.pdfa) written.pdfaRefused = "encrypted";
      }
      writeTo(*q, written, protection.get(), sink, stop);
      // A stop that came during the last objects still leaves no file.
      stopPoint(stop);
      return Error();
    } catch (const Cancelled&) {
      return cancelledError();
    } catch (const SinkFailed& e) {
      // The file's own failure (a full disk, a vanished folder) keeps its code.
      return e.error;
    } catch (const std::exception& e) {
      return Error::fail(ErrorCode::kOther, std::string("PDF : ") + e.what());
    }
  });
  if (!err.ok()) return err;
  return written;
}

int shownRotation(long long degrees) {
  const long long r = ((degrees % 360) + 360) % 360;
  return r % 90 == 0 ? static_cast<int>(r) : 0;
}

Result<std::vector<PageSize>> pageSizes(const std::string& path, const Access& access) {
  try {
    QPDF q;
    open(q, path, access);
    std::vector<PageSize> sizes;
    int n = 0;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
      ++n;
      if (!page.getObjectHandle().isDictionary() || !page.getAttribute("/MediaBox", false).isRectangle()) {
        return Error::fail(ErrorCode::kOther, "PDF : page " + std::to_string(n) + " does not read whole");
      }
      sizes.push_back(sizeOf(page));
    }
    return sizes;
  } catch (const Cancelled&) {
    return cancelledError();
  } catch (const std::exception& e) {
    return Error::fail(ErrorCode::kOther, "PDF : " + std::string(e.what()));
  }
}

namespace {

bool near(double a, double b, double slack) { return std::fabs(a - b) <= slack; }

// Reads every object of the open `q` and writes it nowhere, as qpdf's own
// check does (streams kept as they are stored: the pages' images are not
// decoded); what qpdf complained of, or "".
std::string rewriteNowhere(QPDF& q, const std::stop_token& stop) {
  Pl_Discard nowhere;
  QPDFWriter out(q);
  out.setOutputPipeline(&nowhere);
  out.setStreamDataMode(qpdf_s_preserve);
  out.registerProgressReporter(
      std::make_shared<QPDFWriter::FunctionProgressReporter>([&stop](int) { stopPoint(stop); }));
  out.write();
  if (!q.anyWarnings()) return "";
  std::vector<QPDFExc> warnings = q.getWarnings();
  return warnings.empty() ? "qpdf warned" : warnings.front().what();
}

std::string sizeText(double w, double h) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f x %.1f", w, h);
  return buf;
}

std::string checkPages(QPDF& q, const std::vector<ExpectedPage>& expected) {
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
  if (pages.size() != expected.size()) {
    return std::to_string(pages.size()) + " pages instead of " + std::to_string(expected.size());
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string which = "page " + std::to_string(i + 1);
    if (!pages[i].getObjectHandle().isDictionary() || !pages[i].getAttribute("/MediaBox", false).isRectangle()) {
      return which + " does not read whole";
    }
    const PageSize got = sizeOf(pages[i]);
    const ExpectedPage& want = expected[i];
    if (!(got.width > 0) || !(got.height > 0)) return which + " has no area";
    if (want.shownWidth > 0 && (!near(got.shownWidth(), want.shownWidth, want.slack) ||
                                !near(got.shownHeight(), want.shownHeight, want.slack))) {
      return which + " is " + sizeText(got.shownWidth(), got.shownHeight()) + " pt instead of " +
             sizeText(want.shownWidth, want.shownHeight);
    }
  }
  return "";
}

}  // namespace

Error checkOutput(const std::string& path, const std::vector<ExpectedPage>& expected, const Access& access) {
  std::string fault;
  try {
    QPDF q;
    openPdf(q, path, access);
    fault = checkPages(q, expected);
    if (fault.empty()) fault = rewriteNowhere(q, access.stop);
  } catch (const Cancelled&) {
    return cancelledError();
  } catch (const std::exception& e) {
    fault = e.what();
  }
  if (fault.empty()) return Error();
  return Error::fail(ErrorCode::kOutput, "PDF : " + fault);
}

Error decryptedCopy(const std::string& path, const std::string& out, const Access& access) {
  return platform::writeFileAtomicWith(out, 0600, [&](const platform::ByteSink& sink) -> Error {
    try {
      QPDF q;
      openPdf(q, path, access);
      ToFile file(sink, access.stop);
      QPDFWriter copy(q);
      copy.setOutputPipeline(&file);
      copy.setPreserveEncryption(false);
      copy.setStreamDataMode(qpdf_s_preserve);
      copy.write();
      stopPoint(access.stop);
      return Error();
    } catch (const Cancelled&) {
      return cancelledError();
    } catch (const SinkFailed& e) {
      return e.error;
    } catch (const QPDFExc& e) {
      if (e.getErrorCode() == qpdf_e_password) return Error::fail(ErrorCode::kPassWrong);
      return Error::fail(ErrorCode::kPdf, std::string("PDF : ") + e.what());
    } catch (const std::exception& e) {
      return Error::fail(ErrorCode::kPdf, std::string("PDF : ") + e.what());
    }
  });
}

Result<int64_t> pageCount(const std::string& path, const Access& access) {
  try {
    QPDF q;
    open(q, path, access);
    return static_cast<int64_t>(QPDFPageDocumentHelper(q).getAllPages().size());
  } catch (const Cancelled&) {
    return cancelledError();
  } catch (const std::exception& e) {
    return Error::fail(ErrorCode::kOther, "PDF : " + std::string(e.what()));
  }
}

}  // namespace zimbrel::pdf
