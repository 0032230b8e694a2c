// PDF/A: each rule of our check fails on a document that breaks it and
// only that; the writer's PDF/A-2b output passes, a source it cannot make
// conforming gives a plain PDF and says why, a PDF/A-1 source keeps its
// layout, and an encrypted source keeps its protection.
#include "pdf/pdfa.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/pdf_file.h"
#include "pdf/pdf.h"
#include "pdf/pdfa_xmp.h"

namespace zimbrel::pdf {
namespace {

namespace fs = std::filesystem;
using Obj = QPDFObjectHandle;

// Owns one temporary directory for the length of a test. A copy would hold the same path and
// remove the directory when it died, so helpers take it by reference.
class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the chosen name over the six X in place, so it needs a writable buffer: a
    // named string, not a temporary or a literal.
    std::string t = (fs::temp_directory_path() / "zimbrel-pdfa-XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  ~Scratch() {
    // The overload taking an error_code reports failure there instead of throwing filesystem
    // errors. An exception leaving a destructor would end the whole test run.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads in binary, so PDF bytes come back unchanged. A file that does not open gives an empty
// string, not an error.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the data is on file before the
// next line opens the path.
void writeAll(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// Keeps the order and the duplicates of the faults. Tests that compare whole lists depend on both:
// one of them expects "embedded-file" twice.
std::vector<std::string> rules(const std::vector<PdfaFault>& faults) {
  std::vector<std::string> names;
  for (const PdfaFault& f : faults) names.push_back(f.rule);
  return names;
}

// A file that does not open fails the test here and also returns a made-up rule name, so a caller
// expecting an empty list fails too instead of taking it for a pass. With part left at 0, the
// tests expect both a part 2 and a part 1 file to pass.
std::vector<std::string> checked(const std::string& path, int part = 0) {
  Result<std::vector<PdfaFault>> faults = checkPdfa(path, part);
  EXPECT_TRUE(faults.ok()) << faults.error().describe();
  return faults.ok() ? rules(faults.value()) : std::vector<std::string>{"does not open"};
}

// One page that draws in DeviceRGB, with a title and a link.
std::string sourcePdf(const std::string& extraCatalog = "", const std::string& extraPage = "") {
  // Objects are numbered from 1 in list order, so "3 0 R" is the page and "6 0 R" the information
  // dictionary; additions to the list belong at its end. The link has no /F entry and the date
  // carries an offset of one hour, and later tests rely on both. The page has no /Resources unless
  // extraPage brings them.
  return testing::buildPdf(
      {
          "<< /Type /Catalog /Pages 2 0 R " + extraCatalog + " >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Annots [5 0 R] " + extraPage + " >>",
          testing::streamObject("", "q 0 0 1 rg 10 10 100 50 re f Q"),
          "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /A << /S /URI /URI (https://example.org/) >> >>",
          "<< /Title (Rapport annuel) /Author (Service) /CreationDate (D:20240301101500+01'00') >>",
      },
      "/Root 1 0 R /Info 6 0 R");
}

// The layer measures 400 by 200 while the page of sourcePdf() is 200 by 100, so layer units are
// not page points. The single word fills its whole line.
TextLayer oneWord() {
  TextLayer layer;
  layer.width = 400;
  layer.height = 200;
  Box box{20, 20, 120, 60};
  layer.lines.push_back({box, {{"mot", box}}});
  return layer;
}

// Asks for exactly one overlay page, whatever the source holds, so the sources given to it are
// one-page files. The result is returned unchecked: some callers expect a refusal.
Result<Written> writeFrom(const std::string& source, const std::string& out, bool pdfa) {
  Document doc;
  doc.source = source;
  doc.producer = "Zimbrel PDF OCR 9.9";
  doc.pdfa = pdfa;
  PageSpec page;
  page.kind = PageSpec::Kind::overlay;
  page.layer = oneWord();
  doc.pages = {page};
  return write(doc, out);
}

// Our PDF/A-2b output of sourcePdf(): the base every rule's example breaks.
std::string archive(const Scratch& dir) {
  // A non-void function cannot use ASSERT, so a failure is recorded and the path returned all the
  // same. The message takes pdfaFaults when the write worked without conforming, and the error
  // when it did not work, since only one of the two exists at a time.
  const std::string src = dir.file("src.pdf"), out = dir.file("archive.pdf");
  writeAll(src, sourcePdf());
  Result<Written> w = writeFrom(src, out, true);
  EXPECT_TRUE(w.ok() && w.value().pdfa) << (w.ok() ? w.value().pdfaFaults : w.error().describe());
  return out;
}

std::string packetOf(QPDF& q) {
  // The generalized level undoes filters such as Flate, so the XML can be searched as text. The
  // buffer has no closing zero, hence the explicit size.
  auto data = q.getRoot().getKey("/Metadata").getStreamData(qpdf_dl_generalized);
  return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
}

void setPacket(QPDF& q, const std::string& packet) {
  // The new packet is stored uncompressed. The two nulls take out /Filter and /DecodeParms, which
  // would otherwise describe the old data and make the stream unreadable.
  q.getRoot().getKey("/Metadata").replaceStreamData(packet, Obj::newNull(), Obj::newNull());
}

// Replaces the first match only. A missing match fails the test, since an unchanged document would
// make the caller's later expectations misleading.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The same document claiming PDF/A-1b in PDF/A-1's layout.
void asPart1(QPDF& q) { setPacket(q, replaced(packetOf(q), "<pdfaid:part>2<", "<pdfaid:part>1<")); }

// objectStreams also brings a cross-reference stream, which object streams need. table14 gives PDF
// 1.4 with a classic table and a "trailer" keyword, which the trailer-id example looks for.
enum class Layout { objectStreams, table14 };

// `base` changed by `change` and written with `layout`, streams as they are.
std::string mutated(const Scratch& dir, const std::string& base, const std::function<void(QPDF&)>& change,
                    Layout layout = Layout::objectStreams, const std::function<void(QPDFWriter&)>& writer = {}) {
  // The counter gives each call a new name, so two files made in one Scratch never overwrite each
  // other. Output must not go to `base` either: qpdf reads objects from it as they are needed, up
  // to the write.
  static int n = 0;
  const std::string out = dir.file("mutated" + std::to_string(++n) + ".pdf");
  QPDF q;
  q.processFile(base.c_str());
  change(q);
  QPDFWriter w(q, out.c_str());
  // By default qpdf would decode LZW and compress again with Flate, which would mend the very
  // fault some examples plant.
  w.setStreamDataMode(qpdf_s_preserve);
  if (layout == Layout::table14) {
    w.setObjectStreamMode(qpdf_o_disable);
    w.forcePDFVersion("1.4");
  } else {
    w.setObjectStreamMode(qpdf_o_generate);
  }
  // Runs after the layout settings, so it can override them, and before write(), which uses them.
  if (writer) writer(w);
  w.write();
  return out;
}

// The handle refers to the page inside q, so changing it changes the document. A document without
// pages throws here.
Obj page0(QPDF& q) { return QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle(); }

// Returns the page's own sub-dictionary for `kind`, adding an empty one when it is absent. It
// looks at the page itself and not at /Resources inherited from the page tree, so the page must
// have its own, as the archive's does.
Obj resource(QPDF& q, const char* kind) {
  Obj res = page0(q).getKey("/Resources");
  if (!res.getKey(kind).isDictionary()) res.replaceKey(kind, Obj::newDictionary());
  return res.getKey(kind);
}

void addContent(QPDF& q, const std::string& content) {
  // false puts the new content after what the page already draws.
  QPDFPageObjectHelper(page0(q)).addPageContents(q.newStream(content), false);
}

// Entries are added one by one, so the stream keeps the dictionary qpdf gave it. Nothing encodes
// `data`: when `dict` names a /Filter, the bytes must already be in that form. The result is an
// indirect object and can be put into other dictionaries as it is.
Obj newStream(QPDF& q, const std::string& dict, const std::string& data) {
  Obj s = q.newStream(data);
  for (auto& [k, v] : Obj::parse(dict).getDictAsMap()) s.getDict().replaceKey(k, v);
  return s;
}

// Needs an /Annots array on the page; the archive has one from the link in sourcePdf().
void addAnnot(QPDF& q, const std::string& dict) {
  page0(q).getKey("/Annots").appendItem(q.makeIndirectObject(Obj::parse(dict)));
}

// One way to break one rule. `change` edits the opened document, `writer` adjusts how it is saved,
// and `part` is the PDF/A part the result is checked against.
struct RuleCase {
  const char* rule;
  int part;
  std::function<void(QPDF&)> change;
  Layout layout = Layout::objectStreams;
  std::function<void(QPDFWriter&)> writer = {};
};

// For examples whose fault comes from the way the file is written, or from its bytes, rather than
// from the document.
void none(QPDF&) {}

// Examples to apply to the archive, several for a rule that can be broken in different ways. Part
// 1 examples call asPart1 so that the claim agrees with the part checked. The last ones also use
// the part 1 layout, which keeps header and object-stream faults out of their results.
std::vector<RuleCase> ruleCases() {
  const Layout t = Layout::table14;
  return {
      {"header", 2, none, Layout::objectStreams, [](QPDFWriter& w) { w.forcePDFVersion("2.0"); }},
      {"header", 1, asPart1, Layout::objectStreams},
      {"trailer-id", 2, none},  // the /ID is taken out of the bytes below
      {"encrypt", 2, none, Layout::objectStreams,
       [](QPDFWriter& w) {
         // The empty user password lets the file open without asking, so the check gets as far as
         // finding the encryption.
         w.setR6EncryptionParameters("", "owner", true, false, true, true, true, true, qpdf_r3p_full, true);
       }},
      {"xref-stream", 1, asPart1, Layout::objectStreams},
      {"object-stream", 1, asPart1, Layout::objectStreams},
      {"metadata", 2,
       [](QPDF& q) { q.getRoot().getKey("/Metadata").getDict().replaceKey("/Subtype", Obj::newName("/Text")); }},
      {"xpacket", 2,
       [](QPDF& q) { setPacket(q, replaced(packetOf(q), "<?xpacket begin=", "<?xpacket bytes=\"1\" begin=")); }},
      {"pdfaid", 2, [](QPDF& q) { setPacket(q, replaced(packetOf(q), "<pdfaid:part>2<", "<pdfaid:part>3<")); }},
      {"info-sync", 2,
       [](QPDF& q) { q.getTrailer().getKey("/Info").replaceKey("/Title", Obj::newUnicodeString("Autre")); }},
      {"info-sync", 2,
       [](QPDF& q) {
         // The digits are the same but the zone is not: this is 10:15 UTC, while the packet holds
         // 09:15 UTC from 10:15+01'00'. Comparing the digits alone would miss it.
         q.getTrailer().getKey("/Info").replaceKey("/CreationDate", Obj::newString("D:20240301101500Z"));
       }},
      {"output-intent", 2,
       [](QPDF& q) {
         // A second intent with its own profile stream, so the document has two different
         // destination profiles. The handle still points at the indirect object, so the key can be
         // set after it is made.
         Obj other = q.makeIndirectObject(Obj::parse("<< /Type /OutputIntent /S /GTS_PDFX >>"));
         other.replaceKey("/DestOutputProfile", newStream(q, "<< /N 4 >>", "another profile"));
         q.getRoot().getKey("/OutputIntents").appendItem(other);
       }},
      {"device-color", 2, [](QPDF& q) { addContent(q, "0 0 0 1 k 0 0 5 5 re f"); }},
      {"device-color", 2, [](QPDF& q) { q.getRoot().removeKey("/OutputIntents"); }},
      {"font-embedded", 2,
       [](QPDF& q) {
         // No content draws with /F9: the rule has to find the font in the resources alone.
         resource(q, "/Font").replaceKey("/F9", Obj::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
       }},
      {"javascript", 2,
       [](QPDF& q) { q.getRoot().replaceKey("/OpenAction", Obj::parse("<< /S /JavaScript /JS (app.alert(1)) >>")); }},
      {"javascript", 2,
       [](QPDF& q) { q.getRoot().replaceKey("/Names", Obj::parse("<< /JavaScript << /Names [] >> >>")); }},
      {"action", 2,
       [](QPDF& q) {
         // /F 4 is the Print flag. With it set, the fault lies in the action and not in the
         // annotation's flags.
         addAnnot(q, "<< /Type /Annot /Subtype /Link /F 4 /Rect [0 0 5 5] /A << /S /Launch /F (calc.exe) >> >>");
       }},
      {"action", 2,
       [](QPDF& q) {
         addAnnot(q, "<< /Type /Annot /Subtype /Link /F 4 /Rect [0 0 5 5] /A << /S /Named /N /Print >> >>");
       }},
      {"additional-actions", 2,
       [](QPDF& q) { page0(q).replaceKey("/AA", Obj::parse("<< /O << /S /URI /URI (x) >> >>")); }},
      {"embedded-file", 2,
       [](QPDF& q) {
         // Text parsed without a document cannot hold references, so /EF starts empty and the
         // stream is put in afterwards. The name tree is built likewise: its array alternates a
         // name and its file specification.
         Obj spec = Obj::parse("<< /Type /Filespec /F (notes.txt) /EF << >> >>");
         spec.getKey("/EF").replaceKey("/F", newStream(q, "<< /Type /EmbeddedFile >>", "not a PDF"));
         Obj tree = Obj::parse("<< /Names [(notes.txt)] >>");
         tree.getKey("/Names").appendItem(q.makeIndirectObject(spec));
         q.getRoot().replaceKey("/Names", Obj::newDictionary());
         q.getRoot().getKey("/Names").replaceKey("/EmbeddedFiles", tree);
       }},
      {"annotation-type", 2, [](QPDF& q) { addAnnot(q, "<< /Type /Annot /Subtype /Screen /F 4 /Rect [0 0 0 0] >>"); }},
      {"annotation-flags", 2, [](QPDF& q) { addAnnot(q, "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] >>"); }},
      {"annotation-flags", 2, [](QPDF& q) { addAnnot(q, "<< /Type /Annot /Subtype /Link /F 6 /Rect [0 0 5 5] >>"); }},
      {"annotation-appearance", 2,
       [](QPDF& q) { addAnnot(q, "<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 5 5] >>"); }},
      {"form", 2,
       [](QPDF& q) { q.getRoot().replaceKey("/AcroForm", Obj::parse("<< /Fields [] /NeedAppearances true >>")); }},
      {"form", 2, [](QPDF& q) { q.getRoot().replaceKey("/AcroForm", Obj::parse("<< /Fields [] /XFA [] >>")); }},
      {"lzw", 2,
       [](QPDF& q) {
         resource(q, "/XObject")
             .replaceKey("/L", newStream(q, "<< /Subtype /Form /BBox [0 0 1 1] /Filter /LZWDecode >>",
                                         "\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01"));
       }},
      {"external-stream", 2,
       [](QPDF& q) {
         // In a stream dictionary /F names an outside file holding the data; in an annotation the
         // same key holds flags.
         resource(q, "/XObject")
             .replaceKey("/E", newStream(q, "<< /Subtype /Form /BBox [0 0 1 1] /F (data.bin) >>", ""));
       }},
      {"interpolate", 2,
       [](QPDF& q) {
         resource(q, "/XObject")
             .replaceKey("/I", newStream(q,
                                         "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                         "/BitsPerComponent 8 /Interpolate true >>",
                                         "\x80"));
       }},
      {"alternates", 2,
       [](QPDF& q) {
         // An empty array is enough: the rule is expected to fire on the key being there.
         resource(q, "/XObject")
             .replaceKey("/A", newStream(q,
                                         "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                         "/BitsPerComponent 8 /Alternates [] >>",
                                         "\x80"));
       }},
      {"postscript", 2,
       [](QPDF& q) {
         resource(q, "/XObject").replaceKey("/P", newStream(q, "<< /Type /XObject /Subtype /PS >>", "showpage"));
       }},
      {"graphics-state", 2,
       [](QPDF& q) { resource(q, "/ExtGState").replaceKey("/G", Obj::parse("<< /TR /Identity >>")); }},
      {"graphics-state", 2, [](QPDF& q) { resource(q, "/ExtGState").replaceKey("/G", Obj::parse("<< /BM /Glow >>")); }},
      {"transparency", 1,
       [](QPDF& q) {
         asPart1(q);
         resource(q, "/ExtGState").replaceKey("/G", Obj::parse("<< /ca 0.5 >>"));
       },
       t},
      {"jpx", 1,
       [](QPDF& q) {
         asPart1(q);
         resource(q, "/XObject")
             .replaceKey("/J", newStream(q, "<< /Subtype /Image /Width 1 /Height 1 /Filter /JPXDecode >>", "jp2"));
       },
       t},
      {"optional-content", 1,
       [](QPDF& q) {
         asPart1(q);
         // Neither group list nor configuration has content, so the presence of /OCProperties
         // alone must be reported.
         q.getRoot().replaceKey("/OCProperties", Obj::parse("<< /OCGs [] /D << >> >>"));
       },
       t},
  };
}

// The second half changes only the claim and the layout of the same archive, so its content has to
// satisfy the stricter part 1 as well.
TEST(PdfaCheck, OurArchiveOutputPassesAsPart2AndInPart1LayoutAsPart1) {
  Scratch dir;
  const std::string base = archive(dir);
  EXPECT_EQ(checked(base), std::vector<std::string>{});
  EXPECT_EQ(checked(mutated(dir, base, asPart1, Layout::table14)), std::vector<std::string>{});
}

TEST(PdfaCheck, EachRuleFailsOnADocumentThatBreaksIt) {
  Scratch dir;
  const std::string base = archive(dir);
  std::set<std::string> covered;
  for (const RuleCase& c : ruleCases()) {
    // For trailer-id this first file is dropped and made again in the other layout.
    std::string file = mutated(dir, base, c.change, c.layout, c.writer);
    if (std::string(c.rule) == "trailer-id") {
      // qpdf always writes an /ID: the trailer's is renamed in the bytes.
      file = mutated(dir, base, none, Layout::table14);
      std::string bytes = readAll(file);
      // The search starts at the last "trailer" keyword, so an /ID elsewhere in the file is left
      // alone.
      const std::size_t trailer = bytes.rfind("trailer");
      // The new key is as long as the old one, so no byte moves and the offsets in the file stay
      // right.
      bytes.replace(bytes.find("/ID", trailer), 3, "/XD");
      writeAll(file, bytes);
    }
    const std::vector<std::string> got = checked(file, c.part);
    // Asks only that the rule is among the faults, because one change can break several. A part 1
    // claim in a file with object streams, for example, breaks header, xref-stream and
    // object-stream together.
    EXPECT_NE(std::find(got.begin(), got.end(), c.rule), got.end())
        << c.rule << " (part " << c.part << ") not found; got " << ::testing::PrintToString(got);
    covered.insert(c.rule);
  }
  // Works from the list of rules back to the examples, so a rule added to kPdfaRules without an
  // example fails here.
  for (const char* rule : kPdfaRules) EXPECT_TRUE(covered.count(rule)) << rule << " has no failing example";
}

TEST(PdfaCheck, AnEmbeddedFileThatIsItselfPdfaPasses) {
  Scratch dir;
  const std::string base = archive(dir);
  const std::string inner = readAll(base);
  const std::string file = mutated(dir, base, [&](QPDF& q) {
    Obj spec = Obj::parse("<< /Type /Filespec /F (a.pdf) /EF << >> /AFRelationship /Source >>");
    spec.getKey("/EF").replaceKey("/F", newStream(q, "<< /Type /EmbeddedFile >>", inner));
    Obj tree = Obj::parse("<< /Names [(a.pdf)] >>");
    tree.getKey("/Names").appendItem(q.makeIndirectObject(spec));
    q.getRoot().replaceKey("/Names", Obj::newDictionary());
    q.getRoot().getKey("/Names").replaceKey("/EmbeddedFiles", tree);
  });
  EXPECT_EQ(checked(file, 2), std::vector<std::string>{});
  // Part 1 takes no embedded file at all: neither the name tree nor the file.
  const std::vector<std::string> part1 = {"header", "xref-stream",   "object-stream",
                                          "pdfaid", "embedded-file", "embedded-file"};
  // The list is compared in the order the check reports. The file still claims part 2 and uses
  // object streams, hence the first four faults.
  EXPECT_EQ(checked(file, 1), part1);
}

// A part of 0 means that no claim was found. The first packet uses the prefix "a", which counts
// because it is bound to the PDF/A namespace.
TEST(PdfaXmp, ClaimsReadByNamespaceAsAttributesOrElements) {
  EXPECT_EQ(pdfaClaim("<x xmlns:a='http://www.aiim.org/pdfa/ns/id/' a:part='1' a:conformance='B'/>").part, 1);
  const PdfaClaim e = pdfaClaim(
      "<r xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"><pdfaid:part>2</pdfaid:part>"
      "<pdfaid:conformance>U</pdfaid:conformance></r>");
  EXPECT_EQ(e.part, 2);
  EXPECT_EQ(e.conformance, "U");
  // The prefix alone is not the namespace.
  EXPECT_EQ(pdfaClaim("<x xmlns:pdfaid='http://example.org/' pdfaid:part='1'/>").part, 0);
}

TEST(PdfaXmp, DatesCompareAsInstants) {
  // 10:15 at one hour ahead of UTC is 09:15 UTC.
  EXPECT_EQ(pdfDateSeconds("D:20240301101500+01'00'"), isoDateSeconds("2024-03-01T09:15:00Z"));
  // Fields left out of a PDF date count as their lowest value, and a missing zone as UTC. Month 13
  // on the next line gives no date at all.
  EXPECT_EQ(pdfDateSeconds("D:2024"), isoDateSeconds("2024-01-01T00:00:00+00:00"));
  EXPECT_EQ(pdfDateSeconds("D:20241301"), std::nullopt);
  const InfoEntries info = {{"/Title", "R & D"}, {"/CreationDate", "D:20240301101500+01'00'"}};
  const std::string packet = pdfaPacket(info, "2025-01-01T00:00:00+00:00");
  // The title is escaped in the packet and still matches, so the comparison is made on the
  // unescaped text. An entry missing from the packet, such as /Author below, counts as out of step
  // just like a different one.
  EXPECT_EQ(infoOutOfStep(info, packet), std::vector<std::string>{});
  EXPECT_NE(packet.find("R &amp; D"), std::string::npos);
  EXPECT_EQ(infoOutOfStep({{"/Title", "R and D"}}, packet), std::vector<std::string>{"/Title"});
  EXPECT_EQ(infoOutOfStep({{"/Author", "X"}}, packet), std::vector<std::string>{"/Author"});
}

TEST(PdfaWriter, OutputClaimsPart2bWithOneSrgbProfileAndInfoInStep) {
  Scratch dir;
  const std::string out = archive(dir);
  QPDF q;
  q.processFile(out.c_str());
  const std::string packet = packetOf(q);
  EXPECT_NE(packet.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
  EXPECT_NE(packet.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
  EXPECT_NE(packet.find("Rapport annuel"), std::string::npos);
  EXPECT_NE(packet.find("<xmp:CreateDate>2024-03-01T09:15:00+00:00</xmp:CreateDate>"), std::string::npos);
  int profiles = 0;
  for (Obj o : q.getAllObjects()) {
    // ICC profile streams carry /N, the number of components, but so do object streams, with their
    // count of objects. Those have a /Type name, which keeps them out of the count.
    if (o.isStream() && o.getDict().getKey("/N").isInteger() && !o.getDict().getKey("/Type").isName()) ++profiles;
  }
  EXPECT_EQ(profiles, 1);
  Obj intent = q.getRoot().getKey("/OutputIntents").getArrayItem(0);
  EXPECT_EQ(intent.getKey("/OutputConditionIdentifier").getUTF8Value(), "sRGB IEC61966-2.1");
  auto icc = intent.getKey("/DestOutputProfile").getStreamData(qpdf_dl_generalized);
  // An ICC profile has the signature "acsp" at byte 36 of its header, so this shows that a real
  // profile was embedded and not just any stream.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icc->getBuffer()) + 36, 4), "acsp");
  // The link annotation was given the Print flag.
  EXPECT_EQ(page0(q).getKey("/Annots").getArrayItem(0).getKey("/F").getIntValue() & 4, 4);
  EXPECT_FALSE(q.isEncrypted());
}

TEST(PdfaWriter, ImagePagesMadeFromScansPassToo) {
  Scratch dir;
  const std::string out = dir.file("scan.pdf");
  Document doc;
  doc.pdfa = true;
  PageSpec page;
  page.kind = PageSpec::Kind::image;
  // The length is given because the first byte is zero and would end a plain C string. Six bytes
  // are 3 by 2 pixels with one component.
  page.image = {false, "", std::string("\x00\x7F\xFF\x10\x20\x30", 6), 3, 2, 1, 72, 72};
  page.layer = oneWord();
  PageSpec colour = page;
  // Three components for each of the 3 by 2 pixels make 18 bytes. The copied page keeps its text
  // layer.
  colour.image = {false, "", std::string(18, '\x40'), 3, 2, 3, 72, 72};
  doc.pages = {page, colour};
  Result<Written> w = write(doc, out);
  ASSERT_TRUE(w.ok()) << w.error().describe();
  EXPECT_TRUE(w.value().pdfa) << w.value().pdfaFaults;
  EXPECT_EQ(checked(out), std::vector<std::string>{});
}

TEST(PdfaWriter, WhatCanBeMendedIsMended) {
  Scratch dir;
  const std::string src = dir.file("src.pdf"), out = dir.file("out.pdf");
  // The source has three troubles: an interpolated image, LZW data, and a creation date that
  // cannot be read and so has no equivalent in the packet. Each has to be gone from the output for
  // the check to return nothing.
  writeAll(src, testing::buildPdf(
                    {
                        "<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R"
                        " /Resources << /XObject << /Im 5 0 R >> >> >>",
                        testing::streamObject("", "q 10 0 0 10 0 0 cm /Im Do Q"),
                        testing::streamObject("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
                                              " /BitsPerComponent 8 /Interpolate true /Filter /LZWDecode",
                                              std::string("\x80\x10\x00\x40\x40", 5)),
                    },
                    "/Root 1 0 R /Info << /CreationDate (not a date) >>"));
  Result<Written> w = writeFrom(src, out, true);
  ASSERT_TRUE(w.ok()) << w.error().describe();
  EXPECT_TRUE(w.value().pdfa) << w.value().pdfaFaults;
  EXPECT_EQ(checked(out), std::vector<std::string>{});
}

// Sources PDF/A-2b cannot be made of without redrawing them give a plain
// PDF, no claim and no output intent, and the reason.
TEST(PdfaWriter, SourcesThatCannotConformGiveAPlainPdfAndWhy) {
  struct Case {
    const char* reason;
    std::string catalog, page;
  };
  // The second example holds no script: a launch action under the page's /AA is refused with the
  // same word as JavaScript.
  const Case cases[] = {
      {"javascript", "/OpenAction << /S /JavaScript /JS (app.alert(1)) >>", ""},
      {"javascript", "", "/AA << /O << /S /Launch /F (x.exe) >> >>"},
      {"embedded",
       "/Names << /EmbeddedFiles << /Names [(a.txt) << /Type /Filespec /F (a.txt) /EF << /F 7 0 R >> >>] >> >>", ""},
      {"fonts", "", "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"},
  };
  for (const Case& c : cases) {
    Scratch dir;
    const std::string src = dir.file("src.pdf"), out = dir.file("out.pdf");
    std::string pdf = sourcePdf(c.catalog, c.page);
    writeAll(src, pdf);
    // sourcePdf() has six objects, so the "7 0 R" in this example points at nothing. The file is
    // opened once more to put a real stream in its place.
    if (std::string(c.reason) == "embedded") {
      QPDF q;
      q.processFile(src.c_str());
      Obj file = newStream(q, "<< /Type /EmbeddedFile >>", "notes");
      Obj names = q.getRoot().getKey("/Names").getKey("/EmbeddedFiles").getKey("/Names");
      names.getArrayItem(1).getKey("/EF").replaceKey("/F", file);
      // The writer keeps the name's pointer until it writes.
      const std::string rewritten = dir.file("src2.pdf");
      // The writer still reads from src while it writes, so the result goes to a second file and
      // is renamed over the first afterwards.
      QPDFWriter wr(q, rewritten.c_str());
      wr.write();
      fs::rename(rewritten, src);
    }
    Result<Written> w = writeFrom(src, out, true);
    ASSERT_TRUE(w.ok()) << w.error().describe();
    EXPECT_FALSE(w.value().pdfa) << c.reason;
    EXPECT_EQ(w.value().pdfaRefused, c.reason) << w.value().pdfaFaults;
    QPDF q;
    q.processFile(out.c_str());
    // A refused file must not keep half of the PDF/A work: no output intent and no packet may be
    // left behind.
    EXPECT_FALSE(q.getRoot().hasKey("/OutputIntents")) << c.reason;
    EXPECT_FALSE(q.getRoot().hasKey("/Metadata")) << c.reason;
  }
}

// An encrypted source keeps its encryption and permissions, with PDF/A
// asked for or not.
TEST(PdfaWriter, AProtectedSourceKeepsItsProtectionAndIsNeverPdfa) {
  Scratch dir;
  const std::string plain = dir.file("plain.pdf"), src = dir.file("src.pdf");
  writeAll(plain, sourcePdf());
  {
    QPDF q;
    q.processFile(plain.c_str());
    QPDFWriter w(q, src.c_str());
    // The two false values forbid extracting content and modifying the document. The empty user
    // password lets the writer and the tests open the file without one.
    w.setR6EncryptionParameters("", "owner", true, false, true, true, true, false, qpdf_r3p_full, true);
    w.write();
  }
  // Stays open through both rounds as the reference for the permissions and revision compared
  // below.
  QPDF before;
  before.processFile(src.c_str());
  for (bool pdfa : {false, true}) {
    const std::string out = dir.file(pdfa ? "a.pdf" : "b.pdf");
    Result<Written> w = writeFrom(src, out, pdfa);
    ASSERT_TRUE(w.ok()) << w.error().describe();
    EXPECT_TRUE(w.value().encrypted);
    EXPECT_TRUE(w.value().copyForbidden);
    // Without a request for PDF/A there is nothing to refuse, so the reason is empty even though
    // the file is encrypted.
    EXPECT_EQ(w.value().pdfaRefused, pdfa ? "encrypted" : "");
    EXPECT_EQ(checkOutput(out, {ExpectedPage{}}).ok(), true);
    QPDF after;
    after.processFile(out.c_str());
    ASSERT_TRUE(after.isEncrypted());
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e s, f, e;
    ASSERT_TRUE(after.isEncrypted(R, P, V, s, f, e));
    int R0 = 0, P0 = 0, V0 = 0;
    // s, f and e are only there to satisfy the call and are overwritten here. The comparison rests
    // on P, the permission bits, and R, the revision of the encryption.
    ASSERT_TRUE(before.isEncrypted(R0, P0, V0, s, f, e));
    EXPECT_EQ(P, P0);
    EXPECT_EQ(R, R0);
    EXPECT_FALSE(after.allowExtractAll());
    EXPECT_FALSE(after.allowModifyAll());
  }
}

// Pages made of renders of a protected PDF (one whose pages qpdf does not
// take as Poppler shows them) keep its protection all the same.
TEST(PdfaWriter, PagesMadeOfRendersKeepTheSourcesProtection) {
  Scratch dir;
  const std::string plain = dir.file("plain.pdf"), src = dir.file("src.pdf");
  writeAll(plain, sourcePdf());
  {
    QPDF q;
    q.processFile(plain.c_str());
    QPDFWriter w(q, src.c_str());
    w.setR6EncryptionParameters("", "owner", true, false, true, true, true, false, qpdf_r3p_full, true);
    w.write();
  }
  for (bool pdfa : {false, true}) {
    const std::string out = dir.file(pdfa ? "a.pdf" : "b.pdf");
    Document doc;
    doc.pdfa = pdfa;
    // doc.source stays unset: the page comes from the image, and this file gives only its
    // encryption.
    doc.protectionFrom = src;
    PageSpec page;
    page.kind = PageSpec::Kind::image;
    page.image = {false, "", std::string("\x00\x7F\xFF\x10\x20\x30", 6), 3, 2, 1, 72, 72};
    page.layer = oneWord();
    doc.pages = {page};
    Result<Written> w = write(doc, out);
    ASSERT_TRUE(w.ok()) << w.error().describe();
    EXPECT_TRUE(w.value().encrypted);
    EXPECT_TRUE(w.value().copyForbidden);
    EXPECT_FALSE(w.value().pdfa);
    EXPECT_EQ(w.value().pdfaRefused, pdfa ? "encrypted" : "");
    QPDF after;
    after.processFile(out.c_str());
    EXPECT_TRUE(after.isEncrypted());
    EXPECT_FALSE(after.allowExtractAll());
    // One page was asked for, so a second would mean that pages of the protected file had come
    // along with its protection.
    EXPECT_EQ(QPDFPageDocumentHelper(after).getAllPages().size(), 1u);
  }
  // An unprotected source gives an unprotected file.
  Document doc;
  doc.protectionFrom = plain;
  PageSpec page;
  page.kind = PageSpec::Kind::image;
  page.image = {false, "", std::string("\x00\x7F\xFF\x10\x20\x30", 6), 3, 2, 1, 72, 72};
  doc.pages = {page};
  Result<Written> w = write(doc, dir.file("c.pdf"));
  ASSERT_TRUE(w.ok());
  EXPECT_FALSE(w.value().encrypted);
}

// A source claiming PDF/A-1 keeps PDF/A-1's layout when written as a plain
// PDF: PDF 1.4, a cross-reference table, no object streams.
TEST(PdfaWriter, APart1SourceKeepsPart1Layout) {
  Scratch dir;
  // The archive is rewritten with a part 1 claim and layout, giving a source that passes as
  // PDF/A-1.
  const std::string part1 = mutated(dir, archive(dir), asPart1, Layout::table14);
  const std::string out = dir.file("out.pdf");
  Result<Written> w = writeFrom(part1, out, false);
  ASSERT_TRUE(w.ok()) << w.error().describe();
  EXPECT_TRUE(w.value().pdfa1Layout);
  EXPECT_EQ(readAll(out).substr(0, 8), "%PDF-1.4");
  // No part is given, so passing also depends on the part 1 claim having survived the write along
  // with the layout.
  EXPECT_EQ(checked(out), std::vector<std::string>{});
  // Asked for PDF/A, the same source becomes part 2.
  const std::string out2 = dir.file("out2.pdf");
  Result<Written> w2 = writeFrom(part1, out2, true);
  ASSERT_TRUE(w2.ok() && w2.value().pdfa);
  EXPECT_EQ(checked(out2, 0), std::vector<std::string>{});
  QPDF q;
  q.processFile(out2.c_str());
  EXPECT_EQ(claimedPart(q), 2);
}

}  // namespace
}  // namespace zimbrel::pdf
