// Ownership of what a platform hands out, in one pair of templates that every backend uses: a
// unique handle for what has one owner and is given back by a free function, and a shared one for
// what is counted. Each kind of a backend's handles is a one-line alias of one of them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace shell {

// The deleter of a unique handle: gives the value back with `Free`.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* value) const {
    Free(value);
  }
};

// One owner; given back with `Free` by the destructor. Null is the empty value.
template <class T, auto Free>
using Unique = std::unique_ptr<T, FreeWith<Free>>;

// What the C library hands out: a stream, and memory it allocated.
inline void close_stream(std::FILE* stream) { std::fclose(stream); }
inline void free_memory(void* memory) { std::free(memory); }
using FilePtr = Unique<std::FILE, close_stream>;
template <class T>
using MallocPtr = Unique<T, free_memory>;

// Holds one counted reference: `Ref` takes one, `Unref` gives one back.
template <class T, auto Ref, auto Unref>
class Shared {
 public:
  Shared() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static Shared adopt(T* object) { return Shared(object); }
  // Takes a reference of its own.
  static Shared share(T* object) {
    if (object) Ref(object);
    return Shared(object);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  Shared(Shared&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Shared& operator=(Shared&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~Shared() { reset(); }

  void reset() {
    if (object_) Unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Shared(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace shell
