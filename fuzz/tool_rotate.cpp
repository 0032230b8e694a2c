// The angle read from Tesseract's orientation output.
#include <cstdint>
#include <string_view>

#include "fuzz_util.h"
#include "pipeline/orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view out(reinterpret_cast<const char*>(data), size);
  const int angle = zimbrel::pipeline::parseRotate(out);
  // No "Rotate:" at the start of a line: no angle.
  if (out.substr(0, 7) != "Rotate:" && out.find("\nRotate:") == std::string_view::npos) FUZZ_CHECK(angle == 0);
  return 0;
}
