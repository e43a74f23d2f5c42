// Errors travel as values with their kind and text, up to the one place that prints them.
#pragma once

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace shell {

// What went wrong, apart from the words. The texts pages see are made by the formatters below,
// one for each kind; a platform's own refusal carries the platform's words.
enum class ErrorKind {
  not_allowed,       // the caller may not do this
  not_found,         // what the call names is not there (or not the caller's)
  missing_argument,  // an argument the command needs is missing or null
  invalid_argument,  // an argument is not of the kind the command takes
  unsupported,       // this shell does not do it
  unavailable,       // a part of the system the shell needs is missing (the webview runtime)
  misuse,            // the program broke a rule of the shell's interface (not the page's doing)
  platform,          // the platform refused, in its own words
};

// The code a platform gave with its failure, kept beside the words: a caller can tell the
// platform's failures apart by it, and a log can show it.
struct NativeCode {
  enum class Source : std::uint8_t {
    none,         // the shell's own failure
    errno_value,  // an errno value (or a POSIX function's returned error number)
    gerror,       // a GError: `domain` is its quark
    hresult,      // a COM or WebView2 HRESULT
    win32,        // a Win32 error code (GetLastError)
  };

  Source source = Source::none;
  std::uint32_t domain = 0;
  std::int64_t code = 0;

  bool operator==(const NativeCode&) const = default;
};

// Every error names its kind: the words alone do not tell a caller what failed.
struct Error {
  Error(ErrorKind error_kind, std::string why, NativeCode native_code = {})
      : kind(error_kind), text(std::move(why)), native(native_code) {}

  ErrorKind kind;
  std::string text;
  NativeCode native;

 private:
  friend class Status;
  Error() : kind(ErrorKind::platform) {}  // the empty error of a status that did not fail
};

namespace errors {

// "command <command> needs the argument <name>"
inline Error missing_argument(std::string_view command, std::string_view name) {
  return {ErrorKind::missing_argument,
          "command " + std::string(command) + " needs the argument " + std::string(name)};
}

// "invalid argument <name> of command <command>: expected <expected>"
inline Error invalid_argument(std::string_view command, std::string_view name,
                              std::string_view expected) {
  return {ErrorKind::invalid_argument, "invalid argument " + std::string(name) + " of command " +
                                           std::string(command) + ": expected " +
                                           std::string(expected)};
}

// "this shell cannot <what>"
inline Error unsupported(std::string_view what) {
  return {ErrorKind::unsupported, "this shell cannot " + std::string(what)};
}

// A refusal of this platform, in words of its own ("this platform tells no folders").
inline Error unsupported_platform(std::string why) {
  return {ErrorKind::unsupported, std::move(why)};
}

// "resource id <rid> is not <what> of this page"
inline Error not_found(std::uint32_t rid, std::string_view what) {
  return {ErrorKind::not_found,
          "resource id " + std::to_string(rid) + " is not " + std::string(what) + " of this page"};
}

// "<group>.<command> is not available in this shell: <why>", for a command pages are not given.
inline Error not_allowed(std::string_view group, std::string_view command, std::string_view why) {
  return {ErrorKind::not_allowed, std::string(group) + "." + std::string(command) +
                                      " is not available in this shell: " + std::string(why)};
}

// The platform's own words.
inline Error platform(std::string why) { return {ErrorKind::platform, std::move(why)}; }

// "<what>: <the cause's text>", of the cause's kind and with its native code.
inline Error because(std::string_view what, const Error& cause) {
  return {cause.kind, std::string(what) + ": " + cause.text, cause.native};
}

// Something the program asked of the shell against the rules of its interface.
inline Error misuse(std::string why) { return {ErrorKind::misuse, std::move(why)}; }

// What an errno value means here: missing things are not_found, functions the system lacks
// unsupported, the rest the platform's refusal.
constexpr ErrorKind errno_kind(int code) {
  switch (code) {
    case ENOENT:
      return ErrorKind::not_found;
    case ENOSYS:
    case ENOTSUP:
#if defined(EOPNOTSUPP) && EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
      return ErrorKind::unsupported;
    default:
      return ErrorKind::platform;
  }
}

// "<context>: <the system's words for code>" (the words alone for no context), the code kept.
inline Error from_errno(int code, std::string_view context) {
  std::string text(context);
  if (!text.empty()) text += ": ";
  text += std::strerror(code);
  return {errno_kind(code), std::move(text), {NativeCode::Source::errno_value, 0, code}};
}

}  // namespace errors

// Success, or a failure with its text.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : failed_(true), error_(std::move(error)) {}  // NOLINT: implicit by design

  static Status ok() { return {}; }

  bool is_ok() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  const std::string& error_text() const { return error_.text; }
  const Error& error() const { return error_; }

 private:
  bool failed_ = false;
  Error error_;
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
