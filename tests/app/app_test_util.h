// A data folder of its own for each test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zimbrel::testing {

class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp overwrites the six X's in place with a unique suffix, so it needs a writable buffer,
    // not a literal.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zimbrel-app-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    // With an error_code, a failed removal is ignored instead of being thrown out of the
    // destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream dies with this statement, so the bytes are flushed before a test reads
  // them.
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace zimbrel::testing
