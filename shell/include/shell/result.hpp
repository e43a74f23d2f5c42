// Errors travel as values with their text, up to the one place that prints them.
#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace shell {

struct Error {
  std::string text;
};

// Success, or a failure with its text.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error)
      : failed_(true), text_(std::move(error.text)) {}  // NOLINT: implicit by design

  static Status ok() { return {}; }

  bool is_ok() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  const std::string& error_text() const { return text_; }
  Error error() const { return Error{text_}; }

 private:
  bool failed_ = false;
  std::string text_;
};

// A value, or a failure with its text.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool is_ok() const { return state_.index() == 0; }
  explicit operator bool() const { return is_ok(); }

  T& value() & {
    assert(is_ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(is_ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(is_ok());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return std::addressof(value()); }
  const T* operator->() const { return std::addressof(value()); }

  const Error& error() const {
    assert(!is_ok());
    return std::get<1>(state_);
  }
  const std::string& error_text() const { return error().text; }

 private:
  std::variant<T, Error> state_;
};

}  // namespace shell
