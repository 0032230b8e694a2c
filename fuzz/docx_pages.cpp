// Page texts made into a Word document: every XML part of the package must
// parse with a real XML parser whatever the texts hold, and so must each
// text escaped on its own. Input: the page texts, separated by NUL bytes.
#include <cstdint>
#include <string>
#include <vector>

#include <expat.h>
#include <unzip.h>

#include "docx/docx.h"
#include "fuzz_util.h"
#include "platform/platform.h"

namespace {

bool wellFormed(const std::string& xml) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (!parser) std::abort();
  const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  if (!ok) {
    std::fprintf(stderr, "XML error: %s at line %lu\n", XML_ErrorString(XML_GetErrorCode(parser)),
                 static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
  }
  XML_ParserFree(parser);
  return ok;
}

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads the current member of an open archive whole.
std::string member(unzFile zip) {
  FUZZ_CHECK(unzOpenCurrentFile(zip) == UNZ_OK);
  std::string out;
  char buf[16384];
  int n = 0;
  while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  FUZZ_CHECK(n == 0);
  FUZZ_CHECK(unzCloseCurrentFile(zip) == UNZ_OK);
  return out;
}

// Every ".xml" and ".rels" member of the package parses; the main part is there.
void checkPackage(const std::string& path) {
  unzFile zip = unzOpen64(path.c_str());
  FUZZ_CHECK(zip != nullptr);
  bool sawDocument = false;
  for (int st = unzGoToFirstFile(zip); st == UNZ_OK; st = unzGoToNextFile(zip)) {
    char name[512];
    FUZZ_CHECK(unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK);
    const std::string n(name);
    if (!endsWith(n, ".xml") && !endsWith(n, ".rels")) continue;
    if (n == "word/document.xml") sawDocument = true;
    FUZZ_CHECK(wellFormed(member(zip)));
  }
  unzClose(zip);
  FUZZ_CHECK(sawDocument);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static zimbrel::fuzz::ScratchDir dir("docx");
  zimbrel::fuzz::Bytes in(data, size);
  std::vector<std::string> pages;
  while (!in.empty() && pages.size() < 64) pages.emplace_back(in.field());

  for (const std::string& page : pages) {
    FUZZ_CHECK(wellFormed("<t>" + zimbrel::xmlEsc(page) + "</t>"));
    (void)zimbrel::isArabic(page);
  }
  (void)zimbrel::ocrParagraph(pages);

  const std::string path = dir.path() + "/out.docx";
  zimbrel::Result<std::string> package = zimbrel::docxPackage(pages);
  FUZZ_CHECK(package.ok());
  FUZZ_CHECK(zimbrel::platform::writeFileAtomic(path, package.value()).ok());
  checkPackage(path);
  return 0;
}
