// Writes the reference glyph tables:
//   make_glyph_table OUTPUT.json [FONT_DIR]       the table
//   make_glyph_table --soft OUTPUT.json [FONT_DIR] the soft references
#include <cstdio>
#include <fstream>
#include <string_view>

#include "glyph_table_gen.h"

// Builds one of two sets of glyph references from a font directory, turns it into JSON in memory
// and writes it out; exit status 2 means bad usage, 1 a failed build or write.
int main(int argc, char** argv) {
  const bool soft = argc > 1 && std::string_view(argv[1]) == "--soft";
  if (soft) {
    // Dropping the flag leaves the output path at argv[1] and the directory at argv[2] in both
    // forms, so "--soft a.json" goes on with argc 2.
    --argc;
    ++argv;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_glyph_table [--soft] OUTPUT.json [FONT_DIR]\n");
    return 2;
  }
  const std::string fontDir = argc == 3 ? argv[2] : zimbrel::glyphs::kNotoDir;
  auto refs = soft ? zimbrel::glyphs::makeSoftGlyphRefs(fontDir) : zimbrel::glyphs::makeGlyphRefs(fontDir);
  if (!refs.ok()) {
    std::fprintf(stderr, "make_glyph_table: %s\n", refs.error().describe().c_str());
    return 1;
  }
  const std::string json = zimbrel::glyphs::glyphTableJson(refs.value());
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(json.data(), static_cast<std::streamsize>(json.size()));
  // Closing flushes the buffer, so a full disk shows in the stream state tested next.
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_glyph_table: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%zu entries, %zu bytes\n", refs.value().size(), json.size());
  return 0;
}
