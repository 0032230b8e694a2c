// The parts of the DOCX package, built in memory (internal to docx).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "docx/docx.h"

namespace zimbrel::docx_detail {

// Whether the first strong character of the text runs right to left;
// nothing when it holds none.
std::optional<bool> firstStrongRightToLeft(std::string_view text);

// One entry of the package: its name in the archive and its content.
struct PackageEntry {
  std::string name;
  std::string content;
};

// "word/document.xml" for the given page texts.
std::string documentXml(const std::vector<DocxPage>& pages);

// The five entries of the package in the order they are stored:
// "[Content_Types].xml" first, then the others in ascending byte order.
std::vector<PackageEntry> packageEntries(const std::vector<DocxPage>& pages);

}  // namespace zimbrel::docx_detail
