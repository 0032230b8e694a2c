// Measures of a searchable PDF's text against the text its page shows:
// character error rates, and word boxes as pdftotext, the readers of
// tests/pdf_readers and Tesseract's word table give them.
#pragma once

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/edit_distance.h"
#include "e2e_util.h"

namespace zimbrel::e2e {

inline std::u32string codePoints(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : b & (0x3F >> (len - 1));
    for (int k = 1; k < len && i + static_cast<std::size_t>(k) < s.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    out.push_back(c);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// Blanks collapsed, bidi marks and form feeds dropped.
inline std::u32string normalised(const std::string& text) {
  std::u32string out;
  for (char32_t c : codePoints(text)) {
    if ((c >= 0x200E && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) continue;
    bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      continue;
    }
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

inline std::u32string withoutBlanks(const std::string& text) {
  std::u32string s = normalised(text);
  s.erase(std::remove(s.begin(), s.end(), U' '), s.end());
  return s;
}

// The lines of a text that hold more than blanks, each made comparable by `form`.
inline std::vector<std::u32string> textLines(const std::string& text, std::u32string (*form)(const std::string&)) {
  std::vector<std::u32string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!normalised(l).empty()) lines.push_back(form(l));
  }
  return lines;
}

// Character error rate of `got` against `want`: edit distance over length.
inline double cer(const std::string& want, const std::string& got) {
  std::u32string a = normalised(want), b = normalised(got);
  return a.empty() ? 0 : static_cast<double>(zimbrel::testing::editDistance(a, b)) / static_cast<double>(a.size());
}

struct WordBox {
  std::string text;
  double x0, y0, x1, y1;
};

// The words of page `page` with their boxes in points, as pdftotext finds them.
inline std::vector<WordBox> pdftotextWords(const std::string& pdf, int page = 1) {
  std::string xml = tool("pdftotext -q -f " + std::to_string(page) + " -l " + std::to_string(page) + " -bbox " +
                         docs::quote(pdf) + " -");
  std::vector<WordBox> words;
  std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (std::sregex_iterator it(xml.begin(), xml.end(), word), end; it != end; ++it) {
    words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  }
  return words;
}

// Page `pageNumber`'s text and words as one of the readers of tests/pdf_readers
// (pdftotext, mutool, pdfjs, pdfium) gives them; boxes in points from the
// top left corner of the page as shown.
struct ReadPage {
  std::string text;
  std::vector<WordBox> words;
};
inline ReadPage readWith(const std::string& reader, const std::string& pdf, int pageNumber = 1) {
  json read = json::parse(tool("node " + docs::quote(std::string(ZIMBREL_SOURCE_DIR) + "/tests/pdf_readers/read.mjs") +
                               " " + reader + " " + docs::quote(pdf)));
  ReadPage page;
  const json& shown = read["pages"][pageNumber - 1];
  page.text = shown["text"];
  for (const json& w : shown["words"]) page.words.push_back({w["text"], w["x0"], w["y0"], w["x1"], w["y1"]});
  return page;
}

// The words of Tesseract's word table, their boxes turned into points.
inline std::vector<WordBox> tableWords(const std::string& tsv, int dpi) {
  std::vector<WordBox> words;
  std::istringstream in(tsv);
  std::string line;
  const double k = 72.0 / dpi;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, '\t');) f.push_back(cell);
    if (f.size() < 12 || f[0] != "5" || f[11].empty()) continue;
    double l = std::stod(f[6]), t = std::stod(f[7]), w = std::stod(f[8]), h = std::stod(f[9]);
    words.push_back({f[11], l * k, t * k, (l + w) * k, (t + h) * k});
  }
  return words;
}

// The mean share of each recognised word's box that the reader's box of the
// same word covers (0 for a word the reader does not have).
inline double meanOverlap(const std::vector<WordBox>& recognised, std::vector<WordBox> read) {
  double sum = 0;
  for (const WordBox& r : recognised) {
    auto it = std::find_if(read.begin(), read.end(), [&](const WordBox& w) { return w.text == r.text; });
    if (it == read.end()) continue;
    double ix = std::max(0.0, std::min(r.x1, it->x1) - std::max(r.x0, it->x0));
    double iy = std::max(0.0, std::min(r.y1, it->y1) - std::max(r.y0, it->y0));
    sum += ix * iy / ((r.x1 - r.x0) * (r.y1 - r.y0));
    read.erase(it);
  }
  return recognised.empty() ? 0 : sum / static_cast<double>(recognised.size());
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

}  // namespace zimbrel::e2e
