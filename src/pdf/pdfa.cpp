// The PDF/A check: the document walked once from its trailer, each object
// looked at for the rules it may break, then the file's own layout.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include "pdf/pdfa.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "pdf/pdfa_write.h"
#include "pdf/pdfa_xmp.h"
#include "platform/paths.h"

namespace zimbrel::pdf {
namespace {

using Obj = QPDFObjectHandle;

// The largest embedded file opened to read its own claim, and the largest
// XMP packet read (real ones hold a few kilobytes).
constexpr std::size_t kMaxEmbeddedBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxPacketBytes = std::size_t{4} << 20;

// An exact match by content, leading slash and case included, so PDF names are passed with their
// slash and content operators without one.
bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// Anything but a name, a missing key's null included, gives an empty string. It equals none of the
// names compared below, so callers need no type check of their own.
std::string nameOf(Obj o) { return o.isName() ? o.getName() : std::string(); }

std::string where(Obj o) {
  if (!o.isIndirect()) return "a direct object";
  return "object " + std::to_string(o.getObjectID()) + " " + std::to_string(o.getGeneration());
}

// The filters of a stream, first applied first.
std::vector<std::string> filtersOf(Obj dict) {
  // An array item that is not a name still adds an empty entry, so metadata(), which asks only
  // whether this list is empty, counts such a stream as filtered.
  std::vector<std::string> names;
  Obj f = dict.getKey("/Filter");
  if (f.isName()) names.push_back(f.getName());
  if (f.isArray()) {
    for (Obj item : f.getArrayAsVector()) names.push_back(nameOf(item));
  }
  return names;
}

// Thrown by Capped past its limit.
struct TooLong {};

// The end of a pipeline: it gathers decoded bytes in the caller's string and breaks off by
// exception before the limit is passed, so a small stream that inflates enormously cannot fill
// that string. TooLong has no base class, so a handler for std::exception on the way lets it
// through to decodeBounded().
class Capped : public Pipeline {
 public:
  Capped(std::string& out, std::size_t limit) : Pipeline("capped", nullptr), out_(out), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    // Compared with the room left rather than as a sum that could wrap, which needs a string no
    // longer than the limit at the start. With a limit of 10 and 8 bytes held, 2 more fit, while 3
    // throw before any of them is appended.
    if (len > limit_ - out_.size()) throw TooLong();
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}

 private:
  std::string& out_;
  std::size_t limit_;
};

// One pass over one document's objects for one part. The methods share the fault list, and the
// colour checks also depend on the component count that intents() leaves in intentComponents_.
class Checker {
 public:
  Checker(QPDF& q, int part) : q_(q), part_(part) {}

  // intents() must come before walk(), since device() judges every device colour by
  // intentComponents_ and would find no intent otherwise. The faults are moved out while seen_
  // stays filled, so a Checker is good for one run.
  std::vector<PdfaFault> run() {
    intents();
    catalog();
    walk();
    return std::move(faults_);
  }

 private:
  // The newline keeps rule and place apart in the key. The place text decides what counts as the
  // same: two direct objects that break a rule in the same words give one fault.
  void fault(const std::string& rule, const std::string& at) {
    // One fault a rule and place is enough to say what to mend.
    if (seen_.insert(rule + "\n" + at).second) faults_.push_back({rule, at});
  }

  // The output intents: the spaces DeviceRGB, DeviceCMYK and DeviceGray may
  // stand for.
  void intents() {
    Obj list = q_.getRoot().getKey("/OutputIntents");
    std::optional<QPDFObjGen> profile;
    for (Obj intent : list.isArray() ? list.getArrayAsVector() : std::vector<Obj>()) {
      Obj dest = intent.getKey("/DestOutputProfile");
      if (dest.isStream()) {
        // Profiles are compared by object number, not by content: intents pointing at 7 0 and 9 0
        // are a fault even if both streams hold the same bytes. Intents of every kind take part,
        // which is why this comes before the /S test.
        if (profile && *profile != dest.getObjGen()) fault("output-intent", "two output intents with other profiles");
        profile = dest.getObjGen();
      }
      if (!intent.getKey("/S").isNameAndEquals("/GTS_PDFA1")) continue;
      Obj n = dest.isStream() ? dest.getDict().getKey("/N") : Obj::newNull();
      // The count is compared as text, so 2 or 5 fails like a missing /N. Such an intent leaves
      // intentComponents_ alone, and if no other sets it, each device colour is reported too.
      if (!n.isInteger() || !isOneOf(std::to_string(n.getIntValue()), {"1", "3", "4"})) {
        fault("output-intent", "the /GTS_PDFA1 output intent has no ICC profile of 1, 3 or 4 components");
        continue;
      }
      intentComponents_ = static_cast<int>(n.getIntValue());
    }
  }

  void catalog() {
    Obj root = q_.getRoot();
    Obj names = root.getKey("/Names");
    if (names.isDictionary() && names.hasKey("/JavaScript")) fault("javascript", "the catalog's /Names");
    if (names.isDictionary() && names.hasKey("/EmbeddedFiles") && part_ == 1) {
      fault("embedded-file", "the catalog's /Names");
    }
    if (part_ == 1 && root.hasKey("/OCProperties")) fault("optional-content", "the catalog");
    Obj form = root.getKey("/AcroForm");
    if (form.isDictionary()) {
      if (form.hasKey("/XFA")) fault("form", "the form has /XFA");
      Obj need = form.getKey("/NeedAppearances");
      if (need.isBool() && need.getBoolValue()) fault("form", "the form has /NeedAppearances true");
    }
  }

  // Every object reachable from the trailer once, each with the key it was
  // first found under.
  void walk() {
    // An explicit stack instead of recursion, so deeply nested documents do not exhaust the call
    // stack. The trailer starts with an empty key, which matches none of the keys look() tests.
    std::vector<std::pair<Obj, std::string>> todo = {{q_.getTrailer(), ""}};
    std::set<QPDFObjGen> done;
    while (!todo.empty()) {
      // Copied, not referenced: the pop destroys the entry, and the pushes below may move the
      // vector's storage.
      auto [o, key] = todo.back();
      todo.pop_back();
      look(o, key);
      auto push = [&](Obj child, const std::string& childKey) {
        // An indirect object is marked when it is first met, not when it is popped, so two
        // references to it cannot both be waiting. This also ends cycles such as a page's /Parent
        // and its /Kids. Direct objects need no mark, having one holder.
        if (child.isIndirect() && !done.insert(child.getObjGen()).second) return;
        if (child.isArray() || child.isDictionary() || child.isStream()) todo.emplace_back(child, childKey);
      };
      if (o.isArray()) {
        // Items inherit the array's key, so each member of an /Annots array reaches look() under
        // "/Annots" and is checked as an annotation.
        for (Obj item : o.getArrayAsVector()) push(item, key);
      } else if (o.isDictionary() || o.isStream()) {
        for (auto& [k, v] : (o.isStream() ? o.getDict() : o).getDictAsMap()) push(v, k);
      }
    }
  }

  // Sorts one object to its checks by the keys it holds and by the key it was found under. Arrays
  // are passed over because walk() hands on their items one by one; for a stream, d is its
  // dictionary and o still gives the object number for the report.
  void look(Obj o, const std::string& key) {
    if (o.isArray()) return;
    Obj d = o.isStream() ? o.getDict() : o;
    if (o.isStream()) stream(o, d);
    if (d.hasKey("/AA")) fault("additional-actions", where(o));
    // /Type is optional in an action dictionary, so the key that led here counts as well.
    if (key == "/A" || key == "/OpenAction" || key == "/Next" || d.getKey("/Type").isNameAndEquals("/Action")) {
      action(o, d);
    }
    if (key == "/Annots") annotation(o, d);
    if (d.hasKey("/EF")) embedded(o, d);
    if (d.getKey("/ExtGState").isDictionary()) {
      for (auto& [name, gs] : d.getKey("/ExtGState").getDictAsMap()) graphicsState(gs, name);
    }
    // Fonts are checked from the resources as well as by /Type, so one without /Type is not
    // missed. A font met both ways gives the same text, and fault() keeps it once.
    if (d.getKey("/Font").isDictionary()) {
      for (auto& [name, font] : d.getKey("/Font").getDictAsMap()) fontEmbedded(font);
    }
    if (d.getKey("/Type").isNameAndEquals("/Font")) fontEmbedded(o);
    Obj cs = d.getKey("/ColorSpace");
    // In resources /ColorSpace is a dictionary of named spaces; in an image it is the space
    // itself, a name or an array.
    if (cs.isDictionary()) {
      for (auto& [name, space] : cs.getDictAsMap()) colourSpace(space, where(o));
    } else if (!cs.isNull()) {
      colourSpace(cs, where(o));
    }
    // A transparency group names its blending space under /CS.
    if (d.hasKey("/CS")) colourSpace(d.getKey("/CS"), where(o));
    Obj group = d.getKey("/Group");
    if (part_ == 1 && group.isDictionary() && group.getKey("/S").isNameAndEquals("/Transparency")) {
      fault("transparency", where(o) + " has a transparency group");
    }
    if (d.getKey("/Type").isNameAndEquals("/Page")) content(o, "page " + where(o));
  }

  void stream(Obj o, Obj d) {
    // In a stream's dictionary these keys point to data outside the PDF; /F means something else
    // in an annotation, which is why only streams are tested here.
    for (const char* k : {"/F", "/FFilter", "/FDecodeParms"}) {
      if (d.hasKey(k)) fault("external-stream", where(o));
    }
    for (const std::string& f : filtersOf(d)) {
      if (f == "/LZWDecode" || f == "/LZW") fault("lzw", where(o));
      if (f == "/JPXDecode" && part_ == 1) fault("jpx", where(o));
    }
    const std::string subtype = nameOf(d.getKey("/Subtype"));
    if (subtype == "/PS" || d.getKey("/Subtype2").isNameAndEquals("/PS") || d.hasKey("/PS")) {
      fault("postscript", where(o));
    }
    if (d.hasKey("/OPI")) fault("alternates", where(o) + " has /OPI");
    if (subtype == "/Image") {
      Obj i = d.getKey("/Interpolate");
      if (i.isBool() && i.getBoolValue()) fault("interpolate", where(o));
      if (d.hasKey("/Alternates")) fault("alternates", where(o));
      if (part_ == 1 && d.hasKey("/SMask")) fault("transparency", where(o) + " has a soft mask");
    }
    if (subtype == "/Form") content(o, "form " + where(o));
  }

  void action(Obj o, Obj d) {
    const std::string s = nameOf(d.getKey("/S"));
    if (s == "/JavaScript") fault("javascript", where(o));
    if (isOneOf(s, {"/Launch", "/Sound", "/Movie", "/ResetForm", "/ImportData", "/Hide", "/SetOCGState", "/Rendition",
                    "/Trans", "/GoTo3DView"})) {
      // The name matched the list, so it has a slash for substr(1) to drop: "/Launch" is reported
      // as "Launch".
      fault("action", where(o) + " is a " + s.substr(1) + " action");
    }
    if (s == "/Named" && !isOneOf(nameOf(d.getKey("/N")), {"/NextPage", "/PrevPage", "/FirstPage", "/LastPage"})) {
      fault("action", where(o) + " is a named action other than a page move");
    }
  }

  void annotation(Obj o, Obj d) {
    const std::string subtype = nameOf(d.getKey("/Subtype"));
    if (isOneOf(subtype, {"/Sound", "/Movie", "/Screen", "/3D", "/RichMedia"}) ||
        (part_ == 1 && subtype == "/FileAttachment")) {
      fault("annotation-type", where(o) + " is a " + subtype.substr(1) + " annotation");
    }
    if (subtype == "/Popup") return;
    Obj f = d.getKey("/F");
    const long long flags = f.isInteger() ? f.getIntValue() : 0;
    // Bit 4 is Print; 1, 2, 32 and 256 are Invisible, Hidden, NoView and ToggleNoView. So 4
    // passes, 68 (64 + 4) passes, 6 (4 + 2) fails for Hidden, and a missing /F counts as 0 and
    // fails for want of Print.
    if ((flags & 4) == 0 || (flags & (1 | 2 | 32 | 256)) != 0) fault("annotation-flags", where(o));
    if (subtype == "/Link") return;
    Obj rect = d.getKey("/Rect");
    bool area = false;
    if (rect.isRectangle()) {
      const auto r = rect.getArrayAsRectangle();
      // A rectangle without width or height, such as [10 10 10 50], draws nothing and needs no
      // appearance.
      area = r.urx != r.llx && r.ury != r.lly;
    }
    Obj ap = d.getKey("/AP");
    // /N may be one stream or a dictionary of streams by state, as a check box has for on and off.
    if (area && !(ap.isDictionary() && (ap.getKey("/N").isStream() || ap.getKey("/N").isDictionary()))) {
      fault("annotation-appearance", where(o));
    }
  }

  // An embedded file passes only when it is a PDF whose XMP claims PDF/A.
  void embedded(Obj o, Obj d) {
    if (part_ == 1) {
      fault("embedded-file", where(o));
      return;
    }
    Obj ef = d.getKey("/EF");
    for (auto& [k, file] : ef.isDictionary() ? ef.getDictAsMap() : std::map<std::string, Obj>()) {
      if (file.isStream() && !embeddedPdfa(file)) fault("embedded-file", where(o) + " embeds a file that is not PDF/A");
    }
  }

  static bool embeddedPdfa(Obj file) {
    try {
      std::string data;
      // The whole file is decoded into memory first, so one past kMaxEmbeddedBytes is refused
      // unread.
      if (!decodedUpTo(file, kMaxEmbeddedBytes, data)) return false;
      QPDF inner;
      inner.setSuppressWarnings(true);
      // QPDF reads from this buffer without taking it over, so data must outlive inner; declared
      // first, it is destroyed last.
      inner.processMemoryFile("embedded", data.data(), data.size());
      std::string packet;
      if (!decodedUpTo(inner.getRoot().getKey("/Metadata"), kMaxPacketBytes, packet)) return false;
      const PdfaClaim claim = pdfaClaim(packet);
      // Only the claim is read; the embedded file's own objects are not checked. A packet without
      // a claim gives part 0 and fails.
      return claim.part >= 1 && claim.part <= 2;
    } catch (const std::exception&) {
      return false;
    }
  }

  void graphicsState(Obj gs, const std::string& name) {
    if (!gs.isDictionary()) return;
    const std::string at = "graphics state " + name + " (" + where(gs) + ")";
    if (gs.hasKey("/TR")) fault("graphics-state", at + " has /TR");
    if (gs.hasKey("/TR2") && !gs.getKey("/TR2").isNameAndEquals("/Default")) fault("graphics-state", at + " has /TR2");
    if (gs.hasKey("/HTP")) fault("graphics-state", at + " has /HTP");
    Obj bm = gs.getKey("/BM");
    // /BM may be one name or an array of them, and each is tested. A missing /BM becomes a single
    // null, skipped below, while an item that is not a name gives an empty string and is a fault.
    std::vector<Obj> modes = bm.isArray() ? bm.getArrayAsVector() : std::vector<Obj>{bm};
    for (Obj m : modes) {
      if (m.isNull()) continue;
      if (!isOneOf(nameOf(m), {"/Normal", "/Compatible", "/Multiply", "/Screen", "/Overlay", "/Darken", "/Lighten",
                               "/ColorDodge", "/ColorBurn", "/HardLight", "/SoftLight", "/Difference", "/Exclusion",
                               "/Hue", "/Saturation", "/Color", "/Luminosity"})) {
        fault("graphics-state", at + " has a blend mode PDF/A does not know");
      }
    }
    if (part_ != 1) return;
    Obj smask = gs.getKey("/SMask");
    if (!smask.isNull() && !smask.isNameAndEquals("/None")) fault("transparency", at + " has a soft mask");
    for (const char* k : {"/CA", "/ca"}) {
      Obj a = gs.getKey(k);
      // An alpha of 0.5 is a fault and 1 is not; a missing key is no number and passes.
      if (a.isNumber() && a.getNumericValue() < 1.0) fault("transparency", at + " has " + std::string(k) + " below 1");
    }
  }

  void fontEmbedded(Obj font) {
    if (!font.isDictionary()) return;
    const std::string subtype = nameOf(font.getKey("/Subtype"));
    if (subtype == "/Type3") return;
    // A composite font has no descriptor of its own; the font program belongs to its single
    // descendant, which is checked in its place and named in the fault.
    if (subtype == "/Type0") {
      Obj kids = font.getKey("/DescendantFonts");
      if (kids.isArray() && kids.getArrayNItems() == 1) {
        fontEmbedded(kids.getArrayItem(0));
      } else {
        fault("font-embedded", where(font) + " has no descendant font");
      }
      return;
    }
    Obj desc = font.getKey("/FontDescriptor");
    const bool embedded =
        desc.isDictionary() && (desc.getKey("/FontFile").isStream() || desc.getKey("/FontFile2").isStream() ||
                                desc.getKey("/FontFile3").isStream());
    if (!embedded) {
      const std::string base = nameOf(font.getKey("/BaseFont"));
      fault("font-embedded", where(font) + (base.empty() ? "" : " (" + base.substr(1) + ")"));
    }
  }

  // What a device space needs: an intent of as many components (gray: any).
  void device(int components, const std::string& at) {
    // With an intent of 3 components, DeviceRGB and DeviceGray pass and DeviceCMYK is a fault.
    // With none, intentComponents_ is 0 and all three are.
    if (intentComponents_ == 0 || (components != 1 && components != intentComponents_)) {
      const char* space = components == 1 ? "DeviceGray" : components == 3 ? "DeviceRGB" : "DeviceCMYK";
      fault("device-color", at + " uses " + std::string(space) + " without an output intent of its kind");
    }
  }

  // Follows a space down to the device space it rests on: [/Indexed [/DeviceN names /DeviceCMYK
  // fn] 255 table] goes to the DeviceN array, then to its alternate, and ends in device(4). Names
  // other than the device ones, such as /Pattern or a resource name, need nothing here.
  void colourSpace(Obj cs, const std::string& at) {
    if (cs.isName()) {
      const std::string n = cs.getName();
      if (n == "/DeviceGray" || n == "/G") device(1, at);
      if (n == "/DeviceRGB" || n == "/RGB") device(3, at);
      if (n == "/DeviceCMYK" || n == "/CMYK") device(4, at);
      return;
    }
    // [/Indexed base ...], [/Separation name alternate fn], [/DeviceN names
    // alternate fn], [/Pattern base]; an ICC profile's /Alternate is its own.
    if (!cs.isArray() || cs.getArrayNItems() < 2) return;
    const std::string family = nameOf(cs.getArrayItem(0));
    if (family == "/Indexed" || family == "/I" || family == "/Pattern") colourSpace(cs.getArrayItem(1), at);
    if ((family == "/Separation" || family == "/DeviceN") && cs.getArrayNItems() >= 3) {
      colourSpace(cs.getArrayItem(2), at);
    }
  }

  // The operators of a content stream that set a device colour.
  class Operators : public Obj::ParserCallbacks {
   public:
    explicit Operators(std::set<std::string>& found) : found_(found) {}
    void handleObject(Obj o) override {
      if (o.isOperator()) {
        const std::string op = o.getOperatorValue();
        if (isOneOf(op, {"g", "G", "rg", "RG", "k", "K"})) found_.insert(op);
        // The operand comes before its operator, so in "/DeviceRGB cs" the name is in last_ by
        // now. A resource name such as /CS0 is stored too but matches nothing in content(); look()
        // checks the space it stands for through the resources.
        if ((op == "cs" || op == "CS") && last_.isName()) found_.insert(last_.getName());
      }
      last_ = o;
    }
    void handleEOF() override {}

   private:
    std::set<std::string>& found_;
    Obj last_;
  };

  // Reads a form from its own stream and a page from its /Contents. A page without contents uses
  // no colour and passes.
  void content(Obj o, const std::string& at) {
    std::set<std::string> found;
    Operators ops(found);
    try {
      if (o.isStream()) {
        o.parseAsContents(&ops);
      } else {
        Obj contents = o.getKey("/Contents");
        if (contents.isStream() || contents.isArray()) Obj::parseContentStream(contents, &ops);
      }
    } catch (const std::exception&) {
      // Without a full parse the colours used are unknown, so the failure counts against
      // device-color and what was found so far is dropped.
      fault("device-color", at + ": its content does not parse");
      return;
    }
    for (const std::string& op : found) {
      if (op == "g" || op == "G" || op == "/DeviceGray") device(1, at);
      if (op == "rg" || op == "RG" || op == "/DeviceRGB") device(3, at);
      if (op == "k" || op == "K" || op == "/DeviceCMYK") device(4, at);
    }
  }

  QPDF& q_;
  int part_;
  // Zero until intents() finds a usable /GTS_PDFA1 intent, then 1, 3 or 4.
  int intentComponents_ = 0;
  std::vector<PdfaFault> faults_;
  std::set<std::string> seen_;
};

// The catalog's metadata: the stream, its packet, its claim, and Info kept in
// step with it.
void metadata(QPDF& q, int part, std::vector<PdfaFault>& faults) {
  Obj meta = q.getRoot().getKey("/Metadata");
  if (!meta.isStream() || !meta.getDict().getKey("/Type").isNameAndEquals("/Metadata") ||
      !meta.getDict().getKey("/Subtype").isNameAndEquals("/XML") || !filtersOf(meta.getDict()).empty()) {
    faults.push_back({"metadata", "the catalog's /Metadata is not an unfiltered XML metadata stream"});
    // A stream with the wrong type or a filter is already a fault, but its packet is still read,
    // so the claim and Info are reported in the same run.
    if (!meta.isStream()) return;
  }
  std::string packet;
  if (!decodedUpTo(meta, kMaxPacketBytes, packet)) {
    faults.push_back({"metadata", "the packet does not decode"});
    return;
  }
  // [^?]* cannot cross the "?" that closes the instruction, so the word must stand inside the
  // header itself: it matches <?xpacket begin="" bytes="1234"?> but not a "bytes=" later in the
  // packet.
  static const std::regex header(R"(<\?xpacket\s[^?]*\b(bytes|encoding)\s*=)");
  if (std::regex_search(packet, header)) faults.push_back({"xpacket", "the xpacket header has bytes= or encoding="});
  const PdfaClaim claim = pdfaClaim(packet);
  // Level U exists from part 2 on.
  const bool level = part == 1 ? isOneOf(claim.conformance, {"A", "B"}) : isOneOf(claim.conformance, {"A", "B", "U"});
  if (claim.part != part || !level) {
    faults.push_back({"pdfaid", "the packet claims part " + std::to_string(claim.part) + " level \"" +
                                    claim.conformance + "\", checked as part " + std::to_string(part)});
  }
  for (const std::string& key : infoOutOfStep(infoEntries(q.getTrailer().getKey("/Info")), packet)) {
    faults.push_back({"info-sync", "Info " + key + " differs from its XMP property"});
  }
}

// The file's own layout: header, trailer and cross-reference.
void layout(const std::string& path, QPDF& q, int part, std::vector<PdfaFault>& faults) {
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  std::string head(64, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Cut to what was read, so a file shorter than 64 bytes is not matched against padding.
  head.resize(static_cast<std::size_t>(in.gcount()));
  static const std::regex first(R"(^%PDF-1\.([0-9])(\r\n|\r|\n)%([\x80-\xff]{4}))");
  std::smatch m;
  // m[1] is read only after a match. For part 1, "%PDF-1.4" passes and "%PDF-1.5" fails, since 5 >
  // 4.
  if (!std::regex_search(head, m, first) || (m[1].str()[0] - '0') > (part == 1 ? 4 : 7)) {
    faults.push_back({"header", "the file does not begin with %PDF-1.0 to " + std::string(part == 1 ? "1.4" : "1.7") +
                                    " and a comment of four bytes above 127"});
  }
  Obj trailer = q.getTrailer();
  if (!trailer.getKey("/ID").isArray()) faults.push_back({"trailer-id", "the trailer has no /ID"});
  if (trailer.hasKey("/Encrypt") || q.isEncrypted()) faults.push_back({"encrypt", "the file is encrypted"});
  // Cross-reference streams and object streams are allowed from part 2 on, so the rest concerns
  // part 1.
  if (part != 1) return;
  // The last section: where the final startxref points.
  in.clear();
  // A file under 64 bytes left the stream in a failed state after the first read, and without the
  // clear() above this seek would do nothing.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  const std::streamoff tailSize = std::min<std::streamoff>(size, 1024);
  std::string tail(static_cast<std::size_t>(tailSize), '\0');
  in.seekg(size - tailSize);
  in.read(tail.data(), tailSize);
  // Each incremental update appends its own startxref, so the last one in the final 1024 bytes is
  // the one in force.
  const std::size_t at = tail.rfind("startxref");
  long long offset = -1;
  // Nine is the length of "startxref", and %lld skips the line break after it: "startxref\n1234"
  // gives 1234. With no number there, offset stays -1.
  if (at != std::string::npos) std::sscanf(tail.c_str() + at + 9, "%lld", &offset);
  // Starts as four zero bytes, so a missing or unreadable offset compares unequal to "xref" and is
  // a fault. A cross-reference stream begins with an object number instead, as in "12 0 obj".
  std::string section(4, '\0');
  if (offset >= 0) {
    in.seekg(offset);
    in.read(section.data(), 4);
  }
  if (section != "xref") faults.push_back({"xref-stream", "the last cross-reference section is not a table"});
  for (const auto& [og, entry] : q.getXRefTable()) {
    // Type 2 entries are objects held in an object stream. The first is reported and the loop
    // ends, as a file using them may have thousands.
    if (entry.getType() == 2) {
      faults.push_back({"object-stream", "object " + std::to_string(og.getObj()) + " lies in an object stream"});
      break;
    }
  }
}

}  // namespace

// out should come in empty, since bytes are appended and what it holds counts towards the limit.
// It is emptied on tooLong, but on failed it may keep a part, so use it only on whole. Exceptions
// of qpdf's own pass on to the caller.
Decoded decodeBounded(Obj s, std::size_t limit, std::string& out) {
  if (!s.isStream()) return Decoded::failed;
  try {
    Capped sink(out, limit);
    bool filtered = false;
    // When a filter such as DCTDecode is not undone at this level, qpdf passes the data on still
    // encoded and sets filtered to false; testing it keeps such bytes from being taken for decoded
    // ones.
    if (!s.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true) || !filtered) return Decoded::failed;
    return Decoded::whole;
  } catch (const TooLong&) {
    out.clear();
    return Decoded::tooLong;
  }
}

bool decodedUpTo(Obj s, std::size_t limit, std::string& out) {
  return decodeBounded(s, limit, out) == Decoded::whole;
}

std::vector<PdfaFault> pdfaObjectFaults(QPDF& q, int part) { return Checker(q, part).run(); }

int claimedPart(QPDF& q) {
  std::string packet;
  if (!decodedUpTo(q.getRoot().getKey("/Metadata"), kMaxPacketBytes, packet)) return 0;
  return pdfaClaim(packet).part;
}

Result<std::vector<PdfaFault>> checkPdfa(const std::string& path, int part) {
  try {
    QPDF q;
    q.setSuppressWarnings(true);
    q.processFile(path.c_str());
    if (part == 0) {
      part = claimedPart(q);
      // A claim outside 1 to 3, or none, is checked as part 2. metadata() compares the packet with
      // that part, so the file still fails "pdfaid".
      if (part < 1 || part > 3) part = 2;
    }
    std::vector<PdfaFault> faults;
    layout(path, q, part, faults);
    metadata(q, part, faults);
    // Layout faults come first, then metadata, then objects, which is the order describe() prints
    // them in.
    for (PdfaFault& f : pdfaObjectFaults(q, part)) faults.push_back(std::move(f));
    return faults;
  } catch (const std::exception& e) {
    // qpdf's exceptions derive from std::exception, so a file that cannot be opened or read comes
    // back as an error rather than as a list of faults.
    return Error::fail(ErrorCode::kOther, std::string("PDF/A : ") + e.what());
  }
}

std::string describe(const std::vector<PdfaFault>& faults) {
  std::string out;
  for (const PdfaFault& f : faults) out += f.rule + ": " + f.where + "\n";
  return out;
}

}  // namespace zimbrel::pdf
