// The recognised page as the text file and the Word document write it: its
// lines in reading order, its paragraphs, and the tables its words line up in.
#pragma once

#include <string_view>
#include <vector>

#include "arabic_digits/arabic_digits.h"
#include "docx/docx.h"

namespace zimbrel::pipeline {

// The blocks of a page from Tesseract's word table, with the digit review's
// readings in place: each line in the order readers take the PDF's text
// layer in (pdf::readingText), a paragraph for each of the table's
// paragraphs, and a table where at least three lines in a row are split by
// wide gaps into the same number of cells that stand over one another.
// Nothing when the table's words are not the words of `pageText` (the engine's
// page text after the review), whatever their order.
DocxPage pageBlocks(std::string_view table, const std::vector<arabic_digits::ReviewChange>& changes,
                    std::string_view text);

}  // namespace zimbrel::pipeline
