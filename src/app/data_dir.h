// The data folder's layout: the one place where the names of what it holds
// are spelt. Every subsystem that reaches into the folder asks here.
#pragma once

#include <string>
#include <string_view>

#include "platform/paths.h"

namespace zimbrel {

class DataDir {
 public:
  // The folders and files under the data folder.
  static constexpr const char* kDocuments = "entrees";  // a folder per job, holding its stored upload
  static constexpr const char* kTexts = "textes";       // the kept text of each job, "<id>.txt"
  static constexpr const char* kWork = "travail";       // the runs' work, a folder per job
  // In a job's work folder: the page results a finished run keeps for the
  // review; a folder without it is a killed run's, emptied at each start.
  static constexpr const char* kReviewRecord = "revue.json";
  static constexpr const char* kTools = "outils";       // the tools a repair installs
  static constexpr const char* kWindow = "fenetre";     // the app window's browser profile
  static constexpr const char* kTessData = "tessdata";  // language data a repair installs
  static constexpr const char* kJobList = "liste.json";
  static constexpr const char* kSettings = "reglages.json";
  static constexpr const char* kJournal = "journal.txt";
  static constexpr const char* kInstance = "instance.txt";  // the address of the serving instance

  explicit DataDir(std::string root) : root_(std::move(root)) {}

  const std::string& root() const { return root_; }
  std::string documents() const { return in(kDocuments); }
  std::string documentFolder(std::string_view jobID) const { return platform::joinPath(documents(), jobID); }
  std::string texts() const { return in(kTexts); }
  std::string textFile(std::string_view jobID) const {
    return platform::joinPath(texts(), std::string(jobID) + ".txt");
  }
  std::string work() const { return in(kWork); }
  std::string tools() const { return in(kTools); }
  std::string window() const { return in(kWindow); }
  std::string tessData() const { return in(kTessData); }
  std::string jobList() const { return in(kJobList); }
  std::string settings() const { return in(kSettings); }
  std::string journal() const { return in(kJournal); }
  std::string instance() const { return in(kInstance); }

 private:
  std::string in(std::string_view name) const { return platform::joinPath(root_, name); }

  std::string root_;
};

}  // namespace zimbrel
