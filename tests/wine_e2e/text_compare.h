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

// The text without the engine's raw readings that the digit review lists
// before each proposal ("« raw » → « proposed »" becomes "→ « proposed »"):
// they are misreadings of numbers, the very noise the review is for, and two
// builds may garble a number differently while proposing the same reading.
inline std::string withoutRawReadings(std::string text) {
  const std::string open = "\xC2\xAB ", close = " \xC2\xBB \xE2\x86\x92";  // "« ", " » →"
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    std::size_t end = text.find(close, at);
    std::size_t next = text.find(open, at + open.size());
    if (end == std::string::npos) break;
    if (next != std::string::npos && next < end) {  // a proposal, not a raw reading
      at = next;
      continue;
    }
    text.erase(at, end + close.size() - at - 3);  // keeps "→"
    at += 3;
  }
  return text;
}

}  // namespace zimbrel::wine
