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
      std::ofstream(path) << "#!/bin/sh\nexec /usr/bin/time -a -o '" << log_ << "' -f '" << t << " %M' /usr/bin/" << t
                          << " \"$@\"\n";
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
  }

  // The environment entries that make the program use the wrappers.
  std::map<std::string, std::string> env() const {
    return {{"ZEROVO_TESSERACT", bin_ + "/tesseract"},
            {"ZEROVO_POPPLER", bin_},
            {"ZEROVO_TESSDATA", "/usr/share/tesseract-ocr/5/tessdata"}};
  }

  // The largest peak of each tool so far, in KiB, and forgets them.
  std::map<std::string, long> take() {
    std::map<std::string, long> peaks;
    std::ifstream in(log_);
    std::string tool;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      long kib = 0;
      // Lines such as "Command exited with non-zero status 1" carry no figure.
      if (words >> tool >> kib && words.eof()) peaks[tool] = std::max(peaks[tool], kib);
    }
    std::filesystem::remove(log_);
    return peaks;
  }

 private:
  std::string bin_;
  std::string log_;
};

}  // namespace zimbrel::e2e
