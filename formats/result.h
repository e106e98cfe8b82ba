// Outcome types shared by the file-format readers and writers: a value or a message for the user.
#pragma once
#include <optional>
#include <string>
#include <utility>

namespace px::formats {

// A value, or an error message saying what is wrong and where. Readers never throw past their API.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit so that readers can `return value;`

  // A failed result carrying `message` (never empty).
  static Result failure(std::string message) {
    Result r;
    r.error_ = message.empty() ? std::string("unknown error") : std::move(message);
    return r;
  }

  // True when a value is held.
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  // The value; only valid when ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  // The error message; empty when ok().
  const std::string& error() const { return error_; }

 private:
  Result() = default;
  std::optional<T> value_;
  std::string error_;
};

// Success or an error message, for operations that produce no value (writing files).
class Status {
 public:
  Status() = default;

  // A failed status carrying `message` (never empty).
  static Status failure(std::string message) {
    Status s;
    s.error_ = message.empty() ? std::string("unknown error") : std::move(message);
    return s;
  }

  // True on success; error() then is empty.
  bool ok() const { return error_.empty(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
};

}  // namespace px::formats
