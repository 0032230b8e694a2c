// Comparing the texts two builds read from the same documents: as word
// sequences, so that line ends, byte order marks and page breaks do not
// count, while a word read differently, lost, added or moved does.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "common/edit_distance.h"

namespace zimbrel::wine {

// The words of a UTF-8 text, split on ASCII white space and form feeds (the
// outputs hold no other separator); a leading byte order mark is dropped.
inline std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// Word edit distance (insertions, deletions, substitutions) between two texts.
inline std::size_t wordDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return zimbrel::testing::editDistance(a, b);
}

// The word error rate of `got` against `want`: the edit distance over the
// number of words wanted (any word at all is an error against no words).
inline double wordErrorRate(const std::string& want, const std::string& got) {
  auto w = words(want), g = words(got);
  if (w.empty()) return g.empty() ? 0.0 : 1.0;
  return static_cast<double>(wordDistance(w, g)) / static_cast<double>(w.size());
}

// True when a word holds a Latin or an Arabic-Indic digit.
inline bool holdsDigit(const std::string& word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c >= '0' && c <= '9') return true;
    if (i + 1 < word.size()) {
      const auto d = static_cast<unsigned char>(word[i + 1]);
      if ((c == 0xD9 && d >= 0xA0 && d <= 0xA9) || (c == 0xDB && d >= 0xB0 && d <= 0xB9)) return true;
    }
  }
  return false;
}

// The text's words with every number as the one word "#", and the digit
// review's lists of proposals left out after their heading. The two builds'
// engines do not garble a misread number the same way (their arithmetic
// differs in the last bits), so the review proposes a reading in one build
// and not in the other; the words around the numbers must still be the same.
inline std::string numbersMasked(const std::string& text) {
  const std::string list = "Lectures propos\xC3\xA9""es";
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (std::size_t l = line.find(list); l != std::string::npos) {
      if (std::size_t colon = line.find(" : ", l); colon != std::string::npos) line.erase(colon + 2);
    }
    kept += line + "\n";
    at = end + 1;
  }
  std::string out;
  for (const std::string& w : words(kept)) out += (holdsDigit(w) ? std::string("#") : w) + " ";
  return out;
}

}  // namespace zimbrel::wine
