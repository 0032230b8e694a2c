// The directory chain of a TIFF walked without decoding anything: each
// directory ends with the offset of the next, and a file whose chain comes
// back to a directory already seen makes every reader that follows it (the
// recognition's page loop among them) go round for ever.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <set>

#include "image/image.h"
#include "image/row_shrink.h"

namespace zimbrel::image {
namespace {

// Far more pages than any scan has; walking on costs time for nothing.
constexpr int kMaxDirectories = 100'000;

// Reads `n` bytes at `offset` as an unsigned number in the file's byte order.
bool readNumber(std::FILE* f, uint64_t offset, int n, bool little, uint64_t& out) {
  unsigned char b[8];
  if (offset > static_cast<uint64_t>(LONG_MAX) || std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fread(b, 1, static_cast<std::size_t>(n), f) != static_cast<std::size_t>(n)) {
    return false;
  }
  out = 0;
  for (int i = 0; i < n; ++i) out |= static_cast<uint64_t>(b[little ? i : n - 1 - i]) << (8 * i);
  return true;
}

}  // namespace

Error checkTiffChain(const std::string& path) {
  FilePtr file = openFile(path, "rb");
  if (!file) return Error::fail(ErrorCode::kImage, path + ": the image does not open");
  std::FILE* f = file.get();
  unsigned char head[4];
  if (std::fread(head, 1, 4, f) != 4) return Error();
  const bool little = head[0] == 'I' && head[1] == 'I';
  if (!little && !(head[0] == 'M' && head[1] == 'M')) return Error();  // not a TIFF: not ours to judge
  uint64_t version = 0;
  if (!readNumber(f, 2, 2, little, version) || (version != 42 && version != 43)) return Error();
  const bool big = version == 43;
  const int offsetSize = big ? 8 : 4;
  const int countSize = big ? 8 : 2;
  const uint64_t entrySize = big ? 20 : 12;
  uint64_t next = 0;
  if (!readNumber(f, big ? 8 : 4, offsetSize, little, next)) return Error();
  std::set<uint64_t> seen;
  while (next != 0) {
    if (!seen.insert(next).second) {
      return Error::fail(ErrorCode::kImage, path + ": its directories point back to one another");
    }
    if (seen.size() > kMaxDirectories) {
      return Error::fail(ErrorCode::kImage, path + ": more than " + std::to_string(kMaxDirectories) + " directories");
    }
    uint64_t entries = 0;
    // A chain that breaks off is the readers' to report, as for any damage.
    if (!readNumber(f, next, countSize, little, entries) || entries > (uint64_t{1} << 32)) return Error();
    if (!readNumber(f, next + static_cast<uint64_t>(countSize) + entries * entrySize, offsetSize, little, next)) {
      return Error();
    }
  }
  return Error();
}

}  // namespace zimbrel::image
