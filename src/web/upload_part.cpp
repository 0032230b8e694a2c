// One uploaded document, stored as it streams in.
#include <filesystem>

#include "platform/paths.h"
#include "platform/platform.h"
#include "web/upload.h"

namespace zimbrel::web {
namespace {

constexpr std::size_t kHeadBytes = 8;
constexpr std::string_view kPdfSignature = "%PDF";

// Browsers write a double quote, CR and LF of a file name as "%22", "%0D" and
// "%0A" in the part header (the HTML form-submission rules) and leave every
// other character, "%" included, as it is; so these three are read back and
// nothing else.
std::string decodedFileName(const std::string& fileName) {
  std::string name;
  name.reserve(fileName.size());
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    std::string_view code = std::string_view(fileName).substr(i, 3);
    char c = code == "%22" ? '"' : code == "%0D" ? '\r' : code == "%0A" ? '\n' : '\0';
    if (c != '\0') {
      name += c;
      i += 2;
    } else {
      name += fileName[i];
    }
  }
  return name;
}

}  // namespace

std::string uploadName(const std::string& fileName) {
  std::string name = decodedFileName(fileName);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

UploadPart::UploadPart(const std::string& dataDir, const std::string& fileName)
    : name_(uploadName(fileName)), kind_(kindByExt(name_)) {
  if (name_.empty() || !kind_) {
    failed_ = true;
    refusal_ = refusal::kType;
    return;
  }
  if (!makeOwnFolder(DataDir(dataDir))) {
    failed_ = true;
    refusal_ = refusal::kStorage;
    return;
  }
  path_ = platform::joinPath(folder_, "source" + lowerExt(name_));
  file_.open(platform::fsPath(path_), std::ios::binary | std::ios::trunc);
  if (!file_.is_open()) {
    drop(refusal::kStorage);
    return;
  }
  // The user's scan is for the user alone.
  std::error_code ec;
  std::filesystem::permissions(platform::fsPath(path_),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
}

// The document's folder is new, made by this part alone: a folder already
// there under a drawn ID is someone else's, and another ID is drawn.
bool UploadPart::makeOwnFolder(const DataDir& data) {
  if (!platform::makePrivateDir(data.documents())) return false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string id = platform::randomHex(6);
    const std::string folder = data.documentFolder(id);
    std::error_code ec;
    if (!std::filesystem::create_directory(platform::fsPath(folder), ec)) {
      if (ec) return false;
      continue;
    }
    id_ = id;
    folder_ = folder;
    return platform::makePrivateDir(folder_);
  }
  return false;
}

UploadPart::~UploadPart() {
  if (!finished_) drop("");
}

void UploadPart::write(const char* data, std::size_t size) {
  if (failed_ || size == 0) return;
  if (head_.size() < kHeadBytes) head_.append(data, std::min(size, kHeadBytes - head_.size()));
  // A ".pdf" that does not start like one is refused whatever follows, so the
  // rest need not reach the disk.
  if (kind_ == JobKind::pdf && head_.size() >= kPdfSignature.size() && !head_.starts_with(kPdfSignature)) {
    drop(refusal::kNotPdf);
    return;
  }
  size_ += size;
  file_.write(data, static_cast<std::streamsize>(size));
  if (!file_) drop(refusal::kStorage);
}

std::shared_ptr<Job> UploadPart::finish() {
  finished_ = true;
  if (failed_) return nullptr;
  file_.close();
  // Kept means on disk: the answer that names the job comes after this.
  bool closed = !file_.fail() && platform::syncToDisk(path_).ok() && platform::syncToDisk(folder_).ok();
  bool signed_ = kind_ != JobKind::pdf || head_.starts_with(kPdfSignature);
  if (!closed || size_ == 0 || !signed_) {
    drop(!closed ? refusal::kStorage : size_ == 0 ? refusal::kEmpty : refusal::kNotPdf);
    return nullptr;
  }
  JobRecord record;
  record.ID = id_;
  record.Name = name_;
  record.Src = path_;
  record.Kind = *kind_;
  record.Status = JobStatus::waiting;
  record.Added = nowMillis();
  return std::make_shared<Job>(record);
}

void UploadPart::drop(const char* reason) {
  if (!failed_) refusal_ = reason;
  failed_ = true;
  if (file_.is_open()) file_.close();
  if (folder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(platform::fsPath(folder_), ec);
  folder_.clear();
}

}  // namespace zimbrel::web
