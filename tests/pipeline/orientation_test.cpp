// Page orientation: reading Tesseract's orientation output, and turning JPEG
// page images (checked by decoding the result, and by Tesseract itself).
#include "pipeline/orientation.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/scratch.h"

namespace zimbrel::pipeline {
namespace {

// ---- parseRotate ------------------------------------------------------------

struct OsdCase {
  const char* name;
  std::string output;
  // The expected result. 0 serves both for an upright page and for output that holds no usable
  // turn, so a 0 alone does not show that detection worked.
  int angle;
};

// The two angle lines differ on purpose: a parser that took the orientation line for the rotation
// would give 270 here, not 90.
const std::string kOsd90 =
    "Page number: 0\nOrientation in degrees: 270\nRotate: 90\nOrientation confidence: 27.79\n"
    "Script: Latin\nScript confidence: 3.14\n";

TEST(ParseRotate, ReadsTheFirstRotateLine) {
  // The key must open a line in exactly this case, and the first such line decides even when its
  // value is unreadable. The no-break space case splits its literal because a hex escape takes in
  // every hex digit after it, so the 90 would otherwise join the escape.
  const std::vector<OsdCase> cases = {
      {"Tesseract output", kOsd90, 90},
      {"with CRLF line ends",
       "Page number: 0\r\nOrientation in degrees: 180\r\nRotate: 180\r\nOrientation confidence: 9.1\r\n", 180},
      {"after resolution warnings",
       "Warning: Invalid resolution 0 dpi. Using 70 instead.\nEstimating resolution as 301\n"
       "Page number: 0\nOrientation in degrees: 90\nRotate: 270\nOrientation confidence: 4.2\n",
       270},
      {"upright page", "Page number: 0\nOrientation in degrees: 0\nRotate: 0\n", 0},
      {"last line without line feed", "Orientation in degrees: 90\nRotate: 270", 270},
      {"failed detection", "Too few characters. Skipping this page\nError during processing.\n", 0},
      {"empty output", "", 0},
      {"blanks before the key", "  Rotate: 90\n", 0},
      {"tab before the key", "\tRotate: 90\n", 0},
      {"carriage return before the key", "\rRotate: 90\n", 0},
      {"other letter case", "rotate: 90\nROTATE: 90\n", 0},
      {"no blank after the colon", "Rotate:90\n", 90},
      {"blanks and tabs around", "Rotate: \t 180 \t\r\n", 180},
      {"Unicode no-break space",
       "Rotate:\xC2\xA0"
       "90\n",
       90},
      {"a word", "Rotate: ninety\n", 0},
      {"a number and a word", "Rotate: 90 degrees\n", 0},
      {"two numbers", "Rotate: 9 0\n", 0},
      {"nothing after the key", "Rotate:\n", 0},
      {"hexadecimal", "Rotate: 0x5A\n", 0},
      {"exponent", "Rotate: 1e2\n", 0},
      {"fraction", "Rotate: 90.0\n", 0},
      {"plus sign", "Rotate: +270\n", 270},
      {"minus sign", "Rotate: -90\n", -90},
      {"two signs", "Rotate: +-90\n", 0},
      {"too large for an int", "Rotate: 99999999999\n", 0},
      {"first of two lines counts", "Rotate: 180\nRotate: 90\n", 180},
      {"first counts even when it is not a number", "Rotate: x\nRotate: 90\n", 0},
      {"key inside a longer line", "Orientation Rotate: 90\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRotate(c.output), c.angle) << c.name;
}

// ---- test images --------------------------------------------------------------

using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

struct Rgb {
  int r, g, b;
};

// Every channel is either 0 or 255, so any two of these colours differ by 255 in at least one
// channel, far beyond the tolerance of near().
const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0};

// Leptonica allocates the buffer, so the bytes are copied out and the buffer goes back through
// lept_free. The last argument 0 asks for a baseline rather than a progressive JPEG;
// withClaimedSize relies on that when it searches for the baseline frame marker.
std::string encode(PIX* pix, int quality) {
  l_uint8* data = nullptr;
  size_t size = 0;
  pixWriteMemJpeg(&data, &size, pix, quality, 0);
  std::string bytes(reinterpret_cast<char*>(data), size);
  lept_free(data);
  return bytes;
}

// Expects a 32-bit image, since composeRGBPixel packs the three channels into one 32-bit word that
// is then written as it is.
void fill(PIX* pix, int x, int y, int w, int h, Rgb c) {
  BOX* box = boxCreate(x, y, w, h);
  l_uint32 px = 0;
  composeRGBPixel(c.r, c.g, c.b, &px);
  pixSetInRectArbitrary(pix, box, px);
  boxDestroy(&box);
}

// 64 x 32, grey, with a 16 x 16 block of its own colour in each corner: red
// top-left, green top-right, blue bottom-right, yellow bottom-left. Blocks on
// the 16-pixel grid keep JPEG from bleeding one colour into another.
std::string cornerImage() {
  PIX* pix = pixCreate(64, 32, 32);
  // The grey covers the whole image, so it has to come first; the blocks are then painted over it.
  // The right-hand blocks start at 64 - 16 = 48 and the lower ones at 32 - 16 = 16.
  fill(pix, 0, 0, 64, 32, {128, 128, 128});
  fill(pix, 0, 0, 16, 16, kRed);
  fill(pix, 48, 0, 16, 16, kGreen);
  fill(pix, 48, 16, 16, 16, kBlue);
  fill(pix, 0, 16, 16, 16, kYellow);
  std::string bytes = encode(pix, 95);
  pixDestroy(&pix);
  return bytes;
}

// Owns its image and frees it on destruction, so it is handed to decode() by reference; a copy
// would release the same image twice.
struct Decoded {
  int w = 0, h = 0, depth = 0;
  PIX* pix = nullptr;
  ~Decoded() { pixDestroy(&pix); }
  // Meaningful only for 32-bit images. The channels sit in the upper three bytes of the pixel
  // word, so an 8-bit grey value would come out as black.
  Rgb at(int x, int y) const {
    l_int32 r = 0, g = 0, b = 0;
    l_uint32 px = 0;
    pixGetPixel(pix, x, y, &px);
    extractRGBValues(px, &r, &g, &b);
    return {r, g, b};
  }
};

// Fills a parameter instead of returning a value because ASSERT macros need a void function. A
// failed assertion leaves only this helper, not the calling test; width, height and depth then
// stay 0, which the size checks in the turning tests catch.
void decode(const std::string& path, Decoded& out) {
  std::string bytes = readBytes(path);
  out.pix = pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size());
  ASSERT_NE(out.pix, nullptr) << path;
  out.w = pixGetWidth(out.pix);
  out.h = pixGetHeight(out.pix);
  out.depth = pixGetDepth(out.pix);
}

// Leaves room for JPEG loss, under 40 per channel. The grey background at 128 is at least 127 away
// from each channel of the corner colours, so it cannot pass for one of them.
bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40; }

std::string show(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// ---- rotateJPEG -------------------------------------------------------------------

struct TurnCase {
  // The clockwise turn, then the size and the corner colours expected after it.
  int angle;
  int w, h;
  Rgb topLeft, topRight, bottomRight, bottomLeft;
};

TEST(RotateJPEG, PutsTheCornersWhereTheTurnTakesThem) {
  // A clockwise quarter turn brings the bottom-left corner to the top left, so yellow leads at 90
  // and red moves to the top right, while 64 x 32 becomes 32 x 64. A half turn keeps the size and
  // swaps opposite corners.
  const std::vector<TurnCase> cases = {
      {90, 32, 64, kYellow, kRed, kGreen, kBlue},  // the top edge becomes the right edge
      {180, 64, 32, kBlue, kYellow, kRed, kGreen},
      {270, 32, 64, kGreen, kBlue, kYellow, kRed},  // the top edge becomes the left edge
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    std::string path = dir.file("corners.jpg");
    // Written afresh for each angle because rotateJPEG replaces the file in place; otherwise the
    // turns would add up.
    writeBytes(path, cornerImage());
    Error err = rotateJPEG(path, c.angle);
    ASSERT_TRUE(err.ok()) << c.angle << ": " << err.describe();
    Decoded out;
    decode(path, out);
    ASSERT_EQ(out.w, c.w) << c.angle;
    ASSERT_EQ(out.h, c.h) << c.angle;
    // The outermost pixels are read, so a blank row or column left along an edge would fail here
    // even if the blocks were otherwise in place.
    EXPECT_TRUE(near(out.at(0, 0), c.topLeft)) << c.angle << " top-left " << show(out.at(0, 0));
    EXPECT_TRUE(near(out.at(c.w - 1, 0), c.topRight)) << c.angle << " top-right " << show(out.at(c.w - 1, 0));
    EXPECT_TRUE(near(out.at(c.w - 1, c.h - 1), c.bottomRight))
        << c.angle << " bottom-right " << show(out.at(c.w - 1, c.h - 1));
    EXPECT_TRUE(near(out.at(0, c.h - 1), c.bottomLeft)) << c.angle << " bottom-left " << show(out.at(0, c.h - 1));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary left behind";
  }
}

TEST(RotateJPEG, TurnsTheSmallestImages) {
  // 2 wide, 3 high, black top-left pixel on white: where does the dark go.
  PIX* pix = pixCreate(2, 3, 32);
  fill(pix, 0, 0, 2, 3, {255, 255, 255});
  fill(pix, 0, 0, 1, 1, {0, 0, 0});
  const std::string image = encode(pix, 95);
  pixDestroy(&pix);
  struct Case {
    int angle, w, h, darkX, darkY;
  };
  ScratchDir dir;
  // With the dark pixel at (0,0) of a 2 x 3 image, a turn by 90 takes (x,y) to (2-y, x), giving
  // (2,0); 180 takes it to (1-x, 2-y), giving (1,2); 270 takes it to (y, 1-x), giving (0,1). A
  // shift by one pixel shows at this size, where the 16-pixel blocks could hide it.
  for (const Case& c : {Case{90, 3, 2, 2, 0}, Case{180, 2, 3, 1, 2}, Case{270, 3, 2, 0, 1}}) {
    std::string path = dir.file("tiny.jpg");
    writeBytes(path, image);
    ASSERT_TRUE(rotateJPEG(path, c.angle).ok()) << c.angle;
    Decoded out;
    decode(path, out);
    ASSERT_EQ(out.w, c.w) << c.angle;
    ASSERT_EQ(out.h, c.h) << c.angle;
    // JPEG smears such a small image, so the test looks for the darkest pixel rather than for pure
    // black. The start value 768 is above the largest possible sum, 765, so the first pixel always
    // replaces it.
    int darkest = 256 * 3, dx = -1, dy = -1;
    for (int y = 0; y < out.h; ++y) {
      for (int x = 0; x < out.w; ++x) {
        Rgb p = out.at(x, y);
        if (p.r + p.g + p.b < darkest) darkest = p.r + p.g + p.b, dx = x, dy = y;
      }
    }
    EXPECT_EQ(dx, c.darkX) << c.angle;
    EXPECT_EQ(dy, c.darkY) << c.angle;
  }
}

// The first quantisation table of a JPEG, in the order stored.
std::vector<int> lumaTable(const std::string& jpeg) {
  // The marker takes 2 bytes, the segment length 2, and precision with table number 1, so the 64
  // one-byte entries start at offset 5 and end at 69. They are stored in zigzag order.
  std::size_t at = jpeg.find("\xFF\xDB");
  if (at == std::string::npos || at + 69 > jpeg.size()) return {};
  std::vector<int> table;
  // The cast through unsigned char keeps entries above 127 from turning negative where char is
  // signed.
  for (std::size_t i = 0; i < 64; ++i) table.push_back(static_cast<unsigned char>(jpeg[at + 5 + i]));
  return table;
}

TEST(RotateJPEG, WritesBaselineQuality85InColour) {
  // A grey page comes back as colour, three equal channels.
  PIX* grey = pixCreate(48, 32, 8);
  pixSetAllArbitrary(grey, 90);
  ScratchDir dir;
  std::string path = dir.file("grey.jpg");
  // The source is saved at quality 60, whose first table entry would be 13, so a table merely
  // carried over from the source could not pass for quality 85.
  writeBytes(path, encode(grey, 60));
  pixDestroy(&grey);
  ASSERT_TRUE(rotateJPEG(path, 90).ok());
  std::string jpeg = readBytes(path);
  // Inside compressed image data an FF byte is followed by 00 or a restart marker, so the image
  // data itself cannot produce either of these pairs.
  EXPECT_NE(jpeg.find("\xFF\xC0"), std::string::npos) << "baseline frame";
  EXPECT_EQ(jpeg.find("\xFF\xC2"), std::string::npos) << "progressive frame";
  // The standard luminance table scaled for quality 85 (Annex K, libjpeg's
  // scaling): entries 16, 11, 12 and 99 become 5, 3, 4 and 30.
  std::vector<int> table = lumaTable(jpeg);
  ASSERT_EQ(table.size(), 64u);
  // At quality 85 the scale is 200 - 2 * 85 = 30 percent, and each entry becomes (value * 30 + 50)
  // / 100 in whole numbers: 16 gives 530 / 100 = 5, 11 gives 3, 12 gives 4 and 99 gives 30.
  EXPECT_EQ(table[0], 5);
  EXPECT_EQ(table[1], 3);
  EXPECT_EQ(table[2], 4);
  EXPECT_EQ(table[63], 30);
  Decoded out;
  decode(path, out);
  // Must hold before at() is used, which reads colour channels from 32-bit pixels.
  ASSERT_EQ(out.depth, 32);
  Rgb p = out.at(10, 10);
  EXPECT_EQ(p.r, p.g);
  EXPECT_EQ(p.g, p.b);
  EXPECT_NEAR(p.r, 90, 3);
}

TEST(RotateJPEG, KeepsTheResolutionOfTheTurnedPage) {
  PIX* pix = pixCreate(32, 16, 32);
  pixSetResolution(pix, 300, 150);
  ScratchDir dir;
  std::string path = dir.file("dpi.jpg");
  writeBytes(path, encode(pix, 85));
  pixDestroy(&pix);
  // The file is not rewritten between the rounds, so the order counts: 90 swaps 300 x 150 into 150
  // x 300, and 180 then turns that result and must keep it. Both rounds therefore expect the same
  // values.
  for (int angle : {90, 180}) {
    ASSERT_TRUE(rotateJPEG(path, angle).ok());
    Decoded out;
    decode(path, out);
    EXPECT_EQ(pixGetXRes(out.pix), 150) << angle;
    EXPECT_EQ(pixGetYRes(out.pix), 300) << angle;
  }
}

TEST(RotateJPEG, OtherAnglesLeaveTheFileAlone) {
  ScratchDir dir;
  std::string path = dir.file("same.jpg");
  const std::string image = cornerImage();
  // Only 90, 180 and 270 themselves cause a turn. 450 and -270 equal 90 modulo 360 but are not
  // reduced to it, and -90, which parseRotate can return, is ignored too. The byte comparison
  // would also reveal a mere re-encoding.
  for (int angle : {0, 45, -90, 91, 360, 450, -270}) {
    writeBytes(path, image);
    EXPECT_TRUE(rotateJPEG(path, angle).ok()) << angle;
    EXPECT_EQ(readBytes(path), image) << angle;
  }
  // Without even looking at it: not a JPEG, yet no error.
  writeBytes(path, "plain text");
  EXPECT_TRUE(rotateJPEG(path, 45).ok());
}

std::string pngImage() {
  PIX* pix = pixCreate(16, 16, 32);
  l_uint8* data = nullptr;
  size_t size = 0;
  pixWriteMemPng(&data, &size, pix, 0);
  std::string bytes(reinterpret_cast<char*>(data), size);
  lept_free(data);
  pixDestroy(&pix);
  return bytes;
}

// A JPEG whose frame header claims `w` x `h` pixels.
std::string withClaimedSize(std::string jpeg, int w, int h) {
  // After the marker come 2 bytes of length and 1 of precision, then height and width as 16-bit
  // numbers, high byte first. A height of 5001 is 0x1389 and is stored as 13 89. The image data
  // stays that of the small picture.
  std::size_t sof = jpeg.find("\xFF\xC0");
  if (sof == std::string::npos) return "";
  jpeg[sof + 5] = static_cast<char>(h >> 8);
  jpeg[sof + 6] = static_cast<char>(h & 0xFF);
  jpeg[sof + 7] = static_cast<char>(w >> 8);
  jpeg[sof + 8] = static_cast<char>(w & 0xFF);
  return jpeg;
}

TEST(RotateJPEG, RefusesWhatItCannotTurnAndChangesNothing) {
  const std::string jpeg = cornerImage();
  struct Case {
    const char* name;
    std::string bytes;
    const char* mention;
  };
  // 8000 x 5001 makes 40,008,000 pixels. 65000 x 65000 makes 4,225,000,000, more than a signed
  // 32-bit int can hold, so a size check done in int would overflow on it. Both must be refused as
  // too large, not as undecodable.
  const std::vector<Case> cases = {
      {"PNG image", pngImage(), "not a JPEG"},
      {"text", "Rotate: 90\n", "not a JPEG"},
      {"empty file", "", "not a JPEG"},
      {"JPEG cut in its header", jpeg.substr(0, 100), "cannot be decoded"},
      {"JPEG cut in its image data", jpeg.substr(0, jpeg.size() - 40), "cannot be decoded"},
      {"JPEG marker then garbage", "\xFF\xD8\xFF garbage follows", "cannot be decoded"},
      {"too many pixels", withClaimedSize(jpeg, 8000, 5001), "too large"},
      {"huge claimed size", withClaimedSize(jpeg, 65000, 65000), "too large"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    std::string path = dir.file("bad.jpg");
    writeBytes(path, c.bytes);
    Error err = rotateJPEG(path, 90);
    EXPECT_FALSE(err.ok()) << c.name;
    // The reason is checked as well as the failure, so a case refused at the wrong stage does not
    // pass.
    EXPECT_NE(err.detail().find(c.mention), std::string::npos) << c.name << ": " << err.describe();
    EXPECT_EQ(readBytes(path), c.bytes) << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.name << ": a temporary left";
  }
}

TEST(RotateJPEG, MissingFileIsAnErrorAndStaysMissing) {
  ScratchDir dir;
  std::string path = dir.file("absent.jpg");
  EXPECT_FALSE(rotateJPEG(path, 180).ok());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(RotateJPEG, FailedWriteLeavesTheOldImage) {
  ScratchDir dir;
  std::string path = dir.file("page.jpg");
  const std::string image = cornerImage();
  writeBytes(path, image);
  // A file-size limit below the turned image makes the write fail half-way
  // (the limit holds for this test process alone; root is bound by it too).
  struct rlimit was {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  struct rlimit small = was;
  // Only the soft limit is lowered; with the hard limit untouched, the process may raise it again
  // afterwards.
  small.rlim_cur = 64;
  // Going over the limit sends SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write return an error instead, which is what the test needs to see.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Error err = rotateJPEG(path, 90);
  // Limit and handler are restored before the checks, since the limit applies to the whole process
  // and would break later file writes, readings of the result aside.
  setrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(err.code(), ErrorCode::kFile);
  // rfind with position 0 can match only at the start, so this asks that the message begin with
  // the operation and the path.
  EXPECT_EQ(err.detail().rfind("write " + path + ": ", 0), 0u) << err.describe();
  EXPECT_EQ(readBytes(path), image);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"page.jpg"}) << "the temporary is removed";
}

TEST(RotateJPEG, TurnedFileIsReadWriteForAllBeforeTheUmask) {
  ScratchDir dir;
  std::string path = dir.file("mode.jpg");
  writeBytes(path, cornerImage());
  // Starting from 0600 shows that the final mode does not come from the old file.
  chmod(path.c_str(), 0600);
  // The umask belongs to the whole process. It is cleared so that no permission bit is masked, and
  // put back right after the call, before an assertion can leave the test.
  mode_t old = umask(0);
  Error err = rotateJPEG(path, 270);
  umask(old);
  ASSERT_TRUE(err.ok()) << err.describe();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

// ---- with the real Tesseract ------------------------------------------------------

std::string capture(const std::string& command) {
  // Returns standard output only, and an empty string if the command cannot be started. The exit
  // status is not looked at, so callers judge by the text.
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string osd(const std::string& image) {
  // Standard error is merged in, so that a failed assertion prints Tesseract's complaint. Mode 0
  // detects orientation and script without recognising text. The path stands in single quotes and
  // must not contain one.
  return capture("OMP_THREAD_LIMIT=1 tesseract '" + image + "' - --psm 0 2>&1");
}

// A page of text lying on its side, reading upwards, rendered by Ghostscript.
const char* kSidewaysPage =
    "%!PS\n<< /PageSize [595 842] >> setpagedevice\n595 0 translate 90 rotate\n"
    "/Times-Roman findfont 14 scalefont setfont\n/y 540 def\n"
    "0 1 24 { pop 60 y moveto\n"
    "(The quick brown fox jumps over the lazy dog while the scanner hums along.) show\n"
    "/y y 20 sub def } for\nshowpage\n";

TEST(RotateJPEG, StraightensWhatTesseractFindsTurned) {
  ScratchDir dir;
  const std::string ps = dir.file("page.ps");
  const std::string jpg = dir.file("page.jpg");
  writeBytes(ps, kSidewaysPage);
  int rendered = std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -dJPEGQ=85 -r150 -sOutputFile='" + jpg +
                              "' '" + ps + "' >/dev/null 2>&1")
                                 .c_str());
  ASSERT_EQ(rendered, 0) << "Ghostscript could not render the test page";

  std::string first = osd(jpg);
  // The text reads upwards, so a clockwise quarter turn rights it. Everything below builds on this
  // answer, hence the fatal check.
  ASSERT_EQ(parseRotate(first), 90) << first;
  ASSERT_TRUE(rotateJPEG(jpg, parseRotate(first)).ok());
  std::string upright = osd(jpg);
  // parseRotate also gives 0 when detection fails, so the line itself is looked for to prove that
  // Tesseract did judge the page upright.
  EXPECT_NE(upright.find("\nRotate: 0\n"), std::string::npos) << upright;
  EXPECT_EQ(parseRotate(upright), 0) << upright;

  ASSERT_TRUE(rotateJPEG(jpg, 180).ok());
  std::string upsideDown = osd(jpg);
  ASSERT_EQ(parseRotate(upsideDown), 180) << upsideDown;
  ASSERT_TRUE(rotateJPEG(jpg, parseRotate(upsideDown)).ok());
  EXPECT_EQ(parseRotate(osd(jpg)), 0);
}

// ---- parseOrientation -------------------------------------------------------------

TEST(ParseOrientation, TheTurnAndHowSureItIs) {
  // A missing or malformed confidence counts as 0 and leaves the angle as read: "3x" is rejected
  // whole, not cut to 3, while blanks around 12.5 do no harm.
  struct Case {
    std::string output;
    int angle;
    double confidence;
  } cases[] = {
      {"Page number: 0\nOrientation in degrees: 180\nRotate: 180\nOrientation confidence: 0.74\nScript: Latin\n", 180,
       0.74},
      {"Rotate: 90\nOrientation confidence:   12.5  \n", 90, 12.5},
      {"Rotate: 90\n", 90, 0},
      {"Rotate: 270\nOrientation confidence: high\n", 270, 0},
      {"Rotate: 270\nOrientation confidence: 3x\n", 270, 0},
      {"Too few characters. Skipping this page\n", 0, 0},
  };
  for (const Case& c : cases) {
    Orientation o = parseOrientation(c.output);
    EXPECT_EQ(o.angle, c.angle) << c.output;
    EXPECT_DOUBLE_EQ(o.confidence, c.confidence) << c.output;
  }
}

// ---- measureSkew, deskewJPEG --------------------------------------------------------

// A grey page of text lines turned clockwise by `degrees` about its centre,
// at 150 DPI or (`scale` 2) at 300.
void skewedPage(const std::string& path, double degrees, int scale = 1) {
  std::string cmd = "convert -size " + std::to_string(1240 * scale) + "x" + std::to_string(900 * scale) +
                    " xc:white -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize " +
                    std::to_string(30 * scale) + " -fill black";
  // Eight lines with baselines from 100 to 730 on a page 900 high, all multiplied by the scale, so
  // both resolutions show the same layout.
  for (int l = 0; l < 8; ++l) {
    cmd += " -annotate +" + std::to_string(90 * scale) + "+" + std::to_string((100 + 90 * l) * scale) +
           " 'Une ligne de texte pour mesurer la pente'";
  }
  char turn[32];
  std::snprintf(turn, sizeof turn, "%.2f", degrees);
  // Turning uncovers the corners of the page; the white virtual pixels fill them, so that they add
  // no dark edges to the measurement.
  cmd += std::string(" -virtual-pixel white -distort SRT ") + turn + " -colorspace Gray -quality 90 '" + path + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST(MeasureSkew, FindsTheSkewOfTextLinesAndLeavesStraightPagesAlone) {
  ScratchDir dir;
  const std::string path = dir.file("page.jpg");
  struct Case {
    double turned;
    int scale;
    double skew;  // what measureSkew gives: the turn that levels the lines
  } cases[] = {{2.6, 1, -2.6}, {-1.5, 1, 1.5}, {0.05, 1, 0}, {0, 1, 0}, {2.6, 2, -2.6}, {0.05, 2, 0}};
  // The sign is the reverse of the turn applied: lines tilted clockwise by 2.6 need -2.6 to level
  // them. Running the same tilt at both scales shows that the result does not depend on the
  // resolution.
  for (const Case& c : cases) {
    skewedPage(path, c.turned, c.scale);
    EXPECT_NEAR(measureSkew(path), c.skew, 0.1) << c.turned << " at scale " << c.scale;
  }
  // A file that cannot be read gives 0, the same answer as a straight page, so the caller gets no
  // error from this function.
  EXPECT_EQ(measureSkew(dir.file("missing.jpg")), 0);
  // The unnamed stream closes at the end of the statement, so the text is on disk before it is
  // measured.
  std::ofstream(dir.file("text.jpg")) << "not an image";
  EXPECT_EQ(measureSkew(dir.file("text.jpg")), 0);
}

TEST(DeskewJPEG, LevelsTheLinesAndKeepsTheSizeAndTheSource) {
  ScratchDir dir;
  const std::string from = dir.file("page.jpg"), to = dir.file("level.jpg");
  skewedPage(from, 2.6);
  const std::string before = readBytes(from);
  // The measured value is passed on, not the nominal -2.6, so the two functions are tested
  // together and must agree on the sign.
  const double skew = measureSkew(from);
  ASSERT_TRUE(deskewJPEG(from, to, skew).ok());
  EXPECT_EQ(readBytes(from), before);
  // An exact 0 is expected, since measureSkew reports a tilt too slight to matter as none.
  EXPECT_EQ(measureSkew(to), 0);
  PIX* a = pixRead(from.c_str());
  PIX* b = pixRead(to.c_str());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pixGetWidth(a), pixGetWidth(b));
  EXPECT_EQ(pixGetHeight(a), pixGetHeight(b));
  EXPECT_EQ(pixGetDepth(b), 8);  // grey stays grey
  pixDestroy(&a);
  pixDestroy(&b);
  // A colour page gives its luminance: the copy is for recognition only.
  const std::string colour = dir.file("colour.jpg");
  // The pixels still look grey, but the file now has three channels; the depth of 32 checked below
  // confirms that the source really is read as colour.
  ASSERT_EQ(std::system(("convert '" + from + "' -type TrueColor '" + colour + "'").c_str()), 0);
  // The target already exists from the grey round, so this also covers writing over an earlier
  // copy.
  ASSERT_TRUE(deskewJPEG(colour, to, skew).ok());
  EXPECT_EQ(measureSkew(to), 0);
  PIX* c = pixRead(colour.c_str());
  PIX* d = pixRead(to.c_str());
  ASSERT_TRUE(c && d);
  EXPECT_EQ(pixGetDepth(c), 32);
  EXPECT_EQ(pixGetDepth(d), 8);
  EXPECT_EQ(pixGetWidth(d), pixGetWidth(c));
  pixDestroy(&c);
  pixDestroy(&d);
  EXPECT_FALSE(deskewJPEG(dir.file("missing.jpg"), to, 1).ok());
}

}  // namespace
}  // namespace zimbrel::pipeline
