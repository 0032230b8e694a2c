// PDF/A's XMP: properties read by namespace, the packet of a PDF/A-2b
// output, and Info compared with it.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include "pdf/pdfa_xmp.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <chrono>
#include <cstdio>
#include <regex>

#include "pdf/pdfa.h"
#include "pdf/xmp.h"

namespace zimbrel::pdf {
namespace {

// Matched character for character against the xmlns bindings of a packet in property, and written
// as the bindings in pdfaPacket, so changing one changes both what is found and what is written.
constexpr const char* kDc = "http://purl.org/dc/elements/1.1/";
constexpr const char* kXmp = "http://ns.adobe.com/xap/1.0/";
constexpr const char* kPdf = "http://ns.adobe.com/pdf/1.3/";
constexpr const char* kPdfaId = "http://www.aiim.org/pdfa/ns/id/";

// Each Info key PDF/A ties to XMP, with its property and whether it is a
// date or a language alternative ("Alt"), a list ("Seq") or plain text.
struct Tie {
  // With its slash, since infoEntries passes it to getKey and the same text is the key in
  // InfoEntries.
  const char* key;
  const char* ns;
  // Used only for writing. It has to be one that pdfaPacket binds with xmlns (dc, xmp, pdf), so a
  // tie with a new prefix needs a new binding there. Reading goes by ns and takes whatever prefix
  // the packet chose.
  const char* prefix;
  const char* local;
  enum Kind { text, alt, seq, date } kind;
};
constexpr Tie kTies[] = {
    {"/Title", kDc, "dc", "title", Tie::alt},
    {"/Author", kDc, "dc", "creator", Tie::seq},
    {"/Subject", kDc, "dc", "description", Tie::alt},
    {"/Keywords", kPdf, "pdf", "Keywords", Tie::text},
    {"/Creator", kXmp, "xmp", "CreatorTool", Tie::text},
    {"/Producer", kPdf, "pdf", "Producer", Tie::text},
    {"/CreationDate", kXmp, "xmp", "CreateDate", Tie::date},
    {"/ModDate", kXmp, "xmp", "ModifyDate", Tie::date},
    {"/Trapped", kPdf, "pdf", "Trapped", Tie::text},
};

// Puts a backslash before each character with a meaning in a regex, so that a prefix such as "a.b"
// is searched as "a\.b" and its dot matches only a dot.
std::string quoted(std::string_view s) {
  return std::regex_replace(std::string(s), std::regex(R"([.^$|()\[\]{}*+?\\/])"), R"(\$&)");
}

// Undoes XML escaping in a single pass: what a reference yields is not read again, so "&amp;lt;"
// becomes "&lt;" and not "<". An ampersand with no semicolon after it, or a name that is not
// known, stays as written.
std::string unescaped(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::size_t end = s.find(';', i);
    if (end == std::string::npos) {
      out += s[i];
      continue;
    }
    const std::string name = s.substr(i + 1, end - i - 1);
    static const std::pair<const char*, const char*> named[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
    bool done = false;
    for (auto [n, v] : named) {
      if (name == n) {
        out += v;
        done = true;
      }
    }
    if (!done && name.size() > 1 && name[0] == '#') {
      // The character number is written out as UTF-8, in one to four bytes by its size. For
      // "&#233;" c is 0xE9, which is under 0x800 and gives 0xC3 0xA9.
      const unsigned long c = name[1] == 'x' ? std::stoul(name.substr(2), nullptr, 16) : std::stoul(name.substr(1));
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
      done = true;
    }
    if (!done) out += s.substr(i, end - i + 1);
    // Continues after the semicolon, the loop's own step passing over it.
    i = end;
  }
  return out;
}

// The value of property `local` of namespace `ns`, under any prefix bound
// to it: an attribute, a text element, or the first item of an rdf:Alt,
// rdf:Seq or rdf:Bag.
std::optional<std::string> property(std::string_view packet, const char* ns, const char* local) {
  const std::string text(packet);
  static const std::regex binding(R"(xmlns:([A-Za-z_][\w.\-]*)\s*=\s*["']([^"']*)["'])");
  // A packet may bind the namespace more than once, under different prefixes; each is tried in
  // turn until one holds the property.
  for (std::sregex_iterator it(text.begin(), text.end(), binding), end; it != end; ++it) {
    if ((*it)[2].str() != ns) continue;
    const std::string name = quoted((*it)[1].str() + ":" + local);
    std::smatch m;
    // The whitespace required before the name keeps a longer prefix that ends in the same letters
    // from matching.
    if (std::regex_search(text, m, std::regex("\\s" + name + R"re(\s*=\s*(?:"([^"]*)"|'([^']*)'))re"))) {
      return unescaped(m[1].matched ? m[1].str() : m[2].str());
    }
    if (std::regex_search(text, m, std::regex("<" + name + R"((?:\s[^>]*)?>([\s\S]*?)</)" + name + ">"))) {
      std::string inner = m[1].str();
      std::smatch li;
      // Any prefix is accepted for li here. Of several items only the first is returned, so the
      // others play no part in the comparison with Info.
      if (std::regex_search(inner, li, std::regex(R"(<[\w.\-]+:li(?:\s[^>]*)?>([\s\S]*?)</[\w.\-]+:li>)"))) {
        inner = li[1].str();
      } else if (inner.find('<') != std::string::npos) {
        // Markup that is not a list has no plain value: the property counts as present but empty,
        // unlike the nullopt of one that is not found.
        inner = "";
      }
      return unescaped(inner);
    }
  }
  return std::nullopt;
}

long long daysFromCivil(long long y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return sys_days{year{static_cast<int>(y)} / month{m} / day{d}}.time_since_epoch().count();
}

// Seconds of the fields read by `sscanf`, all but the year optional; the
// offset as a sign and its hours and minutes.
std::optional<long long> seconds(int y, int mo, int d, int h, int mi, int s, char sign, int oh, int om) {
  // A second of 60 is let through for leap seconds and counts as the first second of the next
  // minute.
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || oh > 23 || om > 59) {
    return std::nullopt;
  }
  long long t = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
  const long long offset = oh * 3600 + om * 60;
  // Local time ahead of UTC has its offset taken off: 12:00 at +02:00 is 10:00 UTC. With any other
  // sign, such as Z, the offset is ignored.
  if (sign == '+') t -= offset;
  if (sign == '-') t += offset;
  return t;
}

std::string isoOf(long long t) {
  using namespace std::chrono;
  const sys_seconds at{std::chrono::seconds{t}};
  // Rounds down, not towards zero, so instants before 1970 keep a time of day that is not
  // negative: -1 gives 1969-12-31T23:59:59.
  const auto day = floor<days>(at);
  const year_month_day ymd{day};
  const hh_mm_ss<std::chrono::seconds> time{at - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld+00:00", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return buf;
}

// Dates are equal as instants, so 03:04:05+02'00' in Info matches 01:04:05Z in XMP. A date that
// does not parse on either side is unequal, even when both texts are the same.
bool equalValues(const Tie& tie, const std::string& info, const std::string& xmp) {
  if (tie.kind != Tie::date) return info == xmp;
  const auto a = pdfDateSeconds(info), b = isoDateSeconds(xmp);
  return a && b && *a == *b;
}

std::string element(const Tie& tie, const std::string& value) {
  const std::string name = std::string(tie.prefix) + ":" + tie.local;
  // Escaped before the rdf tags are put round it, or the tags would be escaped too.
  std::string inner = xmlEscaped(value);
  if (tie.kind == Tie::alt) inner = "<rdf:Alt><rdf:li xml:lang=\"x-default\">" + inner + "</rdf:li></rdf:Alt>";
  // The whole /Author string becomes one item, which property reads back as the first li.
  if (tie.kind == Tie::seq) inner = "<rdf:Seq><rdf:li>" + inner + "</rdf:li></rdf:Seq>";
  if (tie.kind == Tie::date) inner = isoOf(pdfDateSeconds(value).value_or(0));
  return "   <" + name + ">" + inner + "</" + name + ">\n";
}

}  // namespace

PdfaClaim pdfaClaim(std::string_view packet) {
  PdfaClaim claim;
  const std::optional<std::string> part = property(packet, kPdfaId, "part");
  // One or two digits only, so std::stoi can neither throw nor overflow; anything else gives the
  // default claim.
  if (!part || part->empty() || part->size() > 2 || part->find_first_not_of("0123456789") != std::string::npos) {
    return claim;
  }
  claim.part = std::stoi(*part);
  claim.conformance = property(packet, kPdfaId, "conformance").value_or("");
  return claim;
}

InfoEntries infoEntries(QPDFObjectHandle info) {
  InfoEntries entries;
  if (!info.isDictionary()) return entries;
  for (const Tie& tie : kTies) {
    QPDFObjectHandle v = info.getKey(tie.key);
    if (v.isString()) entries[tie.key] = v.getUTF8Value();
    // A name loses its slash, so /True under /Trapped compares as "True". Values of other types
    // get no entry.
    if (v.isName()) entries[tie.key] = v.getName().substr(1);
  }
  return entries;
}

std::optional<long long> pdfDateSeconds(std::string_view date) {
  std::string d(date);
  if (d.rfind("D:", 0) == 0) d = d.substr(2);
  int y = -1, mo = 1, day = 1, h = 0, mi = 0, s = 0, oh = 0, om = 0;
  char sign = 'Z';
  // Each part is a fixed number of digits; the first that is missing ends it.
  std::size_t at = 0;
  // On failure neither `at` nor `out` changes, so the part keeps its default: "D:2024" reads as
  // midnight UTC on 1 January 2024.
  auto digits = [&](int n, int& out) {
    if (at + static_cast<std::size_t>(n) > d.size()) return false;
    for (int k = 0; k < n; ++k) {
      if (d[at + static_cast<std::size_t>(k)] < '0' || d[at + static_cast<std::size_t>(k)] > '9') return false;
    }
    out = std::stoi(d.substr(at, static_cast<std::size_t>(n)));
    at += static_cast<std::size_t>(n);
    return true;
  };
  if (!digits(4, y)) return std::nullopt;
  if (digits(2, mo) && digits(2, day) && digits(2, h) && digits(2, mi) && digits(2, s) && at < d.size()) {
    sign = d[at++];
    if (sign == '+' || sign == '-') {
      digits(2, oh);
      // The apostrophe is optional, so +02'00' and +0200 read the same.
      if (at < d.size() && d[at] == '\'') ++at;
      digits(2, om);
    }
  }
  return seconds(y, mo, day, h, mi, s, sign, oh, om);
}

std::optional<long long> isoDateSeconds(std::string_view date) {
  // Hours and minutes come together or not at all. Fractions of a second are accepted but dropped,
  // and a time without a zone counts as UTC. The group numbers are used below, so a new capturing
  // group would shift them.
  static const std::regex iso(
      R"(^(\d{4})(?:-(\d\d)(?:-(\d\d)(?:T(\d\d):(\d\d)(?::(\d\d)(?:\.\d+)?)?(Z|([+-])(\d\d):(\d\d))?)?)?)?$)");
  std::smatch m;
  const std::string text(date);
  if (!std::regex_match(text, m, iso)) return std::nullopt;
  auto num = [&](int k, int dflt) { return m[k].matched ? std::stoi(m[k].str()) : dflt; };
  const char sign = m[8].matched ? m[8].str()[0] : 'Z';
  return seconds(num(1, 0), num(2, 1), num(3, 1), num(4, 0), num(5, 0), num(6, 0), sign, num(9, 0), num(10, 0));
}

std::vector<std::string> infoOutOfStep(const InfoEntries& info, std::string_view packet) {
  std::vector<std::string> keys;
  for (const Tie& tie : kTies) {
    auto it = info.find(tie.key);
    // Only what Info holds is checked: a property that stands in the packet alone is no mismatch.
    if (it == info.end()) continue;
    const std::optional<std::string> xmp = property(packet, tie.ns, tie.local);
    if (!xmp || !equalValues(tie, it->second, *xmp)) keys.push_back(tie.key);
  }
  return keys;
}

std::string pdfaPacket(const InfoEntries& info, const std::string& isoNow) {
  std::string props =
      "   <pdfaid:part>2</pdfaid:part>\n   <pdfaid:conformance>B</pdfaid:conformance>\n"
      "   <dc:format>application/pdf</dc:format>\n";
  for (const Tie& tie : kTies) {
    auto it = info.find(tie.key);
    if (it != info.end()) props += element(tie, it->second);
  }
  // `isoNow` goes in unescaped, so it must be a plain date.
  props += "   <xmp:MetadataDate>" + isoNow + "</xmp:MetadataDate>\n";
  std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"" +
      std::string(kPdfaId) + "\" xmlns:dc=\"" + kDc + "\" xmlns:xmp=\"" + kXmp + "\" xmlns:pdf=\"" + kPdf + "\">\n" +
      props + "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";
  // Room for a later edit in place, as packets are written.
  for (int i = 0; i < 20; ++i) packet += std::string(99, ' ') + "\n";
  return packet + "<?xpacket end=\"w\"?>";
}

}  // namespace zimbrel::pdf
