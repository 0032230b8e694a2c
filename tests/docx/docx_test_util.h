// Helpers for the DOCX tests: the package written and read back, and
// commands run for their output.
#pragma once

#include <minizip/unzip.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/scratch.h"
#include "docx/docx.h"
#include "platform/platform.h"

namespace zimbrel::testing {

// The package for `pages` written to `path` as the program writes it.
inline Error writeDocx(const std::string& path, const std::vector<std::string>& pages) {
  Result<std::string> package = docxPackage(pages);
  if (!package.ok()) return package.error();
  return platform::writeFileAtomic(path, package.value(), 0666);
}

// The named entry of a ZIP archive, inflated; throws when it is missing.
inline std::string zipEntry(const std::string& archive, const std::string& name) {
  unzFile z = unzOpen64(archive.c_str());
  if (!z) throw std::runtime_error("cannot open " + archive);
  std::string out;
  bool found = unzLocateFile(z, name.c_str(), 1) == UNZ_OK && unzOpenCurrentFile(z) == UNZ_OK;
  if (found) {
    char buf[8192];
    int n;
    while ((n = unzReadCurrentFile(z, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    found = n == 0 && unzCloseCurrentFile(z) == UNZ_OK;  // UNZ_CRCERROR shows here
  }
  unzClose(z);
  if (!found) throw std::runtime_error("no good entry " + name + " in " + archive);
  return out;
}

// The fields of one entry as its header in the archive gives them.
struct RawEntry {
  std::string name;
  uint16_t method = 0;
  uint16_t time = 0;
  uint16_t date = 0;
};

inline uint32_t le(const std::string& b, std::size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + static_cast<std::size_t>(i)));
  return v;
}

// Local headers in file order, read straight from the bytes.
inline std::vector<RawEntry> localHeaders(const std::string& b) {
  std::vector<RawEntry> out;
  std::size_t at = 0;
  while (le(b, at, 4) == 0x04034b50) {
    RawEntry e;
    e.method = static_cast<uint16_t>(le(b, at + 8, 2));
    e.time = static_cast<uint16_t>(le(b, at + 10, 2));
    e.date = static_cast<uint16_t>(le(b, at + 12, 2));
    uint32_t packed = le(b, at + 18, 4);
    uint32_t nameLen = le(b, at + 26, 2);
    uint32_t extraLen = le(b, at + 28, 2);
    e.name = b.substr(at + 30, nameLen);
    out.push_back(e);
    at += 30 + nameLen + extraLen + packed;
  }
  return out;
}

// Central directory entries in their order, found from the end record.
inline std::vector<RawEntry> centralDirectory(const std::string& b) {
  std::size_t end = b.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) throw std::runtime_error("no end of central directory");
  uint32_t count = le(b, end + 10, 2);
  std::size_t at = le(b, end + 16, 4);
  std::vector<RawEntry> out;
  for (uint32_t i = 0; i < count; ++i) {
    if (le(b, at, 4) != 0x02014b50) throw std::runtime_error("bad central directory");
    RawEntry e;
    e.method = static_cast<uint16_t>(le(b, at + 10, 2));
    e.time = static_cast<uint16_t>(le(b, at + 12, 2));
    e.date = static_cast<uint16_t>(le(b, at + 14, 2));
    uint32_t nameLen = le(b, at + 28, 2);
    uint32_t extraLen = le(b, at + 30, 2);
    uint32_t commentLen = le(b, at + 32, 2);
    e.name = b.substr(at + 46, nameLen);
    out.push_back(e);
    at += 46 + nameLen + extraLen + commentLen;
  }
  return out;
}

// Runs a shell command (tests only) and gives its standard output; `status`
// receives the exit status.
inline std::string runCapture(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int raw = pclose(p);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

}  // namespace zimbrel::testing
