// The Word output of a job: one DOCX package (WordprocessingML, Transitional
// namespaces) holding the recognised text of every page as plain paragraphs,
// a page break between pages, document-wide default fonts and an A4 page.
//
// Pure: text in, the package's bytes out (the caller writes the file). Every
// function here is thread-safe and shares no state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zimbrel {

// One block of a page: a paragraph of lines, or a table when `rows` is not
// empty (each row its cells, the first the leftmost on the page).
struct DocxBlock {
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> rows;
};
using DocxPage = std::vector<DocxBlock>;

// The bytes of the DOCX package for `pages` (in page order; any may be
// empty), built in memory; the error names the step that failed. Each line
// stays a line: the lines of a paragraph are split where their direction
// changes, each part a paragraph of its own direction; a block of short
// lines (a letterhead, an address) becomes a paragraph a line.
//
// No text can make the document invalid: bytes that are not UTF-8 become
// U+FFFD and characters that XML cannot carry are dropped.
Result<std::string> docxPackage(const std::vector<DocxPage>& pages);

// The same for UTF-8 page texts: paragraphs between blank lines.
Result<std::string> docxPackage(const std::vector<std::string>& pages);

// The blocks of a page text: the paragraphs between its blank lines, each
// with its lines (form feeds and carriage returns dropped, white space
// trimmed).
DocxPage textBlocks(std::string_view text);

// The page text of `page`: a line a line, a table's cells separated by tabs,
// a blank line between blocks.
std::string blocksText(const DocxPage& page);

// True when the first strong character of the text runs right to left
// (Unicode's rule for a paragraph's direction).
bool rightToLeft(std::string_view text);

// Joins the lines of one paragraph with single spaces; a line that ends with a
// soft hyphen (U+00AD) is joined to the next without one. Every soft hyphen is
// removed from the result.
std::string ocrParagraph(const std::vector<std::string>& lines);

// True when the text is to be laid out right to left: it holds at least one
// Arabic-script letter and at least as many of them as letters of all other
// scripts. Digits, marks, punctuation and bytes that are not UTF-8 don't count.
bool isArabic(std::string_view text);

// The text made safe as XML element content: "&", "<" and ">" become
// entities; tab is kept; other characters below U+0020, U+FFFE and U+FFFF are
// dropped; each byte that is not part of valid UTF-8 becomes U+FFFD.
// Quotation marks are left alone.
std::string xmlEsc(std::string_view text);

}  // namespace zimbrel
