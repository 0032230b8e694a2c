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

// A block whose lines are all this short (in characters) is a list of
// lines (a letterhead, an address, a list of labels): a paragraph a line.
constexpr std::size_t kShortLine = 40;
// The width of the text between the margins, in twentieths of a point.
constexpr int kTextWidth = 11906 - 2 * 1134;

std::string runOpen(bool rtl) {
  return rtl ? "<w:r><w:rPr><w:rtl/></w:rPr><w:t xml:space=\"preserve\">" : "<w:r><w:t xml:space=\"preserve\">";
}

// One paragraph of one direction, its lines kept apart by line breaks.
void appendParagraph(std::string& body, const std::vector<std::string>& lines, bool rtl) {
  // No w:jc: Word and LibreOffice read "right" in a right-to-left paragraph
  // as its end, the left margin. Left alone, the paragraph starts at the
  // right margin, where Arabic text belongs.
  body += rtl ? "<w:p><w:pPr><w:bidi/></w:pPr>" : "<w:p>";
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) body += "<w:r><w:br/></w:r>";
    body += runOpen(rtl) + xmlEsc(lines[k]) + "</w:t></w:r>";
  }
  body += "</w:p>";
}

std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += codePointAt(text, i).size) ++n;
  return n;
}

// The lines of a paragraph block: a line ending in a soft hyphen joined to
// the next, then split into paragraphs where the direction changes (a line
// without a strong character keeps the direction before it).
void appendLines(std::string& body, const std::vector<std::string>& block) {
  std::vector<std::string> lines;
  bool joinNext = false;
  for (const std::string& line : block) {
    if (joinNext) {
      lines.back() = ocrParagraph({lines.back() + "\xC2\xAD", line});
    } else {
      lines.push_back(ocrParagraph({line}));
    }
    joinNext = line.size() >= 2 && line.ends_with("\xC2\xAD");
  }
  const bool list = lines.size() > 1 && std::all_of(lines.begin(), lines.end(), [](const std::string& l) {
                      return characters(l) <= kShortLine;
                    });
  std::vector<std::string> part;
  bool rtl = false;
  for (const std::string& line : lines) {
    const bool lineRtl = firstStrongRightToLeft(line).value_or(rtl);
    if (!part.empty() && (list || lineRtl != rtl)) {
      appendParagraph(body, part, rtl);
      part.clear();
    }
    if (part.empty()) rtl = lineRtl;
    part.push_back(line);
  }
  if (!part.empty()) appendParagraph(body, part, rtl);
}

// A table of the page's cells. A table whose cells are mostly right to
// left is laid right to left (its first cell at the right margin).
void appendTable(std::string& body, const std::vector<std::vector<std::string>>& rows) {
  std::size_t columns = 0, rtlCells = 0, cells = 0;
  for (const auto& row : rows) {
    columns = std::max(columns, row.size());
    for (const std::string& c : row) {
      rtlCells += rightToLeft(c) ? 1 : 0;
      ++cells;
    }
  }
  const bool rtl = rtlCells * 2 > cells;
  const std::string width = std::to_string(kTextWidth / static_cast<int>(std::max<std::size_t>(columns, 1)));
  body += "<w:tbl><w:tblPr>";
  if (rtl) body += "<w:bidiVisual/>";
  body += "<w:tblW w:w=\"" + std::to_string(kTextWidth) +
          "\" w:type=\"dxa\"/><w:tblBorders>"
          "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
          "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
          "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
          "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
          "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
          "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
          "</w:tblBorders></w:tblPr><w:tblGrid>";
  for (std::size_t c = 0; c < columns; ++c) body += "<w:gridCol w:w=\"" + width + "\"/>";
  body += "</w:tblGrid>";
  for (const auto& row : rows) {
    body += "<w:tr>";
    for (std::size_t c = 0; c < columns; ++c) {
      // Laid right to left, the first cell written is the rightmost.
      const std::size_t at = rtl ? columns - 1 - c : c;
      const std::string text = at < row.size() ? row[at] : std::string();
      body += "<w:tc><w:tcPr><w:tcW w:w=\"" + width + "\" w:type=\"dxa\"/></w:tcPr>";
      appendParagraph(body, {text}, rightToLeft(text));
      body += "</w:tc>";
    }
    body += "</w:tr>";
  }
  body += "</w:tbl>";
}

void appendPage(std::string& body, const DocxPage& page) {
  for (std::size_t b = 0; b < page.size(); ++b) {
    if (!page[b].rows.empty()) {
      appendTable(body, page[b].rows);
      // A table is followed by a paragraph, as Word writes it, so that
      // the next page break or table does not join it.
      if (b + 1 == page.size() || !page[b + 1].rows.empty()) body += "<w:p/>";
    } else if (!page[b].lines.empty()) {
      appendLines(body, page[b].lines);
    }
  }
}

}  // namespace

std::string documentXml(const std::vector<DocxPage>& pages) {
  std::string body;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) body += kPageBreak;
    appendPage(body, pages[i]);
  }
  return std::string(kXmlDecl) + "<w:document xmlns:w=\"" + std::string(kWordNs) + "\"><w:body>" + body +
         std::string(kSectPr) + "</w:body></w:document>";
}

std::vector<PackageEntry> packageEntries(const std::vector<DocxPage>& pages) {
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
