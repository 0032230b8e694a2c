// The page count read from pdfinfo's output.
#include <cstdint>
#include <string_view>

#include "fuzz_util.h"
#include "pipeline/pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view out(reinterpret_cast<const char*>(data), size);
  const int64_t pages = zimbrel::pipeline::pagesLine(out);
  // Checked one way only: with no "Pages:" opening a line the count falls back to 1, so "xPages:
  // 7" must give 1.
  if (out.substr(0, 6) != "Pages:" && out.find("\nPages:") == std::string_view::npos) FUZZ_CHECK(pages == 1);
  return 0;
}
