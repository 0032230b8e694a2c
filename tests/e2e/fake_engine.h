// A Tesseract and a Poppler made of small shell scripts that finish in
// milliseconds, so that whole jobs of the real program run fast and each
// tool's behaviour can be bent by a test (a delay, a hang, a flood of
// output). Each script records its calls like the desktop stand-ins.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "common/standins.h"
#include "harness.h"

namespace zimbrel::e2e {

// An 8 x 8 white grey JPEG and PNG: images every reader decodes, for jobs
// whose page becomes a page of the searchable PDF.
inline const std::string kTinyJpeg = std::string(
    "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00\x43"
    "\x00\x10\x0b\x0c\x0e\x0c\x0a\x10\x0e\x0d\x0e\x12\x11\x10\x13\x18\x28\x1a\x18\x16\x16\x18\x31\x23"
    "\x25\x1d\x28\x3a\x33\x3d\x3c\x39\x33\x38\x37\x40\x48\x5c\x4e\x40\x44\x57\x45\x37\x38\x50\x6d\x51"
    "\x57\x5f\x62\x67\x68\x67\x3e\x4d\x71\x79\x70\x64\x78\x5c\x65\x67\x63\xff\xc0\x00\x0b\x08\x00\x08"
    "\x00\x08\x01\x01\x11\x00\xff\xc4\x00\x14\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x07\xff\xc4\x00\x14\x10\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\x40\x7f\xff\xd9",
    160);
inline const std::string kTinyPng = std::string(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08"
    "\x01\x00\x00\x00\x00\xec\x74\x83\x26\x00\x00\x00\x0c\x49\x44\x41\x54\x08\xd7\x63\xf8\xcf\x80\x02"
    "\x01\x3f\xd0\x07\xf9\x88\xf3\x85\x52\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

class FakeEngine {
 public:
  // `ocr` runs in the Tesseract script for a recognition call, with $1 the
  // image and $2 the work name; by default it writes the page's text.
  explicit FakeEngine(const std::string& ocr = writeOutputs()) {
    std::filesystem::create_directories(tessdata());
    writeBytes(s_.root() + "/page.jpg", kTinyJpeg);
    for (const char* l : {"fra", "ara", "eng", "osd"}) writeBytes(tessdata() + "/" + l + ".traineddata", "");
    setTesseract(ocr);
    addPoppler();
  }

  // What a recognition call does when all goes well.
  static std::string writeOutputs() { return "printf 'texte reconnu\\n' > \"$2.txt\" || exit 1\n"; }

  void setTesseract(const std::string& ocr) {
    s_.add("tesseract",
           "case \"$1\" in\n"
           "  --version) echo 'tesseract 5.3.0'; exit 0;;\n"
           "  --list-langs) echo 'List of available languages in \"" +
               tessdata() +
               "/\" (4):'; exit 0;;\n"
               "esac\n"
               "if [ \"$2\" = - ]; then echo 'Rotate: 0'; exit 0; fi\n" +
               ocr);
  }
  void addPoppler() {
    s_.add("pdfinfo", "echo 'Pages:          1'");
    s_.add("pdftotext", "exit 0");
    s_.add("pdftoppm", "cp '" + s_.root() + "/page.jpg' \"${12}.jpg\"");
  }
  void removeTool(const std::string& name) { std::filesystem::remove(s_.bin() + "/" + name); }

  std::string bin() const { return s_.bin(); }
  std::string tessdata() const { return s_.root() + "/tessdata"; }
  std::string root() const { return s_.root(); }
  testing::StandIns& standIns() { return s_; }

  // The environment of a program that uses this engine and nothing else of
  // the machine's; `home` keeps it away from the user's folders.
  std::map<std::string, std::string> env(const std::string& home) const {
    return {{"ZEROVO_TESSERACT", bin() + "/tesseract"},
            {"ZEROVO_POPPLER", bin()},
            {"ZEROVO_TESSDATA", tessdata()},
            {"PATH", bin() + ":/usr/bin:/bin"},
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"}};
  }

 private:
  testing::StandIns s_;
};

}  // namespace zimbrel::e2e
