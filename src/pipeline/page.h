// Page OCR: the record shared by the page tasks of one job run, the queue
// that hands them page indices, and the task itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "arabic_digits/arabic_digits.h"
#include "base/error.h"
#include "pdf/pdf.h"
#include "pipeline/runner.h"

namespace zimbrel::pipeline {

// A queue without buffer: `send` returns only once a receiver has taken the
// index, so no more pages are in flight than there are tasks. Thread-safe.
class PageQueue {
 public:
  void send(std::size_t index);
  // The next index, or nothing once the queue is closed and empty.
  std::optional<std::size_t> receive();
  // No more indices will come; receivers waiting get nothing.
  void close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::size_t> slot_;
  uint64_t sent_ = 0;
  uint64_t taken_ = 0;
  bool closed_ = false;
};

// The memory the page tasks of a run may reserve together for the ceilings
// of the tool runs they start: a run starts only once its ceiling fits
// beside those of the runs under way. A ceiling larger than the whole budget
// waits until nothing else runs. A budget of 0 bytes holds anything.
// Thread-safe.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes) : total_(bytes) {}
  // Sets the size before the first reservation.
  void setTotal(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    total_ = bytes;
  }
  // Blocks until `bytes` fit (or `stop` fires); gives what was reserved.
  uint64_t reserve(uint64_t bytes, std::stop_token stop);
  void release(uint64_t bytes);

  // A reservation held for the life of the object.
  class Hold {
   public:
    Hold(MemoryBudget& b, uint64_t bytes, std::stop_token stop) : budget_(b), bytes_(b.reserve(bytes, stop)) {}
    ~Hold() { budget_.release(bytes_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    MemoryBudget& budget_;
    uint64_t bytes_;
  };

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  uint64_t total_;
  uint64_t used_ = 0;
};

// The own texts of runs of consecutive PDF pages, each run read by one
// pdftotext call: the first page task that needs a chunk reads it, the others
// wait for it, and each page takes its text out once. Thread-safe.
struct PageTextCache {
  struct Chunk {
    bool loading = true;
    bool failed = false;  // its pages are read one by one instead
    std::vector<std::string> texts;
    std::size_t left = 0;  // pages yet to take their text
  };
  std::mutex mu;
  std::condition_variable_any cv;
  std::map<std::size_t, Chunk> chunks;  // by chunk number
};

// One job run, shared by its page tasks. The snapshot fields are fixed before
// the tasks start; slot i of each per-page list is written only by the task
// that received index i, and read by others only after every task ended.
struct pageRun {
  pageRun(App& a, std::shared_ptr<Job> j, std::stop_token s, CmdRunner r, std::size_t pages);

  App& app;
  std::shared_ptr<Job> job;  // upload fields read without the lock
  std::stop_token stop;      // the job's cancellation
  CmdRunner runner;          // how outside programs are started
  PageQueue queue;
  std::string jobDir;
  bool keepExisting = false;  // Settings.KeepText when the run started
  std::string tesseractPath;  // Setup.Tesseract when the run started
  std::string tessdataDir;    // Setup.TessData when the run started
  std::string langSet;        // the job's languages that are installed
  bool arabic = false;        // langSet holds "ara"
  MemoryBudget budget{0};     // shared by the tool runs of the pages
  std::vector<int> dpis;      // the resolution of each PDF page; empty: the job's DPI
  // The stored PDF does not open for writing onto: its pages are made of
  // their rendered images (kept, not deleted) and none is kept as it is.
  bool rebuild = false;
  PageTextCache ownTexts;  // of the pages kept when KeepText

  std::vector<std::string> texts;
  std::vector<pdf::PageSpec> pages;  // what each page of the searchable PDF is
  std::vector<Error> errs;
  std::vector<uint8_t> reviewed;  // bytes, not vector<bool>: tasks write neighbouring slots at once
  std::vector<std::vector<arabic_digits::reviewChange>> changes;
};

// Takes indices from run.queue until it is closed and empty, and turns each
// page into its page of the searchable PDF and its text (kept, or rendered, straightened and
// recognised, and for Arabic digit-reviewed). Counts Job.Done and Job.Kept
// under App::mu. Indices taken after a cancellation are skipped.
void pageTask(pageRun& run);

// The memory ceilings of the tool runs of one page. The rendered page stays
// under kMaxPagePixels, which these hold with room to spare.
inline constexpr uint64_t kRenderMemory = uint64_t{1} << 30;
inline constexpr uint64_t kTextMemory = uint64_t{1} << 30;
// pdftotext on one page or a chunk of pages: a page's text needs a few
// megabytes, and a chunk's pages are printed one after the other; a text
// bomb reaches the ceiling the sooner.
inline constexpr uint64_t kPageTextMemory = uint64_t{256} << 20;
inline constexpr uint64_t kTesseractMemory = uint64_t{2} << 30;
// The time one page may take: 10 minutes at 200 DPI, more at a finer one.
std::chrono::milliseconds pageTimeLimit(int64_t dpi);

// The most text kept of one page, from pdftotext or from Tesseract: a page
// whose own text is longer is rendered and recognised instead, and a
// recognised text that is longer counts as empty.
inline constexpr std::size_t kMaxPageTextBytes = std::size_t{4} << 20;

// The limits of the digit review's inputs.
inline constexpr std::uintmax_t kMaxReviewImageBytes = 48ull << 20;
inline constexpr std::uintmax_t kMaxReviewTableBytes = 16ull << 20;
inline constexpr int kMaxReviewSide = 12'000;
inline constexpr int64_t kMaxReviewPixels = 25'000'000;

// The grey page image for the digit review from the file at `path`: only a
// JPEG, PNG or GIF of at most kMaxReviewImageBytes whose sides are 1 to
// kMaxReviewSide pixels and whose area is at most kMaxReviewPixels; nothing
// for anything else or a file that does not decode. Of a GIF only the first
// frame is decoded, and its own size must keep to the limits as well as the
// logical screen's.
std::optional<arabic_digits::GreyImage> reviewImage(const std::string& path);

// The bytes of a GIF cut after its first frame, that frame's own size (a
// frame may be larger than the logical screen the header claims), and
// whether another frame follows. Leptonica decodes every frame of a GIF;
// cut, it decodes one. Nothing for a GIF whose blocks do not parse.
struct GifFrame {
  std::string bytes;
  int64_t width = 0;
  int64_t height = 0;
  bool more = false;
};
std::optional<GifFrame> firstGifFrame(const std::string& gif);

// The page image of an image job, when it is not the stored image itself.
struct ImageFrame {
  std::string path;   // in the work folder
  bool jpeg = false;  // a JPEG (scaled down), else a PNG (a first frame kept at its size)
  int width = 0;
  int height = 0;
  double dpiX = 0;  // the stored image's physical size kept
  double dpiY = 0;
  bool reduced = false;     // scaled down to `cap` pixels
  bool firstFrame = false;  // the stored image has more frames than this one
};

// What the recognition of the stored image at `path` reads: nothing when the
// image is used as it is (one frame of at most `cap` pixels, or a format
// not looked into here), else the first frame of a multi-frame TIFF, GIF or
// WebP, or a first frame over `cap` (PNG, JPEG, TIFF, GIF, BMP, WebP)
// scaled down to fit it, written to `work` with ".png" (a first frame kept
// at its size, lossless) or ".jpg" (scaled down) added. Sizes are read from
// the headers first and only the first frame is ever decoded, row by row as
// it is read, never held whole (a WebP by libwebp as it decodes). A frame
// that cannot be read so (an uncommon layout, depth or compression) gives
// ErrorCode::kPageTooBig, unless it is a TIFF's first frame small enough to
// be decoded whole within a bounded memory. `jobDpi` stands for a
// resolution the image does not give.
Result<std::optional<ImageFrame>> imageFrame(const std::string& path, const std::string& work, int jobDpi, double cap);

// True when the messages of a page's rendering (pdftoppm's standard error)
// say that some of its text was not drawn: a font that was neither embedded
// nor found among the system's fonts ("Couldn't find a font for ...") or
// that failed to load (an error line about a font). Such text is left out of
// the image without failing the run, so it is missing from the recognised
// text as well. Warnings ("Syntax Warning: ...") change nothing drawn and do
// not count.
bool renderLostText(std::string_view messages);

// The pixels of the image at `path` (its first frame) from its header, or 0
// when the header does not tell.
int64_t imagePixels(const std::string& path);
// The memory ceiling of a Tesseract run on an image of `pixels` pixels
// (0: unknown): a base for the language data, and the page's own share, up
// to kTesseractMemory.
uint64_t tesseractMemory(int64_t pixels);

// ---- Text measures shared by the page tasks and the assembly ----------------

// Bytes of `text` left after trimming Unicode white space at both ends.
std::size_t trimmedSize(std::string_view text);
// Characters of `text` that are not Unicode white space; a byte that is not
// valid UTF-8 counts as one.
int64_t countNonSpace(std::string_view text);

}  // namespace zimbrel::pipeline
