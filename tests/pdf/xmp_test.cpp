// The XMP packet's dates and producer changed in place, and the packets
// left alone because they cannot be changed safely.
#include "pdf/xmp.h"

#include <gtest/gtest.h>

namespace zimbrel::pdf {
namespace {

// Both xmp:ModifyDate and xmp:MetadataDate must take this value, while the xmp:CreateDate of the
// first case has to keep its own.
constexpr const char* kDate = "2026-12-30T10:48:37+00:00";
// The three escaped bytes are the UTF-8 form of U+FEFF, which the begin attribute of a packet
// carries. The rdf prefix is bound here and rdf:RDF is left open, so the descriptions of the cases
// need no binding for it and kTail must close both elements.
constexpr const char* kHead =
    "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n";
// The run of spaces is packet padding. Expected packets end in this same text, so the padding must
// keep its length even where the descriptions grow.
constexpr const char* kTail = "</rdf:RDF>\n</x:xmpmeta>\n                                \n<?xpacket end='w'?>";

// Inputs and expected outputs are both wrapped here, so a byte changed outside the descriptions
// makes the comparison fail.
std::string packet(const std::string& descriptions) { return kHead + descriptions + kTail; }

// The producer is passed as plain text and must come out escaped: "Zimbrel <OCR> & co" is written
// with &lt;, &gt; and &amp;, in attributes and elements alike.
TEST(Xmp, ValuesAreReplacedInPlaceAndTheRestStaysByteForByte) {
  // Properties are matched by namespace address and not by prefix: xap: and q: count as the xmp
  // namespace when bound to it, and xmp: bound to urn:other is left alone. Only descriptions
  // directly under rdf:RDF count, so the dates inside xmpMM:DerivedFrom stay old and all three
  // properties are added as if absent.
  struct Case {
    const char* name;
    std::string in;
    // A replaced value keeps the quotes it had, single or double, and a start tag keeps its line
    // break, but the empty <xap:MetadataDate/> must open into a pair of tags to hold a value.
    // Missing properties go into a new description after the existing one, which binds its own
    // prefixes and repeats the rdf:about, "uuid:7" in that case.
    std::string out;
  } cases[] = {
      {"attributes and an element, in two descriptions",
       packet("<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'\n"
              "  xmp:CreateDate='2019-05-01T08:00:00+02:00' xmp:ModifyDate='2019-05-01T08:00:00+02:00'\n"
              "  xmp:MetadataDate=\"2019-05-01T08:00:00+02:00\"/>\n"
              "<rdf:Description rdf:about='' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\n"
              "  <pdf:Producer>Scanner &amp; Co 1.0</pdf:Producer>\n"
              "  <pdf:Keywords>factures</pdf:Keywords>\n"
              "</rdf:Description>\n"),
       packet("<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'\n"
              "  xmp:CreateDate='2019-05-01T08:00:00+02:00' xmp:ModifyDate='2026-12-30T10:48:37+00:00'\n"
              "  xmp:MetadataDate=\"2026-12-30T10:48:37+00:00\"/>\n"
              "<rdf:Description rdf:about='' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\n"
              "  <pdf:Producer>Zimbrel &lt;OCR&gt; &amp; co</pdf:Producer>\n"
              "  <pdf:Keywords>factures</pdf:Keywords>\n"
              "</rdf:Description>\n")},
      {"an old prefix for the namespace, an empty element, a comment naming a property",
       packet("<!-- xmp:ModifyDate='untouched' -->\n"
              "<rdf:Description rdf:about='uuid:1' xmlns:xap='http://ns.adobe.com/xap/1.0/'"
              " xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\n"
              "  <xap:ModifyDate>2001-01-01</xap:ModifyDate><xap:MetadataDate/><pdf:Producer\n></pdf:Producer>\n"
              "</rdf:Description>\n"),
       packet("<!-- xmp:ModifyDate='untouched' -->\n"
              "<rdf:Description rdf:about='uuid:1' xmlns:xap='http://ns.adobe.com/xap/1.0/'"
              " xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\n"
              "  <xap:ModifyDate>2026-12-30T10:48:37+00:00</xap:ModifyDate>"
              "<xap:MetadataDate>2026-12-30T10:48:37+00:00</xap:MetadataDate><pdf:Producer\n>Zimbrel &lt;OCR&gt; "
              "&amp; co</pdf:Producer>\n"
              "</rdf:Description>\n")},
      {"missing properties are added beside the others, with the same about",
       packet("<rdf:Description rdf:about='uuid:7' xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
              "  <dc:format>application/pdf</dc:format>\n"
              "</rdf:Description>\n"),
       packet("<rdf:Description rdf:about='uuid:7' xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
              "  <dc:format>application/pdf</dc:format>\n"
              "</rdf:Description>\n"
              " <rdf:Description rdf:about=\"uuid:7\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
              " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
              "  <xmp:ModifyDate>2026-12-30T10:48:37+00:00</xmp:ModifyDate>\n"
              "  <xmp:MetadataDate>2026-12-30T10:48:37+00:00</xmp:MetadataDate>\n"
              "  <pdf:Producer>Zimbrel &lt;OCR&gt; &amp; co</pdf:Producer>\n"
              " </rdf:Description>\n")},
      {"a prefix xmp bound to another namespace is someone else's property",
       packet("<rdf:Description rdf:about='' xmlns:xmp='urn:other' xmp:ModifyDate='x'"
              " xmlns:p='http://ns.adobe.com/pdf/1.3/' xmlns:q='http://ns.adobe.com/xap/1.0/'"
              " p:Producer='old' q:ModifyDate='old' q:MetadataDate='old'/>\n"),
       packet("<rdf:Description rdf:about='' xmlns:xmp='urn:other' xmp:ModifyDate='x'"
              " xmlns:p='http://ns.adobe.com/pdf/1.3/' xmlns:q='http://ns.adobe.com/xap/1.0/'"
              " p:Producer='Zimbrel &lt;OCR&gt; &amp; co' q:ModifyDate='2026-12-30T10:48:37+00:00'"
              " q:MetadataDate='2026-12-30T10:48:37+00:00'/>\n")},
      {"a description inside a structure holds the dates of something else",
       packet("<rdf:Description rdf:about='' xmlns:xmpMM='http://ns.adobe.com/xap/1.0/mm/'>\n"
              " <xmpMM:DerivedFrom><rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
              " xmp:MetadataDate='old'><xmp:ModifyDate>old</xmp:ModifyDate></rdf:Description></xmpMM:DerivedFrom>\n"
              "</rdf:Description>\n"),
       packet("<rdf:Description rdf:about='' xmlns:xmpMM='http://ns.adobe.com/xap/1.0/mm/'>\n"
              " <xmpMM:DerivedFrom><rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
              " xmp:MetadataDate='old'><xmp:ModifyDate>old</xmp:ModifyDate></rdf:Description></xmpMM:DerivedFrom>\n"
              "</rdf:Description>\n"
              " <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
              " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
              "  <xmp:ModifyDate>2026-12-30T10:48:37+00:00</xmp:ModifyDate>\n"
              "  <xmp:MetadataDate>2026-12-30T10:48:37+00:00</xmp:MetadataDate>\n"
              "  <pdf:Producer>Zimbrel &lt;OCR&gt; &amp; co</pdf:Producer>\n"
              " </rdf:Description>\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> got = updateXmp(c.in, kDate, "Zimbrel <OCR> & co");
    // A refusal stops the test here and prints its reason, as the next line may read the value
    // only of a result that succeeded.
    ASSERT_TRUE(got.ok()) << got.error().describe();
    EXPECT_EQ(got.value(), c.out);
  }
}

// The reasons are compared word for word, so a message reworded in updateXmp has to be changed
// here as well.
TEST(Xmp, PacketsThatCannotBeChangedSafelyAreRefusedWithTheReason) {
  // This start tag is left open on purpose. Most cases close it themselves; the one on nesting
  // closes rdf:RDF over it, and the one cut short ends inside a property.
  const std::string desc = "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>";
  std::string deep;
  // These are 1.8 million bytes of start tags that are never closed. The expected reason is the
  // depth and not the nesting, so the limit has to act while tags are still being opened, before
  // the end tags of kTail are reached.
  for (int i = 0; i < 600'000; ++i) deep += "<a>";
  struct Case {
    const char* name;
    // The UTF-16 input is built with an explicit length of 8 because every second byte is zero;
    // without the length the string would end after "<". The input with two rdf:RDF starts from
    // packet(""), which already holds the first one.
    std::string in;
    // A property that is repeated, holds markup or carries attributes is refused by name, so
    // updateXmp never has to pick one of two values or drop content it did not write.
    const char* reason;
  } cases[] = {
      {"UTF-16", std::string("<\0?\0x\0p\0", 8), "the packet is not in UTF-8"},
      {"no rdf:RDF", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", "the packet has no rdf:RDF"},
      {"a document type", "<!DOCTYPE x [<!ENTITY e 'v'>]>" + packet(""), "the packet has a document type declaration"},
      {"a property twice",
       packet(desc + "<xmp:ModifyDate>a</xmp:ModifyDate><xmp:ModifyDate>b</xmp:ModifyDate></rdf:Description>"),
       "xmp:ModifyDate is written twice"},
      {"markup in a property", packet(desc + "<xmp:ModifyDate><rdf:Alt/></xmp:ModifyDate></rdf:Description>"),
       "xmp:ModifyDate holds markup"},
      {"a comment in a property", packet(desc + "<xmp:MetadataDate>a<!--b--></xmp:MetadataDate></rdf:Description>"),
       "xmp:MetadataDate holds markup"},
      {"attributes on a property", packet(desc + "<xmp:ModifyDate rdf:resource='x'/></rdf:Description>"),
       "xmp:ModifyDate has attributes"},
      {"tags that do not nest", packet(desc + "</rdf:RDF>"), "the packet's tags do not nest"},
      {"cut short", std::string(kHead) + desc + "<xmp:ModifyDate>2001", "the packet ends inside <xmp:ModifyDate>"},
      {"an unquoted attribute", packet("<rdf:Description rdf:about=x/>"), "the packet has a malformed attribute"},
      // Six hundred thousand levels once took minutes.
      {"nested 600,000 deep", packet(deep), "the packet nests too deep"},
      {"two rdf:RDF", packet("") + "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>",
       "the packet has more than one rdf:RDF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> got = updateXmp(c.in, kDate, "Zimbrel");
    // Reading the error makes sense only after a refusal, so an accepted packet stops the test
    // here and is printed to show what was written.
    ASSERT_FALSE(got.ok()) << got.value();
    // detail() is compared as the bare reason, while the test above prints describe() for a person
    // to read.
    EXPECT_EQ(got.error().detail(), c.reason);
  }
}

}  // namespace
}  // namespace zimbrel::pdf
