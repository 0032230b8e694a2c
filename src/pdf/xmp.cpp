// The XMP packet's dates and producer, changed in place. A small scanner
// walks the packet's tags (enough XML for what XMP writers produce, with
// namespaces followed to their URIs) and notes where each property's value
// lies; the packet is then copied with those values replaced, so that every
// other byte stays as it was. Anything it does not follow is refused rather
// than guessed at.
#include "pdf/xmp.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace zimbrel::pdf {
namespace {

constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kBlanks = " \t\r\n";
// The deepest nesting of elements followed. XMP writers nest a handful of
// levels (a structure in an array in a description); each level costs a
// look through those above it for namespaces, so a packet nested hundreds
// of thousands deep would take minutes.
constexpr std::size_t kMaxDepth = 256;

// A property is recognised by its namespace URI and local name, whatever prefix the packet binds
// to that URI. The prefix here serves only the text we write and the error messages.
struct Property {
  std::string_view ns;
  std::string_view local;
  std::string_view prefix;  // for the one we add
};
// The position in this table is the key used everywhere: values_ and found_ are indexed by it,
// updateXmp passes its values in this order, and addMissing takes the two namespace URIs from
// entries 0 and 2. Reordering or adding entries means changing all of these together.
constexpr std::array<Property, 3> kProperties = {{
    {"http://ns.adobe.com/xap/1.0/", "ModifyDate", "xmp"},
    {"http://ns.adobe.com/xap/1.0/", "MetadataDate", "xmp"},
    {"http://ns.adobe.com/pdf/1.3/", "Producer", "pdf"},
}};

std::string propertyName(std::size_t k) {
  return std::string(kProperties[k].prefix) + ":" + std::string(kProperties[k].local);
}


std::string_view prefixOf(std::string_view qname) {
  std::size_t colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

std::string_view localOf(std::string_view qname) {
  std::size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// The offsets are into the packet and leave out the quotes, so they can go straight into an Edit.
struct Attribute {
  std::string_view name;
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;
};

// An open element on the scanner's stack. Its names and URIs are views into the packet, not
// copies.
struct Element {
  std::string_view qname;
  std::vector<std::pair<std::string_view, std::string_view>> namespaces;  // declared on it
  bool description = false;
  bool rdf = false;
  std::optional<std::size_t> property;  // a property element: which one
  std::size_t contentBegin = 0;
};

// A replacement of [begin, end) of the packet.
struct Edit {
  // When begin equals end nothing is removed and the text is inserted there, which is how
  // addMissing adds its block.
  std::size_t begin;
  std::size_t end;
  std::string text;
};

class Scanner {
 public:
  // The packet is held as a view, so its bytes must stay alive until run() has returned.
  Scanner(std::string_view packet, std::array<std::string, 3> values) : p_(packet), values_(std::move(values)) {}

  Result<std::string> run() {
    // UTF-16 or UTF-32 text puts zero bytes beside each ASCII character, so one zero byte is
    // enough to refuse the packet before its bytes are misread as tags.
    if (p_.find('\0') != std::string_view::npos) return Error::fail(ErrorCode::kOther, "the packet is not in UTF-8");
    // Each round handles one piece of markup and resumes just past it. Text between tags is never
    // looked at, only jumped over.
    for (std::size_t at = p_.find('<'); at != std::string_view::npos; at = p_.find('<', at)) {
      Result<std::size_t> next = markup(at);
      if (!next.ok()) return next.error();
      at = next.value();
    }
    if (!stack_.empty()) return Error::fail(ErrorCode::kOther, "the packet ends inside <" + std::string(stack_.back().qname) + ">");
    // This check has to come before addMissing, which dereferences rdfEnd_ and rdfPrefix_ without
    // testing them.
    if (!rdfEnd_) return Error::fail(ErrorCode::kOther, "the packet has no rdf:RDF");
    addMissing();
    return edited();
  }

 private:
  bool at(std::size_t i, std::string_view s) const { return p_.substr(i, s.size()) == s; }

  // Reads the markup starting at `i`; where the scan goes on.
  Result<std::size_t> markup(std::size_t i) {
    // Inside a property only its own end tag may follow. Even a comment or CDATA section is
    // refused, so the value is one plain run of text that a single edit can replace.
    const bool inProperty = !stack_.empty() && stack_.back().property;
    if (at(i, "</")) return endTag(i);
    if (inProperty) return Error::fail(ErrorCode::kOther, propertyName(*stack_.back().property) + " holds markup");
    if (at(i, "<?")) return skipTo(i, "?>");
    if (at(i, "<!--")) return skipTo(i, "-->");
    if (at(i, "<![CDATA[")) return skipTo(i, "]]>");
    if (at(i, "<!")) return Error::fail(ErrorCode::kOther, "the packet has a document type declaration");
    return startTag(i);
  }

  Result<std::size_t> skipTo(std::size_t i, std::string_view end) const {
    std::size_t found = p_.find(end, i);
    if (found == std::string_view::npos) return Error::fail(ErrorCode::kOther, "the packet ends inside markup");
    return found + end.size();
  }

  std::size_t skipBlanks(std::size_t i) const {
    std::size_t j = p_.find_first_not_of(kBlanks, i);
    return j == std::string_view::npos ? p_.size() : j;
  }

  std::size_t nameEnd(std::size_t i) const {
    std::size_t j = p_.find_first_of(" \t\r\n=/>", i);
    return j == std::string_view::npos ? p_.size() : j;
  }

  // Searches from the innermost element outwards, so a redeclared prefix hides the outer one. An
  // empty prefix finds the default namespace. An undeclared prefix gives an empty URI, which
  // matches no property.
  std::string_view uriOf(std::string_view prefix) const {
    if (prefix == "xml") return kXmlNs;
    for (auto e = stack_.rbegin(); e != stack_.rend(); ++e) {
      for (const auto& [declared, uri] : e->namespaces) {
        if (declared == prefix) return uri;
      }
    }
    return {};
  }

  // The property an element or attribute of this name is, if any.
  std::optional<std::size_t> propertyOf(std::string_view qname, bool attribute) const {
    if (attribute && prefixOf(qname).empty()) return std::nullopt;  // no namespace
    std::string_view uri = uriOf(prefixOf(qname));
    for (std::size_t k = 0; k < kProperties.size(); ++k) {
      if (kProperties[k].ns == uri && kProperties[k].local == localOf(qname)) return k;
    }
    return std::nullopt;
  }

  bool isRdf(std::string_view qname, std::string_view local) const {
    // A prefix is required, so RDF names that rely on a default namespace are not recognised.
    return !prefixOf(qname).empty() && uriOf(prefixOf(qname)) == kRdfNs && localOf(qname) == local;
  }

  // On entry j is just past the tag's name; on success it is just past the closing bracket, and
  // empty tells whether the tag closed itself.
  Result<std::vector<Attribute>> attributes(std::size_t& j, bool& empty) const {
    std::vector<Attribute> attrs;
    for (;;) {
      j = skipBlanks(j);
      if (j >= p_.size()) return Error::fail(ErrorCode::kOther, "the packet ends inside a tag");
      if (p_[j] == '>' || at(j, "/>")) {
        empty = p_[j] == '/';
        j += empty ? 2 : 1;
        return attrs;
      }
      const std::size_t nameAt = j;
      j = nameEnd(j);
      Attribute a;
      a.name = p_.substr(nameAt, j - nameAt);
      j = skipBlanks(j);
      // A stray slash inside a tag ends up here too: nameEnd stops on it at once, which leaves the
      // name empty.
      if (a.name.empty() || !at(j, "=")) return Error::fail(ErrorCode::kOther, "the packet has a malformed attribute");
      j = skipBlanks(j + 1);
      if (j >= p_.size() || (p_[j] != '"' && p_[j] != '\'')) return Error::fail(ErrorCode::kOther, "the packet has a malformed attribute");
      // Only the same kind of quote closes the value, so it may contain the other kind, or a '>',
      // without ending early.
      const std::size_t close = p_.find(p_[j], j + 1);
      if (close == std::string_view::npos) return Error::fail(ErrorCode::kOther, "the packet ends inside an attribute");
      a.valueBegin = j + 1;
      a.valueEnd = close;
      if (p_.substr(a.valueBegin, a.valueEnd - a.valueBegin).find('<') != std::string_view::npos) {
        return Error::fail(ErrorCode::kOther, "the packet has a malformed attribute");
      }
      attrs.push_back(a);
      j = close + 1;
    }
  }

  std::string_view valueOf(const Attribute& a) const { return p_.substr(a.valueBegin, a.valueEnd - a.valueBegin); }

  Result<std::size_t> startTag(std::size_t i) {
    std::size_t j = nameEnd(i + 1);
    Element e;
    e.qname = p_.substr(i + 1, j - i - 1);
    if (e.qname.empty()) return Error::fail(ErrorCode::kOther, "the packet has a malformed tag");
    bool empty = false;
    Result<std::vector<Attribute>> attrs = attributes(j, empty);
    if (!attrs.ok()) return attrs.error();
    std::vector<Attribute> others;
    for (const Attribute& a : attrs.value()) {
      // Declarations are taken out first, because a prefix may be used earlier in the tag than it
      // is declared. It also means that they do not count as attributes when classify refuses a
      // property that has some.
      if (a.name == "xmlns" || a.name.starts_with("xmlns:")) {
        e.namespaces.emplace_back(a.name == "xmlns" ? std::string_view() : a.name.substr(6), valueOf(a));
      } else {
        others.push_back(a);
      }
    }
    if (stack_.size() >= kMaxDepth) return Error::fail(ErrorCode::kOther, "the packet nests too deep");
    // The parent's flags must be read before the push, after which back() is the new element.
    const bool inDescription = !stack_.empty() && stack_.back().description;
    const bool inRdf = !stack_.empty() && stack_.back().rdf;
    // Pushed before classify so that uriOf sees the namespaces this element declares on itself.
    stack_.push_back(std::move(e));
    Element& top = stack_.back();
    if (Error err = classify(top, others, inRdf, inDescription, i, j, empty); !err.ok()) return err;
    // A self-closing element never reaches endTag, so it is popped here. A self-closing rdf:RDF
    // therefore leaves rdfEnd_ unset, and run() refuses the packet.
    if (empty) stack_.pop_back();
    return j;
  }

  // Notes what the element just opened is, and the values it holds. Only a
  // description right inside rdf:RDF describes the document: one deeper is
  // the value of a structure (a version in the history, say), whose own
  // dates are not the document's.
  Error classify(Element& e, const std::vector<Attribute>& attrs, bool inRdf, bool inDescription, std::size_t tagBegin,
                 std::size_t tagEnd, bool empty) {
    if (isRdf(e.qname, "RDF")) {
      if (rdfPrefix_) return Error::fail(ErrorCode::kOther, "the packet has more than one rdf:RDF");
      rdfPrefix_ = prefixOf(e.qname);
      e.rdf = true;
    } else if (isRdf(e.qname, "Description") && inRdf) {
      e.description = true;
      for (const Attribute& a : attrs) {
        if (!about_ && isRdf(a.name, "about")) about_ = valueOf(a);
        if (auto k = propertyOf(a.name, true)) {
          // The edit covers only what lies between the quotes. Since xmlEscaped escapes both kinds
          // of quote, the new value fits whichever kind the packet used.
          if (Error err = replace(*k, a.valueBegin, a.valueEnd, xmlEscaped(values_[*k])); !err.ok()) return err;
        }
      }
      // Settles the subject on the first description even if it names none, so a later description
      // cannot change it.
      if (!about_) about_ = std::string_view();
    } else if (auto k = propertyOf(e.qname, false); k && inDescription) {
      if (!attrs.empty()) return Error::fail(ErrorCode::kOther, propertyName(*k) + " has attributes");
      // A self-closing property has no content range to fill, so the whole tag is replaced by a
      // start tag, the value and an end tag.
      if (empty) {
        const std::string name(e.qname);
        return replace(*k, tagBegin, tagEnd, "<" + name + ">" + xmlEscaped(values_[*k]) + "</" + name + ">");
      }
      e.property = k;
      e.contentBegin = tagEnd;
    }
    return Error();
  }

  Result<std::size_t> endTag(std::size_t i) {
    const std::size_t close = p_.find('>', i);
    if (close == std::string_view::npos) return Error::fail(ErrorCode::kOther, "the packet ends inside a tag");
    std::string_view name = p_.substr(i + 2, close - i - 2);
    // Blanks may follow the name in an end tag. If there is nothing but blanks, find_last_not_of
    // gives npos, adding 1 wraps to 0, and the empty name matches no open element.
    name = name.substr(0, name.find_last_not_of(kBlanks) + 1);
    if (stack_.empty() || stack_.back().qname != name) return Error::fail(ErrorCode::kOther, "the packet's tags do not nest");
    const Element& e = stack_.back();
    if (e.property) {
      if (Error err = replace(*e.property, e.contentBegin, i, xmlEscaped(values_[*e.property])); !err.ok()) return err;
    }
    // This is the offset of the end tag itself, so a block inserted there becomes the last child
    // of rdf:RDF.
    if (e.rdf) rdfEnd_ = i;
    stack_.pop_back();
    return close + 1;
  }

  // All edits to existing values pass through here. A second occurrence is refused whether it is
  // an attribute or an element, and found_ later tells addMissing what is left to add.
  Error replace(std::size_t k, std::size_t begin, std::size_t end, std::string text) {
    if (found_[k]) return Error::fail(ErrorCode::kOther, propertyName(k) + " is written twice");
    found_[k] = true;
    edits_.push_back({begin, end, std::move(text)});
    return Error();
  }

  // The properties the packet lacks, in a description of their own.
  void addMissing() {
    std::string props;
    bool xmp = false, pdf = false;
    for (std::size_t k = 0; k < kProperties.size(); ++k) {
      if (found_[k]) continue;
      (kProperties[k].prefix == "xmp" ? xmp : pdf) = true;
      const std::string name = propertyName(k);
      props += "  <" + name + ">" + xmlEscaped(values_[k]) + "</" + name + ">\n";
    }
    if (props.empty()) return;
    const std::string rdf = rdfPrefix_->empty() ? std::string() : std::string(*rdfPrefix_) + ":";
    // The value is copied raw from the packet and is already escaped, so escaping it again would
    // change it.
    const std::string_view about = about_.value_or(std::string_view());
    // A raw value containing a double quote must have stood in single quotes, and so contains no
    // single quote. One of the two kinds always fits.
    const char quote = about.find('"') == std::string_view::npos ? '"' : '\'';
    std::string block = " <" + rdf + "Description " + rdf + "about=" + quote + std::string(about) + quote;
    if (xmp) block += " xmlns:xmp=\"" + std::string(kProperties[0].ns) + "\"";
    if (pdf) block += " xmlns:pdf=\"" + std::string(kProperties[2].ns) + "\"";
    block += ">\n" + props + " </" + rdf + "Description>\n";
    edits_.push_back({*rdfEnd_, *rdfEnd_, std::move(block)});
  }

  std::string edited() {
    // The loop below copies forward from one edit to the next, so the edits must be in packet
    // order and must not overlap. With the packet "abcdef" and an edit of [2, 4) to "XYZ", it
    // appends "ab", then "XYZ", then the rest, "ef".
    std::sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    std::size_t from = 0;
    for (const Edit& e : edits_) {
      out.append(p_.substr(from, e.begin - from));
      out += e.text;
      from = e.end;
    }
    out.append(p_.substr(from));
    return out;
  }

  std::string_view p_;
  std::array<std::string, 3> values_;
  std::vector<Element> stack_;
  std::vector<Edit> edits_;
  std::array<bool, 3> found_{};
  std::optional<std::string_view> rdfPrefix_;
  std::optional<std::size_t> rdfEnd_;
  // Unset until the first description has been seen, then fixed, possibly as empty.
  std::optional<std::string_view> about_;
};

}  // namespace

// Works character by character in one pass, so the ampersands it writes are not escaped again.
std::string xmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Both dates get the same isoDate. The values are passed unescaped, since the scanner escapes them
// where it writes them; the date's form is not checked.
Result<std::string> updateXmp(std::string_view packet, const std::string& isoDate, const std::string& producer) {
  return Scanner(packet, {isoDate, isoDate, producer}).run();
}

}  // namespace zimbrel::pdf
