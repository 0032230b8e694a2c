// The page tasks' queue, and the page image the digit review may read.
#include "pipeline/page_queue.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "fake_tools.h"
#include "image/image.h"
#include "pipeline/review_input.h"
#include "pipeline/page.h"

namespace zimbrel::pipeline {
namespace {

using namespace std::chrono_literals;
using image::kMaxReviewImageBytes;
using image::kMaxReviewSide;
using testing::writeBytes;

TEST(PageQueue, SenderWaitsUntilATaskTakesTheIndex) {
  PageQueue q;
  std::atomic<bool> sent{false};
  std::jthread sender([&] {
    q.send(7);
    sent = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(sent) << "the queue kept the index without a taker";
  EXPECT_EQ(q.receive(), std::optional<std::size_t>(7));
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(PageQueue, EveryIndexGoesToExactlyOneTaskAndCloseEndsThemAll) {
  PageQueue q;
  std::mutex mu;
  std::multiset<std::size_t> got;
  std::vector<std::jthread> tasks;
  for (int t = 0; t < 4; ++t) {
    tasks.emplace_back([&] {
      while (auto i = q.receive()) {
        std::lock_guard<std::mutex> lock(mu);
        got.insert(*i);
      }
    });
  }
  for (std::size_t i = 0; i < 1000; ++i) q.send(i);
  q.close();
  tasks.clear();
  ASSERT_EQ(got.size(), 1000u);
  for (std::size_t i = 0; i < 1000; ++i) EXPECT_EQ(got.count(i), 1u) << i;
  EXPECT_EQ(q.receive(), std::nullopt);
}

// An image file of `w` x `h` grey pixels in Leptonica's `format`.
std::string imageFile(const std::string& dir, const std::string& name, int w, int h, l_int32 format) {
  PIX* pix = pixCreate(w, h, 8);
  pixSetAll(pix);
  std::string path = dir + "/" + name;
  pixWrite(path.c_str(), pix, format);
  pixDestroy(&pix);
  return path;
}

TEST(RenderLostText, FontErrorsCountWarningsAndOtherErrorsDoNot) {
  struct Case {
    const char* messages;
    bool lost;
  };
  const Case cases[] = {
      {"", false},
      {"Syntax Error: Couldn't find a font for 'Helvetica'\n", true},
      {"Syntax Error: Couldn't find a font for 'Arial,Bold'\r\n", true},
      {"Syntax Error (1234): Couldn't create a font for 'F1'", true},
      {"Error: Unknown font tag 'F2'\n", true},
      {"Syntax Warning: May not be a PDF file (continuing anyway)\n", false},
      {"Syntax Warning: Mismatch between font type and embedded font file\n", false},
      {"Syntax Error (10): Illegal character ')'\n", false},
      {"Syntax Warning: one\nSyntax Error: Couldn't find a font for 'Times-Roman'\n", true},
      {"Errors: font", false},
  };
  for (const auto& c : cases) EXPECT_EQ(renderLostText(c.messages), c.lost) << c.messages;
}

TEST(ReviewImage, DecodesOnlyJpegPngAndGifWithinTheirLimits) {
  testing::PipelineFixture f;
  const std::string d = f.root;
  struct Case {
    std::string path;
    bool decodes;
  } cases[] = {
      {imageFile(d, "a.png", 10, 12, IFF_PNG), true},
      {imageFile(d, "a.jpg", 10, 12, IFF_JFIF_JPEG), true},
      {imageFile(d, "a.gif", 10, 12, IFF_GIF), true},
      {imageFile(d, "a.tif", 10, 12, IFF_TIFF), false},
      {imageFile(d, "a.bmp", 10, 12, IFF_BMP), false},
      {imageFile(d, "wide.png", kMaxReviewSide, 1, IFF_PNG), true},
      {imageFile(d, "wider.png", kMaxReviewSide + 1, 1, IFF_PNG), false},
      {imageFile(d, "tall.gif", 1, kMaxReviewSide + 1, IFF_GIF), false},
      {imageFile(d, "area.png", 5000, 5000, IFF_PNG), true},
      {imageFile(d, "over.png", 5001, 5000, IFF_PNG), false},
  };
  for (const auto& c : cases) {
    auto grey = reviewImage(c.path);
    EXPECT_EQ(grey.has_value(), c.decodes) << c.path;
  }
  auto small = reviewImage(d + "/a.png");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 10);
  EXPECT_EQ(small->height, 12);
  EXPECT_EQ(small->at(3, 4), 255);

  // A file whose header is sound but whose data was cut short, an empty file
  // and a missing one.
  std::string png = testing::readBytes(d + "/area.png");
  writeBytes(d + "/cut.png", png.substr(0, png.size() / 2));
  writeBytes(d + "/empty.png", "");
  EXPECT_FALSE(reviewImage(d + "/cut.png"));
  EXPECT_FALSE(reviewImage(d + "/empty.png"));
  EXPECT_FALSE(reviewImage(d + "/missing.png"));
}

// Where the first frame of a GIF written by Leptonica begins: after the
// header, the screen descriptor, its colour table and any extensions.
std::size_t firstFrameAt(const std::string& gif) {
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(gif[i]); };
  std::size_t at = 13 + ((u(10) & 0x80) ? 3u << ((u(10) & 7) + 1) : 0);
  while (u(at) == 0x21) {
    at += 2;
    while (u(at) != 0) at += 1 + u(at);
    ++at;
  }
  return at;
}

TEST(ReviewImage, OfAGifOnlyTheFirstFrameCountsWithItsOwnSize) {
  testing::PipelineFixture f;
  const std::string d = f.root;
  // Two frames: the first one is decoded, of its own size.
  std::string one = testing::readBytes(imageFile(d, "one.gif", 10, 12, IFF_GIF));
  std::size_t at = firstFrameAt(one);
  ASSERT_EQ(static_cast<unsigned char>(one[at]), 0x2C);
  std::string frame = one.substr(at, one.size() - 1 - at);
  writeBytes(d + "/two.gif", one.substr(0, one.size() - 1) + frame + frame + "\x3B");
  auto two = reviewImage(d + "/two.gif");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->width, 10);
  EXPECT_EQ(two->height, 12);

  // A logical screen patched down to 100 x 100 over a frame wider than the
  // review allows: the frame's own size counts.
  std::string wide = testing::readBytes(imageFile(d, "wide.gif", kMaxReviewSide + 1, 10, IFF_GIF));
  wide[6] = 100;
  wide[7] = 0;
  wide[8] = 100;
  wide[9] = 0;
  writeBytes(d + "/patched.gif", wide);
  EXPECT_FALSE(reviewImage(d + "/patched.gif"));
  writeBytes(d + "/garbled.gif", one.substr(0, at) + "\x01\x02\x03");
  EXPECT_FALSE(reviewImage(d + "/garbled.gif"));
}

TEST(ReviewImage, RefusesFilesOverFortyEightMebibytes) {
  testing::PipelineFixture f;
  std::string path = imageFile(f.root, "big.png", 10, 10, IFF_PNG);
  ASSERT_TRUE(reviewImage(path));
  // Trailing bytes after the image end leave it decodable but too large.
  std::filesystem::resize_file(path, kMaxReviewImageBytes + 1);
  EXPECT_FALSE(reviewImage(path));
}

}  // namespace
}  // namespace zimbrel::pipeline
