// The directory chain of a TIFF checked before anything reads the file: a
// chain that comes back on itself is refused, a sound one passes.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstdint>
#include <string>

#include "common/scratch.h"
#include "frame_images.h"
#include "image/image.h"

namespace zimbrel::image {
namespace {

using testing::halves;
using testing::PixPtr;
using zimbrel::testing::readBytes;
using zimbrel::testing::writeBytes;

uint32_t at32(const std::string& b, std::size_t i) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[i])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[i + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[i + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[i + 3])) << 24;
}

void put32(std::string& b, std::size_t i, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[i + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// The offsets of the directories of a little-endian classic TIFF, in chain
// order, and where each one's "next" offset is written.
struct Directory {
  uint32_t offset;
  std::size_t nextAt;
};

std::vector<Directory> chainOf(const std::string& b) {
  std::vector<Directory> dirs;
  for (uint32_t at = at32(b, 4); at != 0 && dirs.size() < 16;) {
    const std::size_t count = static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
    const std::size_t nextAt = at + 2 + count * 12;
    dirs.push_back({at, nextAt});
    at = at32(b, nextAt);
  }
  return dirs;
}

TEST(TiffChain, AChainThatComesBackIsRefusedBeforeAnyFrameIsRead) {
  zimbrel::testing::ScratchDir f;
  PixPtr page = halves(120, 80, 0, 255);
  const std::string sound = f.path() + "/pages.tif";
  ASSERT_EQ(pixWriteTiff(sound.c_str(), page.get(), IFF_TIFF_ZIP, "w"), 0);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(pixWriteTiff(sound.c_str(), page.get(), IFF_TIFF_ZIP, "a"), 0);
  const std::string bytes = readBytes(sound);
  const std::vector<Directory> dirs = chainOf(bytes);
  ASSERT_EQ(dirs.size(), 3u);
  EXPECT_TRUE(checkTiffChain(sound).ok());

  std::string toFirst = bytes;  // the last directory leads back to the first
  put32(toFirst, dirs[2].nextAt, dirs[0].offset);
  std::string toItself = bytes;  // the first leads to itself
  put32(toItself, dirs[0].nextAt, dirs[0].offset);
  // Hand-made: big-endian, one empty directory at 8 pointing to itself; and
  // the same as a BigTIFF, its offsets eight bytes wide.
  const std::string bigEndian("MM\0\x2A\0\0\0\x08\0\0\0\0\0\x08", 14);
  const std::string bigTiff("II\x2B\0\x08\0\0\0\x10\0\0\0\0\0\0\0" "\0\0\0\0\0\0\0\0\x10\0\0\0\0\0\0\0", 32);
  for (const auto& [name, looped] : {std::pair{"tofirst.tif", toFirst}, std::pair{"toitself.tif", toItself},
                                     std::pair{"mm.tif", bigEndian}, std::pair{"big.tif", bigTiff}}) {
    SCOPED_TRACE(name);
    const std::string path = f.path() + "/" + name;
    writeBytes(path, looped);
    Error e = checkTiffChain(path);
    EXPECT_EQ(e.code(), ErrorCode::kImage);
    EXPECT_NE(e.detail().find("point back"), std::string::npos) << e.detail();
  }
  // The page input of an image job refuses it the same way, with no frame written.
  auto frame = imageFrame(f.path() + "/tofirst.tif", f.path() + "/p00001", 300, 1e6);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error().code(), ErrorCode::kImage);
}

TEST(TiffChain, WhatIsNoTiffOrBreaksOffIsLeftToTheDecoders) {
  zimbrel::testing::ScratchDir f;
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"png", "\x89PNG\r\n\x1a\n"},
      {"cut", std::string("II\x2A\0\x08\0\0\0\x05", 9)},          // a count, then nothing
      {"outside", std::string("II\x2A\0\xFF\xFF\0\0", 8)},        // a first offset past the end
      {"none", std::string("II\x2A\0\0\0\0\0", 8)},               // no directory at all
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string path = f.path() + "/" + name;
    writeBytes(path, bytes);
    EXPECT_TRUE(checkTiffChain(path).ok());
  }
  EXPECT_EQ(checkTiffChain(f.path() + "/missing").code(), ErrorCode::kImage);
}

}  // namespace
}  // namespace zimbrel::image
