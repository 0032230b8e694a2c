// Hostile documents of the kinds a user may be sent, written byte by byte so
// that each one is exactly the attack it stands for: a page that makes the
// Poppler tools print millions of warnings, a page box fifty inches wide, a
// page tree that claims 99,999 pages, and a text bomb of nested forms.
// Header-only so that benchmarks can make the same documents.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace zimbrel::hostile {

// A one-page PDF of `width` x `height` points whose page draws `content`
// with Helvetica as /F1; `objects` follow as objects 6, 7, ... and `xobjects`
// is put into the page's resources; /Count says `count` pages.
inline std::string onePagePdf(int width, int height, const std::string& content,
                              const std::vector<std::string>& objects = {}, const std::string& xobjects = "",
                              int count = 1) {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(count) + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
          "] /Resources << /Font << /F1 5 0 R >> " + xobjects + " >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  objs.insert(objs.end(), objects.begin(), objects.end());
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    std::string n = std::to_string(off);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

constexpr const char* kHello = "BT /F1 36 Tf 72 700 Td (Bonjour le monde) Tj ET\n";

// A readable page followed by `operators` unknown operators: every Poppler
// tool that reads the page prints one warning line for each.
inline std::string warningFlood(int operators) {
  std::string content = kHello;
  content.reserve(content.size() + 3 * static_cast<std::size_t>(operators));
  for (int i = 0; i < operators; ++i) content += "zz ";
  return onePagePdf(612, 792, content);
}

// A page of `inches` x `inches`: at 400 DPI, 50 inches are 400 megapixels.
inline std::string hugePage(int inches) { return onePagePdf(72 * inches, 72 * inches, kHello); }

// A page tree whose count claims `pages` pages while it holds one.
inline std::string claimedPages(int pages) { return onePagePdf(612, 792, kHello, {}, "", pages); }

// A page whose text is drawn `fan` x `fan` x `lines` times through nested
// forms: a few kilobytes that make pdftotext print megabytes.
inline std::string textBomb(int fan, int lines) {
  auto form = [](const std::string& body, const std::string& resources) {
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources " + resources + " /Length " +
           std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
  };
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += "BT /F1 6 Tf 10 " + std::to_string(7 * i) + " Td (texte repete sans fin " + std::to_string(i) + ") Tj ET\n";
  }
  std::string middle;
  for (int i = 0; i < fan; ++i) middle += "q 1 0 0 1 " + std::to_string(3 * i) + " 0 cm /X1 Do Q\n";
  std::string page;
  for (int i = 0; i < fan; ++i) page += "q 1 0 0 1 0 " + std::to_string(i) + " cm /X2 Do Q\n";
  return onePagePdf(612, 792, page,
                    {form(text, "<< /Font << /F1 5 0 R >> >>"), form(middle, "<< /XObject << /X1 6 0 R >> >>")},
                    "/XObject << /X2 7 0 R >>");
}

inline void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace zimbrel::hostile
