// WordprocessingML for the page texts, and the constant parts around it.
#include "docx/document.h"

#include <algorithm>
#include <string_view>

#include "base/text.h"
#include "docx/docx.h"

namespace zimbrel::docx_detail {
namespace {

constexpr std::string_view kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

constexpr std::string_view kPageBreak = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
constexpr std::string_view kSectPr =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" "
    "w:header=\"709\" w:footer=\"709\" w:gutter=\"0\"/></w:sectPr>";

std::string contentTypesXml() {
  return std::string(kXmlDecl) +
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
         "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
         "</Types>";
}

std::string relationshipsXml(std::string_view type, std::string_view target) {
  return std::string(kXmlDecl) +
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
         std::string(kRelTypes) + std::string(type) + "\" Target=\"" + std::string(target) + "\"/></Relationships>";
}

std::string stylesXml() {
  return std::string(kXmlDecl) + "<w:styles xmlns:w=\"" + std::string(kWordNs) + "\">" +
         "<w:docDefaults><w:rPrDefault><w:rPr>"
         "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Arial\"/>"
         "<w:sz w:val=\"22\"/><w:szCs w:val=\"24\"/><w:lang w:val=\"fr-FR\" w:bidi=\"ar-MA\"/>"
         "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
         "<w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/>"
         "</w:pPr></w:pPrDefault></w:docDefaults></w:styles>";
}

void appendParagraph(std::string& body, const std::string& text) {
  if (isArabic(text)) {
    // No w:jc: Word and LibreOffice read "right" in a right-to-left paragraph
    // as its end, the left margin. Left alone, the paragraph starts at the
    // right margin, where Arabic text belongs.
    body +=
        "<w:p><w:pPr><w:bidi/></w:pPr>"
        "<w:r><w:rPr><w:rtl/></w:rPr><w:t xml:space=\"preserve\">";
  } else {
    body += "<w:p><w:r><w:t xml:space=\"preserve\">";
  }
  body += xmlEsc(text);
  body += "</w:t></w:r></w:p>";
}

// Emits the collected lines as one paragraph, if there are any.
void flushParagraph(std::string& body, std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::string text = ocrParagraph(lines);
  lines.clear();
  appendParagraph(body, text);
}

std::string without(std::string_view s, char drop) {
  std::string out(s);
  out.erase(std::remove(out.begin(), out.end(), drop), out.end());
  return out;
}

void appendPage(std::string& body, std::string_view page) {
  std::string text = without(page, '\r');
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string piece = without(std::string_view(text).substr(start, end - start), '\f');
    std::string_view line = trimWhiteSpace(piece);
    if (line.empty()) {
      flushParagraph(body, lines);
    } else {
      lines.emplace_back(line);
    }
    start = end + 1;
  }
  flushParagraph(body, lines);
}

}  // namespace

std::string documentXml(const std::vector<std::string>& pages) {
  std::string body;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) body += kPageBreak;
    appendPage(body, pages[i]);
  }
  return std::string(kXmlDecl) + "<w:document xmlns:w=\"" + std::string(kWordNs) + "\"><w:body>" + body +
         std::string(kSectPr) + "</w:body></w:document>";
}

std::vector<PackageEntry> packageEntries(const std::vector<std::string>& pages) {
  std::vector<PackageEntry> entries;
  entries.push_back({"word/document.xml", documentXml(pages)});
  entries.push_back({"word/styles.xml", stylesXml()});
  entries.push_back({"_rels/.rels", relationshipsXml("officeDocument", "word/document.xml")});
  entries.push_back({"word/_rels/document.xml.rels", relationshipsXml("styles", "styles.xml")});
  entries.push_back({"[Content_Types].xml", contentTypesXml()});
  // A fixed order, whatever the content: the content types first, where
  // consumers look for them, then the rest by name.
  std::sort(entries.begin(), entries.end(), [](const PackageEntry& a, const PackageEntry& b) {
    bool aTypes = a.name == "[Content_Types].xml";
    bool bTypes = b.name == "[Content_Types].xml";
    if (aTypes != bTypes) return aTypes;
    return a.name < b.name;
  });
  return entries;
}

}  // namespace zimbrel::docx_detail
