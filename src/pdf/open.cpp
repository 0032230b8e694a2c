// qpdf reads the file through an input source of ours, which checks the
// job's stop before each read. Its own file source reads through the same
// virtual read, also where it skips to the next line, so a repair that
// walks a file of hundreds of megabytes meets the check every 10 KB.
#include "pdf/open.h"

#include <qpdf/FileInputSource.hh>

#include <memory>

namespace zimbrel::pdf {
namespace {

class StoppableFile : public FileInputSource {
 public:
  StoppableFile(const std::string& path, std::stop_token stop) : FileInputSource(path.c_str()), stop_(std::move(stop)) {}

  size_t read(char* into, size_t length) override {
    stopPoint(stop_);
    return FileInputSource::read(into, length);
  }

  qpdf_offset_t findAndSkipNextEOL() override {
    stopPoint(stop_);
    return FileInputSource::findAndSkipNextEOL();
  }

 private:
  std::stop_token stop_;
};

}  // namespace

Error cancelledError() { return Error::fail(ErrorCode::kCancelled, "PDF : cancelled"); }

void stopPoint(const std::stop_token& stop) {
  if (stop.stop_requested()) throw Cancelled();
}

void openPdf(QPDF& q, const std::string& path, const Access& access) {
  q.setSuppressWarnings(true);
  stopPoint(access.stop);
  q.processInputSource(std::make_shared<StoppableFile>(path, access.stop),
                       access.password.empty() ? nullptr : access.password.c_str());
}

}  // namespace zimbrel::pdf
