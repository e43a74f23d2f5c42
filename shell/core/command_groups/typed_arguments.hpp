// Typed arguments: a handler names the arguments it takes in its parameters' types and gets them
// read and converted, so that no command reads its arguments by hand. A parameter of the handler
// is `Arg<"name", T>`, the argument of that name read as a T, with T one of
//   std::string, std::optional<std::string>, std::uint32_t, double, bool, std::optional<bool>,
//   std::vector<std::string>, const nlohmann::json& (the argument as sent, null when missing),
//   R& or std::shared_ptr<R> for a resource of the page named by its rid (R a Resource with a
//   `what` that names it in errors: "an image"),
// or any T with an ArgumentReader; a parameter `const CommandCall&` or `const Caller&` gets the
// call or its caller. An Arg is used as the T it holds. The arguments are read in the order of
// the parameters; the first that cannot be read is the answer, and the handler is not run.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "command_group.hpp"
#include "resource_table.hpp"

namespace shell {

// What a handler's arguments are read from: the call, the object that holds them (the call's
// args, or an object inside them) and the page's resources (null for a group that has none).
struct ArgumentSource {
  const CommandCall& call;
  const nlohmann::json& args;
  const ResourceTable* resources = nullptr;

  Arguments arguments() const { return Arguments(call.command, args); }
};

template <class T>
concept PageResource = std::derived_from<T, Resource> && requires {
  T::what;
};

// The name of an argument, as a template argument.
template <std::size_t N>
struct ArgumentName {
  constexpr ArgumentName(const char (&name)[N]) {  // NOLINT: made from the literal
    std::copy_n(name, N, text);
  }
  char text[N];
};

// The argument `Name` of a call, read as a T: a T itself where T is a class,
template <ArgumentName Name, class T>
class Arg : public T {
 public:
  explicit Arg(T&& value) : T(std::move(value)) {}
};

// a number or a truth value where T is one,
template <ArgumentName Name, class T>
requires std::is_arithmetic_v<T>
class Arg<Name, T> {
 public:
  explicit Arg(T value) : value_(value) {}
  operator T() const { return value_; }  // NOLINT: used as the T it holds

 private:
  T value_;
};

// and a reference where T is one (a resource of the page, or the argument as it was sent).
template <ArgumentName Name, class T>
class Arg<Name, T&> {
 public:
  explicit Arg(T& value) : value_(value) {}
  operator T&() const { return value_; }  // NOLINT: used as the T it holds
  T& operator*() const { return value_; }
  T* operator->() const { return &value_; }

 private:
  T& value_;
};

// How an argument of type T is read: `held` is what is kept between reading and the call.
template <class T>
struct ArgumentReader;

template <class T>
struct PlainReader {
  using held = T;
  static T&& pass(held& value) { return std::move(value); }
};

template <>
struct ArgumentReader<std::string> : PlainReader<std::string> {
  static Result<std::string> read(const ArgumentSource& from, const char* name) {
    return from.arguments().string(name);
  }
};
template <>
struct ArgumentReader<std::optional<std::string>> : PlainReader<std::optional<std::string>> {
  static Result<std::optional<std::string>> read(const ArgumentSource& from, const char* name) {
    return from.arguments().optional_string(name);
  }
};
template <>
struct ArgumentReader<std::uint32_t> : PlainReader<std::uint32_t> {
  static Result<std::uint32_t> read(const ArgumentSource& from, const char* name) {
    return from.arguments().uint32(name);
  }
};
template <>
struct ArgumentReader<double> : PlainReader<double> {
  static Result<double> read(const ArgumentSource& from, const char* name) {
    return from.arguments().number(name);
  }
};
template <>
struct ArgumentReader<bool> : PlainReader<bool> {
  static Result<bool> read(const ArgumentSource& from, const char* name) {
    return from.arguments().boolean(name);
  }
};
template <>
struct ArgumentReader<std::optional<bool>> : PlainReader<std::optional<bool>> {
  static Result<std::optional<bool>> read(const ArgumentSource& from, const char* name) {
    if (from.arguments().value(name).is_null()) return std::optional<bool>{};
    auto value = from.arguments().boolean(name);
    if (!value) return value.error();
    return std::optional<bool>{*value};
  }
};
template <>
struct ArgumentReader<std::vector<std::string>> : PlainReader<std::vector<std::string>> {
  static Result<std::vector<std::string>> read(const ArgumentSource& from, const char* name) {
    return from.arguments().strings(name);
  }
};
template <>
struct ArgumentReader<nlohmann::json> {
  using held = const nlohmann::json*;
  static Result<held> read(const ArgumentSource& from, const char* name) {
    return &from.arguments().value(name);
  }
  static const nlohmann::json& pass(held value) { return *value; }
};

// The page's resource `rid`, when it is an R of the calling webview.
template <PageResource R>
Result<std::shared_ptr<R>> find_resource(const ArgumentSource& from, std::uint32_t rid) {
  std::shared_ptr<R> found =
      from.resources ? from.resources->get<R>(from.call.caller.webview_label, rid) : nullptr;
  if (!found) return errors::not_found(rid, R::what);
  return found;
}

// The page's resource that the rid argument names, when it is an R of the calling webview.
template <PageResource R>
Result<std::shared_ptr<R>> read_resource(const ArgumentSource& from, const char* name) {
  auto rid = from.arguments().uint32(name);
  if (!rid) return rid.error();
  return find_resource<R>(from, *rid);
}

template <PageResource R>
struct ArgumentReader<std::shared_ptr<R>> {
  using held = std::shared_ptr<R>;
  static Result<held> read(const ArgumentSource& from, const char* name) {
    return read_resource<R>(from, name);
  }
  static held pass(held& value) { return value; }
};
template <PageResource R>
struct ArgumentReader<R> {
  using held = std::shared_ptr<R>;
  static Result<held> read(const ArgumentSource& from, const char* name) {
    return read_resource<R>(from, name);
  }
  static R& pass(held& value) { return *value; }
};

namespace typed {

template <class P>
using Plain = std::remove_cvref_t<P>;

template <class P>
constexpr bool is_context =
    std::is_same_v<Plain<P>, CommandCall> || std::is_same_v<Plain<P>, Caller>;

// What a parameter `Arg<Name, T>` reads: the name, and T's reader.
template <class P>
struct Argument {
  static constexpr bool is_argument = false;
};
template <ArgumentName Name, class T>
struct Argument<Arg<Name, T>> {
  static constexpr bool is_argument = true;
  static constexpr const char* name = Name.text;
  using Reader = ArgumentReader<std::remove_cvref_t<T>>;
};

template <class P>
struct Held {
  using type = typename Argument<Plain<P>>::Reader::held;
};
template <class P>
requires is_context<P>
struct Held<P> {
  using type = const Plain<P>*;
};

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...) const> {
  using result = R;
  using params = std::tuple<P...>;
};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...)> {
  using result = R;
  using params = std::tuple<P...>;
};

template <class P>
concept Parameter = is_context<P> || Argument<Plain<P>>::is_argument;

template <class... P>
constexpr bool all_parameters(std::tuple<P...>*) {
  return (Parameter<P> && ...);
}

template <class P>
bool read_one(const ArgumentSource& from, std::optional<typename Held<P>::type>& held,
              std::optional<Error>& error) {
  if constexpr (std::is_same_v<Plain<P>, CommandCall>) {
    held = &from.call;
  } else if constexpr (std::is_same_v<Plain<P>, Caller>) {
    held = &from.call.caller;
  } else {
    using Read = Argument<Plain<P>>;
    auto value = Read::Reader::read(from, Read::name);
    if (!value) {
      error = value.error();
      return false;
    }
    held.emplace(std::move(*value));
  }
  return true;
}

template <class P>
decltype(auto) pass(typename Held<P>::type& held) {
  if constexpr (is_context<P>) {
    return static_cast<const Plain<P>&>(*held);
  } else {
    return Plain<P>(Argument<Plain<P>>::Reader::pass(held));
  }
}

inline CommandResult to_result(CommandResult result) { return result; }
inline CommandResult to_result(nlohmann::json value) { return value; }
inline CommandResult to_result(const Status& status) {
  if (!status) return status.error();
  return nlohmann::json();
}
// An argument handed back (basename's path, cut down) is moved into the answer, not copied.
template <ArgumentName Name, class T>
CommandResult to_result(Arg<Name, T>&& value) {
  return nlohmann::json(static_cast<T&&>(value));
}

template <class F, class... P, std::size_t... I>
CommandResult apply(const ArgumentSource& from, F& handler, std::tuple<P...>*,
                    std::index_sequence<I...>) {
  std::tuple<std::optional<typename Held<P>::type>...> held;
  std::optional<Error> error;
  const bool read = (read_one<P>(from, std::get<I>(held), error) && ...);
  if (!read) return *error;
  if constexpr (std::is_void_v<typename Signature<F>::result>) {
    handler(pass<P>(*std::get<I>(held))...);
    return nlohmann::json();
  } else {
    return to_result(handler(pass<P>(*std::get<I>(held))...));
  }
}

}  // namespace typed

// A handler whose every parameter is an Arg<"name", T>, a const CommandCall& or a const Caller&:
// no argument is read by its place alone.
template <class F>
concept TypedHandler =
    typed::all_parameters(static_cast<typename typed::Signature<F>::params*>(nullptr));

// Reads the arguments `handler` takes from `from` and runs it with them.
template <TypedHandler F>
CommandResult apply_arguments(const ArgumentSource& from, F& handler) {
  using Params = typename typed::Signature<F>::params;
  return typed::apply(from, handler, static_cast<Params*>(nullptr),
                      std::make_index_sequence<std::tuple_size_v<Params>>{});
}

// The same for a handler that only takes what it reads (returning nothing or a Status): the first
// argument that cannot be read, or what the handler says.
template <TypedHandler F>
Status read_into(const ArgumentSource& from, F handler) {
  CommandResult done = apply_arguments(from, handler);
  if (!done) return done.error();
  return Status::ok();
}

// One argument as a handler's parameter A (an Arg<"name", T> of a plain T) reads it.
template <class A>
auto read_argument(const ArgumentSource& from) {
  using Read = typed::Argument<A>;
  static_assert(Read::is_argument, "an Arg<\"name\", T>");
  return Read::Reader::read(from, Read::name);
}

}  // namespace shell
