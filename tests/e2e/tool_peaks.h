// The real Tesseract and Poppler behind wrappers that record each run's peak
// memory (GNU time's maximum resident size), so that a test or a benchmark
// sees what the tools of a job took. The wrappers pass the arguments, the
// exit status and the streams through unchanged.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common/scratch.h"

namespace zimbrel::e2e {

class ToolPeaks {
 public:
  // Wrappers in `dir`/bin, the log in `dir`/peaks.log.
  explicit ToolPeaks(const std::string& dir) : bin_(dir + "/bin"), log_(dir + "/peaks.log") {
    std::filesystem::create_directories(bin_);
    for (const char* t : {"tesseract", "pdfinfo", "pdftotext", "pdftoppm", "pdfseparate", "pdfunite"}) {
      const std::string path = bin_ + "/" + t;
      std::ofstream(path) << "#!/bin/sh\nexec /usr/bin/time -a -o '" << log_ << "' -f '" << t << " %M %e' /usr/bin/"
                          << t << " \"$@\"\n";
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
  }

  // The environment entries that make the program use the wrappers.
  std::map<std::string, std::string> env() const {
    return {{"ZEROVO_TESSERACT", bin_ + "/tesseract"},
            {"ZEROVO_POPPLER", bin_},
            {"ZEROVO_TESSDATA", "/usr/share/tesseract-ocr/5/tessdata"}};
  }

  struct Use {
    long peakKiB = 0;    // the largest of its runs
    double seconds = 0;  // all its runs together
  };

  // What each tool took so far, and forgets it.
  std::map<std::string, Use> take() {
    std::map<std::string, Use> uses;
    std::ifstream in(log_);
    std::string tool;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      long kib = 0;
      double secs = 0;
      // Lines such as "Command exited with non-zero status 1" carry no figure.
      if (words >> tool >> kib >> secs && words.eof()) {
        Use& u = uses[tool];
        u.peakKiB = std::max(u.peakKiB, kib);
        u.seconds += secs;
      }
    }
    std::filesystem::remove(log_);
    return uses;
  }

 private:
  std::string bin_;
  std::string log_;
};

}  // namespace zimbrel::e2e
