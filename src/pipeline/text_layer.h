// The text layer of a page of the searchable PDF, read from Tesseract's word
// table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arabic_digits/arabic_digits.h"
#include "base/error.h"
#include "pdf/pdf.h"

namespace zimbrel::pipeline {

// The words of Tesseract's word table (tab-separated, level 4 rows are lines,
// level 5 rows their words), on the image the table's level 1 row measures,
// with the digit review's readings put in place of the numbers they replaced.
// Rows that do not parse are skipped.
pdf::TextLayer layerFromTable(std::string_view table, const std::vector<arabic_digits::ReviewChange>& changes);

// One line of the word table with the paragraph it belongs to ("block:par").
struct TableLine {
  std::string paragraph;
  pdf::Line line;
};

// The lines of the word table as layerFromTable reads them, in table order;
// sets the size of `page` when given.
std::vector<TableLine> tableLines(std::string_view table, const std::vector<arabic_digits::ReviewChange>& changes,
                                  pdf::TextLayer* page = nullptr);

// The mean confidence (0 to 100) of the words of Tesseract's word table
// as they stand: its level 5 rows that hold more than blanks, a word of
// three bytes or more whose box is taller than wide (read down a page lying
// on its side) counting as 0; 0 when it holds none.
double meanConfidence(std::string_view table);

}  // namespace zimbrel::pipeline
