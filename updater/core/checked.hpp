// A value, or the text of why there is none: how the updater's checks answer.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace corvel::update {

template <class T>
class Checked {
 public:
  Checked(T value) : value_(std::move(value)) {}  // NOLINT: a value converts implicitly
  static Checked failure(std::string why) {
    Checked checked;
    checked.error_ = std::move(why);
    return checked;
  }

  explicit operator bool() const { return value_.has_value(); }
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  Checked() = default;
  std::optional<T> value_;
  std::string error_;
};

}  // namespace corvel::update
