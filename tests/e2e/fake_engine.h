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

class FakeEngine {
 public:
  // `ocr` runs in the Tesseract script for a recognition call, with $1 the
  // image and $2 the work name; by default it writes the page PDF and text.
  explicit FakeEngine(const std::string& ocr = writeOutputs()) {
    std::filesystem::create_directories(tessdata());
    for (const char* l : {"fra", "ara", "eng", "osd"}) writeBytes(tessdata() + "/" + l + ".traineddata", "");
    setTesseract(ocr);
    addPoppler();
  }

  // What a recognition call does when all goes well.
  static std::string writeOutputs() {
    return "printf '%%PDF-1.4 page\\n' > \"$2.pdf\" || exit 1\n"
           "printf 'texte reconnu\\n' > \"$2.txt\" || exit 1\n";
  }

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
    s_.add("pdfseparate", "exit 1");
    s_.add("pdftoppm", "printf 'jpeg' > \"${12}.jpg\"");
    s_.add("pdfunite", "exit 1");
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
