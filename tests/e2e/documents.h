// Test documents made from known text with Debian tools: page images drawn
// by ImageMagick, text PDFs written by Ghostscript, scanned PDFs wrapping
// those images, encryption by qpdf. Header-only so that benchmarks can make
// the same documents.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/pdf_file.h"
#include "common/scratch.h"

namespace zimbrel::docs {

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// Runs a shell command line; throws with its output when it fails.
inline std::string sh(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (::pclose(p) != 0) throw std::runtime_error(cmd + " failed:\n" + out);
  return out;
}

using zimbrel::testing::readBytes;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A letter of six lines, the longest about 510 points wide when drawn 30
// pixels high at 150 DPI (textImage at 1240 x 900, lines 44 pixels apart).
inline const std::vector<std::string> kLetter = {"Madame, Monsieur,",
                                                 "Nous avons bien reçu votre demande du 14 février concernant",
                                                 "le remboursement des frais de transport de votre fils.",
                                                 "Après examen de votre dossier, nous vous informons que la",
                                                 "somme de 245 euros vous sera versée avant la fin du mois.",
                                                 "Veuillez agréer nos salutations distinguées."};

// A grey JPEG page (quality 90) of `width` x `height` pixels with `lines`
// drawn in black, `size` pixels high, from the top left, `spacing` pixels
// apart (twice the size when 0); then turned clockwise by `turn` degrees
// (0, 90, 180, 270).
inline void textImage(const std::string& path, const std::vector<std::string>& lines, int width = 1240,
                      int height = 900, int size = 30, int turn = 0, int spacing = 0) {
  std::string cmd = "convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:white -font " +
                    kFont + " -pointsize " + std::to_string(size) + " -fill black";
  int y = 2 * size + 40;
  for (const std::string& line : lines) {
    cmd += " -annotate +90+" + std::to_string(y) + " " + quote(line);
    y += spacing > 0 ? spacing : size * 2;
  }
  if (turn != 0) cmd += " -rotate " + std::to_string(turn);
  cmd += " -colorspace Gray -quality 90 " + quote(path);
  sh(cmd);
}

// Width and height of a baseline or progressive JPEG, from its frame header.
inline std::pair<int, int> jpegSize(const std::string& jpeg) {
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(jpeg[k]); };
    if (b(i) != 0xFF) throw std::runtime_error("not a JPEG marker");
    unsigned char m = b(i + 1);
    std::size_t len = (b(i + 2) << 8) | b(i + 3);
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) return {(b(i + 7) << 8) | b(i + 8), (b(i + 5) << 8) | b(i + 6)};
    i += 2 + len;
  }
  throw std::runtime_error("JPEG without a frame header");
}

// A PDF with one page per JPEG, each image filling a page sized for `dpi`:
// what a scanner writes. `over` is drawn after the image on each page.
inline void scanPdf(const std::string& path, const std::vector<std::string>& jpegs, int dpi = 150,
                    const std::string& over = "") {
  const std::size_t n = jpegs.size();
  std::string kids;
  for (std::size_t i = 0; i < n; ++i) kids += std::to_string(3 + 3 * i) + " 0 R ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>"};
  for (std::size_t i = 0; i < n; ++i) {
    std::string data = readBytes(jpegs[i]);
    auto [w, h] = jpegSize(data);
    double pw = w * 72.0 / dpi, ph = h * 72.0 / dpi;
    std::string image = std::to_string(4 + 3 * i), content = std::to_string(5 + 3 * i);
    char box[128];
    std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", pw, ph);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) +
                      " /Resources << /XObject << /Im0 " + image + " 0 R >> >> /Contents " + content + " 0 R >>");
    objects.push_back(zimbrel::testing::streamObject(
        "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
        data));
    char draw[128];
    std::snprintf(draw, sizeof draw, "q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q", pw, ph);
    objects.push_back(zimbrel::testing::streamObject("", draw + over));
  }
  std::ofstream(path, std::ios::binary) << zimbrel::testing::buildPdf(objects, "/Root 1 0 R");
}

// A one-page scan of `jpeg` at 150 DPI, written by hand: object 1 the
// catalog (with `catalogKeys`), 2 the page tree, 3 the page (with
// `pageKeys`), 4 the image, 5 its drawing, then `more` from object 6 on;
// `trailerKeys` after /Root.
inline std::string oneScanPdf(const std::string& jpeg, const std::string& catalogKeys, const std::string& pageKeys,
                              const std::vector<std::string>& more, const std::string& trailerKeys) {
  std::string data = readBytes(jpeg);
  auto [w, h] = jpegSize(data);
  const double pw = w * 72.0 / 150, ph = h * 72.0 / 150;
  char box[64], draw[96];
  std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", pw, ph);
  std::snprintf(draw, sizeof draw, "q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q", pw, ph);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + catalogKeys + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) +
          " /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R " + pageKeys + " >>",
      testing::streamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                std::to_string(h) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                            data),
      testing::streamObject("", draw),
  };
  objects.insert(objects.end(), more.begin(), more.end());
  return testing::buildPdf(objects, "/Root 1 0 R " + trailerKeys);
}

// A PDF whose pages carry real text (Helvetica, ASCII), one list of lines a
// page, written by Ghostscript.
inline void textPdf(const std::string& path, const std::vector<std::vector<std::string>>& pages) {
  std::string ps = "%!PS\n/Helvetica findfont 14 scalefont setfont\n";
  for (const auto& lines : pages) {
    int y = 760;
    for (const std::string& line : lines) {
      std::string esc;
      for (char c : line) {
        if (c == '(' || c == ')' || c == '\\') esc += '\\';
        esc += c;
      }
      ps += "72 " + std::to_string(y) + " moveto (" + esc + ") show\n";
      y -= 20;
    }
    ps += "showpage\n";
  }
  std::string src = path + ".ps";
  std::ofstream(src) << ps;
  sh("gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=a4 -sDEVICE=pdfwrite -sOutputFile=" + quote(path) + " " + quote(src));
  std::filesystem::remove(src);
}

// The pages of `inputs` in order, as one PDF.
inline void unitePdfs(const std::vector<std::string>& inputs, const std::string& out) {
  std::string cmd = "pdfunite";
  for (const auto& in : inputs) cmd += " " + quote(in);
  sh(cmd + " " + quote(out));
}

// `in` encrypted with AES-256, opened only with the password `user`.
inline void encryptPdf(const std::string& in, const std::string& out, const std::string& user) {
  sh("qpdf --encrypt " + quote(user) + " " + quote(user + "-owner") + " 256 -- " + quote(in) + " " + quote(out));
}

}  // namespace zimbrel::docs
