// A folder made with its missing parents, for a test of whether it can be
// used: a folder found unusable is taken away again, with the parents made
// for it, so that a refused choice leaves no trace. Only folders this object
// created are removed, and only while empty. Used by both systems' halves.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace zimbrel::platform {

class NewFolders {
 public:
  explicit NewFolders(const std::filesystem::path& dir) {
    std::error_code ec;
    std::vector<std::filesystem::path> missing;
    for (auto p = dir; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    // Outermost first, each made by us or not at all: one that appears
    // meanwhile is someone else's and stays.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!std::filesystem::create_directory(*it, ec)) break;
      made_.push_back(*it);
    }
    ok_ = std::filesystem::is_directory(dir, ec);
  }
  ~NewFolders() {
    if (kept_) return;
    std::error_code ec;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) std::filesystem::remove(*it, ec);
  }
  NewFolders(const NewFolders&) = delete;
  NewFolders& operator=(const NewFolders&) = delete;

  // The folder exists now.
  bool ok() const { return ok_; }
  // The folder is used: what was made stays.
  void keep() { kept_ = true; }

 private:
  std::vector<std::filesystem::path> made_;
  bool ok_ = false;
  bool kept_ = false;
};

}  // namespace zimbrel::platform
