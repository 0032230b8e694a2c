// The writer's PDF/A steps: what can be mended without redrawing is, the
// output intent and a new XMP packet are added, and the check says what is
// left.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include "pdf/pdfa_write.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "pdf/pdfa_xmp.h"

extern const unsigned char zimbrel_srgb_icc[];
extern const std::size_t zimbrel_srgb_icc_size;

namespace zimbrel::pdf {
namespace {

using Obj = QPDFObjectHandle;

constexpr const char* kIntentName = "sRGB IEC61966-2.1";

std::string flated(const std::string& data) {
  std::string out;
  Pl_String sink("flated", nullptr, out);
  Pl_Flate flate("flate", &sink, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  flate.finish();
  return out;
}

bool hasFilter(Obj dict, const std::string& name) {
  Obj f = dict.getKey("/Filter");
  if (f.isNameAndEquals(name)) return true;
  if (!f.isArray()) return false;
  for (Obj item : f.getArrayAsVector()) {
    if (item.isNameAndEquals(name)) return true;
  }
  return false;
}

// The most an LZW stream is decoded to, to compress it again: a page image
// of A3 in colour at 600 DPI.
constexpr std::size_t kMaxLzwBytes = std::size_t{256} << 20;

// LZW data is decoded and compressed again with Flate; a stream whose other
// filters qpdf cannot undo without loss, or that decodes past kMaxLzwBytes,
// stays as it is (and is refused).
void recompressLzw(Obj s) {
  if (!hasFilter(s.getDict(), "/LZWDecode") && !hasFilter(s.getDict(), "/LZW")) return;
  try {
    std::string plain;
    if (!decodedUpTo(s, kMaxLzwBytes, plain)) return;
    s.replaceStreamData(flated(plain), Obj::newName("/FlateDecode"), Obj::newNull());
  } catch (const std::exception&) {
  }
}

// Images are shown as they are stored: PDF/A wants no smoothing asked for.
void mendStreams(QPDF& q) {
  for (Obj o : q.getAllObjects()) {
    if (!o.isStream()) continue;
    Obj d = o.getDict();
    if (d.getKey("/Subtype").isNameAndEquals("/Image") && d.hasKey("/Interpolate")) d.removeKey("/Interpolate");
    recompressLzw(o);
  }
}

// An annotation that is shown prints as it shows (a link has nothing to
// print); one that is hidden is left hidden, and refused.
void printFlags(QPDF& q) {
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
    Obj annots = page.getObjectHandle().getKey("/Annots");
    if (!annots.isArray()) continue;
    for (Obj a : annots.getArrayAsVector()) {
      if (!a.isDictionary() || a.getKey("/Subtype").isNameAndEquals("/Popup")) continue;
      Obj f = a.getKey("/F");
      const long long flags = f.isInteger() ? f.getIntValue() : 0;
      if ((flags & (1 | 2 | 32 | 256)) == 0 && (flags & 4) == 0) a.replaceKey("/F", Obj::newInteger(flags | 4));
    }
  }
}

bool hasPdfaIntent(Obj root) {
  Obj list = root.getKey("/OutputIntents");
  if (!list.isArray()) return false;
  for (Obj intent : list.getArrayAsVector()) {
    if (intent.getKey("/S").isNameAndEquals("/GTS_PDFA1") && intent.getKey("/DestOutputProfile").isStream()) {
      return true;
    }
  }
  return false;
}

// The sRGB profile once, in one output intent; a document that has a PDF/A
// intent of its own keeps it.
void outputIntent(QPDF& q) {
  Obj root = q.getRoot();
  if (hasPdfaIntent(root)) return;
  const std::string icc(reinterpret_cast<const char*>(zimbrel_srgb_icc), zimbrel_srgb_icc_size);
  Obj profile = q.newStream();
  profile.replaceStreamData(flated(icc), Obj::newName("/FlateDecode"), Obj::newNull());
  profile.getDict().replaceKey("/N", Obj::newInteger(3));
  profile.getDict().replaceKey("/Alternate", Obj::newName("/DeviceRGB"));
  Obj intent = q.makeIndirectObject(Obj::newDictionary());
  intent.replaceKey("/Type", Obj::newName("/OutputIntent"));
  intent.replaceKey("/S", Obj::newName("/GTS_PDFA1"));
  intent.replaceKey("/OutputConditionIdentifier", Obj::newString(kIntentName));
  intent.replaceKey("/Info", Obj::newString(kIntentName));
  intent.replaceKey("/RegistryName", Obj::newString("http://www.color.org"));
  intent.replaceKey("/DestOutputProfile", profile);
  Obj list = root.getKey("/OutputIntents");
  if (!list.isArray()) {
    list = Obj::newArray();
    root.replaceKey("/OutputIntents", list);
  }
  list.appendItem(intent);
}

// A new packet that says what Info says; an Info date that does not read
// as a date cannot be said in XMP, and goes.
void metadataFromInfo(QPDF& q, const std::string& isoNow) {
  Obj info = q.getTrailer().getKey("/Info");
  for (const char* key : {"/CreationDate", "/ModDate"}) {
    if (!info.isDictionary() || !info.hasKey(key)) continue;
    Obj v = info.getKey(key);
    if (!v.isString() || !pdfDateSeconds(v.getUTF8Value())) info.removeKey(key);
  }
  Obj meta = q.newStream();
  meta.replaceStreamData(pdfaPacket(infoEntries(info), isoNow), Obj::newNull(), Obj::newNull());
  meta.getDict().replaceKey("/Type", Obj::newName("/Metadata"));
  meta.getDict().replaceKey("/Subtype", Obj::newName("/XML"));
  q.getRoot().replaceKey("/Metadata", meta);
}

}  // namespace

std::vector<PdfaFault> makePdfa(QPDF& q, const std::string& isoNow) {
  std::vector<PdfaFault> faults;
  if (q.isEncrypted()) faults.push_back({"encrypt", "the source is encrypted"});
  if (q.getPDFVersion() > "1.7") faults.push_back({"header", "the source is PDF " + q.getPDFVersion()});
  mendStreams(q);
  printFlags(q);
  outputIntent(q);
  metadataFromInfo(q, isoNow);
  for (PdfaFault& f : pdfaObjectFaults(q, 2)) faults.push_back(std::move(f));
  return faults;
}

std::string pdfaRefusal(const std::vector<PdfaFault>& faults) {
  const std::pair<const char*, const char*> order[] = {
      {"encrypt", "encrypted"},      {"javascript", "javascript"},
      {"action", "javascript"},      {"additional-actions", "javascript"},
      {"embedded-file", "embedded"}, {"font-embedded", "fonts"},
  };
  for (auto [rule, reason] : order) {
    for (const PdfaFault& f : faults) {
      if (f.rule == rule) return reason;
    }
  }
  return "other";
}

}  // namespace zimbrel::pdf
