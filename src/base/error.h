// Error values shared by every subsystem: a failure is returned, never thrown.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zimbrel {

// What went wrong, as the page and the stored job list know it. The page
// words each code in the user's language; code branches compare codes.
enum class ErrorCode {
  kNone,            // success
  kUpload,          // the upload request is not a readable multipart form
  kType,            // no file of an upload was accepted
  kLang,            // none of the job's languages is installed
  kPass,            // the PDF is password-protected
  kPdf,             // the PDF is damaged or unreadable
  kDir,             // no writable results folder
  kEmpty,           // the finished text holds no character
  kGone,            // the stored document or the output to open no longer exists
  kTool,            // an outside program (Poppler, Tesseract) failed
  kPageTooBig,      // a page went past the memory or time ceiling of its tools
  kJobTooBig,       // the document's processing could not get the memory it needed
  kImage,           // an image does not open or does not decode
  kFile,            // a file or folder could not be read or written
  kDiskFull,        // a file could not be written: the disk is full
  kStopped,         // the program ended twice while this document ran
  kCancelled,       // the run was cancelled
  kNotFound,        // no job has the identifier given
  kBusy,            // a restart was asked while a document is being processed
  kEnginePackages,  // the engine is incomplete: the system's packages provide it
  kEngineInstall,   // the engine is incomplete: the program's installer provides it
  kSave,            // the job list could not be written into the data folder
  kToolHung,        // an outside program stopped answering and was ended
  kOutput,          // the searchable PDF written does not show the document's pages
  kOpen,            // the desktop's opener ran but could not show the file or folder
  kPassWrong,       // the password given for a protected PDF is not its password
  kOther,           // anything else; the detail says what
};

namespace error_names {
inline constexpr std::array<std::pair<ErrorCode, std::string_view>, 27> kErrorCodeNames{{
    {ErrorCode::kNone, ""},
    {ErrorCode::kUpload, "E_UPLOAD"},
    {ErrorCode::kType, "E_TYPE"},
    {ErrorCode::kLang, "E_LANG"},
    {ErrorCode::kPass, "E_PASS"},
    {ErrorCode::kPdf, "E_PDF"},
    {ErrorCode::kDir, "E_DIR"},
    {ErrorCode::kEmpty, "E_EMPTY"},
    {ErrorCode::kGone, "E_GONE"},
    {ErrorCode::kTool, "E_TOOL"},
    {ErrorCode::kPageTooBig, "E_PAGE_BIG"},
    {ErrorCode::kJobTooBig, "E_DOC_BIG"},
    {ErrorCode::kImage, "E_IMAGE"},
    {ErrorCode::kFile, "E_FILE"},
    {ErrorCode::kDiskFull, "E_DISK_FULL"},
    {ErrorCode::kStopped, "E_STOPPED"},
    {ErrorCode::kCancelled, "E_CANCELLED"},
    {ErrorCode::kNotFound, "E_NOT_FOUND"},
    {ErrorCode::kBusy, "E_BUSY"},
    {ErrorCode::kEnginePackages, "E_ENGINE_PKGS"},
    {ErrorCode::kEngineInstall, "E_ENGINE_INSTALL"},
    {ErrorCode::kSave, "E_SAVE"},
    {ErrorCode::kToolHung, "E_TOOL_HUNG"},
    {ErrorCode::kOutput, "E_OUTPUT"},
    {ErrorCode::kOpen, "E_OPEN"},
    {ErrorCode::kPassWrong, "E_PASS_WRONG"},
    {ErrorCode::kOther, "E_OTHER"},
}};
}  // namespace error_names

// The name of a code ("E_TOOL"); "" for kNone.
constexpr std::string_view errorCodeName(ErrorCode code) {
  for (const auto& [c, name] : error_names::kErrorCodeNames) {
    if (c == code) return name;
  }
  return "E_OTHER";
}

// The code of a name as errorCodeName spells it; none for any other text
// (the empty text gives kNone).
constexpr std::optional<ErrorCode> errorCodeByName(std::string_view name) {
  for (const auto& [c, n] : error_names::kErrorCodeNames) {
    if (n == name) return c;
  }
  return std::nullopt;
}

// Success, or a failure: its code, and a detail for the journal and the
// secondary line of the page (which file, which program, what it said).
class [[nodiscard]] Error {
 public:
  Error() = default;  // success
  // A failure; kNone is not one, so it is taken as kOther.
  static Error fail(ErrorCode code, std::string detail = {}) {
    return Error(code == ErrorCode::kNone ? ErrorCode::kOther : code, std::move(detail));
  }

  bool ok() const { return code_ == ErrorCode::kNone; }
  ErrorCode code() const { return code_; }
  std::string_view codeName() const { return errorCodeName(code_); }
  const std::string& detail() const { return detail_; }
  // Code and detail on one line, for the journal: "E_TOOL pdftoppm : exit status 1".
  std::string describe() const {
    std::string line(codeName());
    if (!detail_.empty()) line += (line.empty() ? "" : " ") + detail_;
    return line;
  }

  bool operator==(const Error&) const = default;

 private:
  Error(ErrorCode code, std::string detail) : code_(code), detail_(std::move(detail)) {}
  ErrorCode code_ = ErrorCode::kNone;
  std::string detail_;
};

// A value or the error that kept it from being made.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT: implicit on purpose
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return error_.ok(); }
  const Error& error() const { return error_; }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace zimbrel
