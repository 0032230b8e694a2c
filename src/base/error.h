// Error values shared by every subsystem: a failure is returned, never thrown.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zimbrel {

// Success, or a failure with the text that the user or the log will see.
class [[nodiscard]] Error {
 public:
  Error() = default;  // success
  static Error fail(std::string text) { return Error(std::move(text)); }

  bool ok() const { return !failed_; }
  const std::string& text() const { return text_; }

 private:
  explicit Error(std::string text) : failed_(true), text_(std::move(text)) {}
  bool failed_ = false;
  std::string text_;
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
