// The reference table: parsed once from the JSON document compiled into the
// program.
#include <cstddef>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/glyph_cells.h"

// The arrays are declared without a bound, so sizeof cannot measure them here and each length
// comes from its own symbol.
extern const unsigned char kGlyphTableJson[];
extern const std::size_t kGlyphTableJson_size;
extern const unsigned char kSoftTableJson[];
extern const std::size_t kSoftTableJson_size;

namespace zimbrel::arabic_digits {
namespace {

using nlohmann::json;

// Accepts an entry whole or not at all. Types are checked before any get, so a wrong type gives
// nullopt instead of an exception. An integer ratio passes, as does an empty rows array.
std::optional<GlyphRef> entryFrom(const json& e) {
  if (!e.is_object()) return std::nullopt;
  auto symbol = e.find("symbol");
  auto family = e.find("family");
  auto ratio = e.find("ratio");
  auto rows = e.find("rows");
  if (symbol == e.end() || !symbol->is_string() || family == e.end() || !family->is_string() || ratio == e.end() ||
      !ratio->is_number() || rows == e.end() || !rows->is_array()) {
    return std::nullopt;
  }
  GlyphRef ref;
  ref.Symbol = symbol->get<std::string>();
  ref.Family = family->get<std::string>();
  ref.Ratio = ratio->get<double>();
  for (const json& row : *rows) {
    // Negative and fractional numbers fail the first test. The range is checked at 64 bits because
    // the cast below would turn 4294967296 into 0.
    if (!row.is_number_unsigned() || row.get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
      return std::nullopt;
    }
    ref.Rows.push_back(static_cast<uint32_t>(row.get<uint64_t>()));
  }
  return ref;
}

}  // namespace

std::vector<GlyphRef> parseGlyphTable(std::string_view text) {
  std::vector<GlyphRef> refs;
  try {
    // With exceptions off, malformed text yields a discarded value, which is not an array, so the
    // next check returns an empty list.
    json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!doc.is_array()) return refs;
    for (const json& e : doc) {
      // A rejected entry is skipped and the rest keep their order, so positions in refs can differ
      // from those in the JSON.
      if (auto ref = entryFrom(e)) refs.push_back(std::move(*ref));
    }
  } catch (const std::exception&) {
    // Only allocation can throw here; an unusable table just reads nothing.
    refs.clear();
  }
  return refs;
}

std::string_view embeddedGlyphTable() { return {reinterpret_cast<const char*>(kGlyphTableJson), kGlyphTableJson_size}; }

std::string_view embeddedSoftTable() { return {reinterpret_cast<const char*>(kSoftTableJson), kSoftTableJson_size}; }

// Parsing waits for the first call. The static's initialization is thread-safe, and later calls
// return the same vector.
const std::vector<GlyphRef>& softGlyphRefs() {
  static const std::vector<GlyphRef> refs = parseGlyphTable(embeddedSoftTable());
  return refs;
}

const std::vector<GlyphRef>& glyphRefs() {
  static const std::vector<GlyphRef> refs = parseGlyphTable(embeddedGlyphTable());
  return refs;
}

}  // namespace zimbrel::arabic_digits
