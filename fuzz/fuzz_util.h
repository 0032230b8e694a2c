// Helpers shared by the fuzz targets: reading structured values off the
// input, small images, scratch folders and the property checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace zimbrel::fuzz {

// A property that must hold for every input; a failure aborts, which the
// fuzzer reports as a crash with the input that caused it.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

// Takes bytes off the front of the input; past the end it gives zeros.
class Bytes {
 public:
  Bytes(const uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  uint8_t u8() {
    if (rest_.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  int16_t i16() { return static_cast<int16_t>(u8() | (u8() << 8)); }
  std::string_view take(std::size_t n) {
    std::string_view out = rest_.substr(0, n);
    rest_.remove_prefix(out.size());
    return out;
  }
  // Up to the next NUL byte (which is dropped), or everything left.
  std::string_view field() {
    std::size_t nul = rest_.find('\0');
    std::string_view out = rest_.substr(0, nul);
    rest_.remove_prefix(nul == std::string_view::npos ? rest_.size() : nul + 1);
    return out;
  }
  std::string_view rest() const { return rest_; }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// A folder of this process's own under the system's temporary folder, made
// on first use and emptied at exit.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view name) {
    std::error_code ec;
    path_ = (std::filesystem::temp_directory_path(ec) /
             ("zimbrel-fuzz-" + std::string(name) + "-" + std::to_string(std::random_device{}())))
                .string();
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_, ec);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zimbrel::fuzz
