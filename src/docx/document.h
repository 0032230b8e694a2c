// The parts of the DOCX package, built in memory (internal to docx).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zimbrel::docx_detail {

// One entry of the package: its name in the archive and its content.
struct PackageEntry {
  std::string name;
  std::string content;
};

// "word/document.xml" for the given page texts.
std::string documentXml(const std::vector<std::string>& pages);

// The five entries of the package in the order they are stored:
// "[Content_Types].xml" first, then the others in ascending byte order.
std::vector<PackageEntry> packageEntries(const std::vector<std::string>& pages);

}  // namespace zimbrel::docx_detail
