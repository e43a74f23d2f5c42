// Ownership of what GLib, GTK and WebKit hand out, in one pair of templates: a unique handle for
// what has one owner and is given back by a free function, and a reference for what is counted.
// Every other type of the backend is a one-line alias of one of them. State that lives as long
// as a GObject is tied to it with `attach`.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace shell::gtk {

// The deleter of a unique handle: gives the value back with `Free`.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* value) const {
    Free(value);
  }
};

// One owner; given back with `Free` by the destructor.
template <class T, auto Free>
using Unique = std::unique_ptr<T, FreeWith<Free>>;

// Holds one counted reference: `Ref` takes one, `Unref` gives one back.
template <class T, auto Ref, auto Unref>
class RefPtr {
 public:
  RefPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static RefPtr adopt(T* object) { return RefPtr(object); }
  // Takes a reference of its own.
  static RefPtr share(T* object) {
    if (object) Ref(object);
    return RefPtr(object);
  }
  RefPtr(const RefPtr&) = delete;
  RefPtr& operator=(const RefPtr&) = delete;
  RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~RefPtr() { reset(); }

  void reset() {
    if (object_) Unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit RefPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

template <class T>
using GObjectPtr = RefPtr<T, g_object_ref, g_object_unref>;
using GCharPtr = Unique<char, g_free>;
using GErrorPtr = Unique<GError, g_error_free>;
using GBytesPtr = Unique<GBytes, g_bytes_unref>;

// Ties `state` to `object` under `key`: it is deleted when the object is finalized (or another
// state is attached under the same key). Gives the state, which the object now owns.
template <class T>
T* attach(gpointer object, const char* key, std::unique_ptr<T> state) {
  T* attached = state.get();
  g_object_set_data_full(G_OBJECT(object), key, state.release(),
                         [](gpointer data) { delete static_cast<T*>(data); });
  return attached;
}

// The state attached to `object` under `key`, or null.
template <class T>
T* attached(gpointer object, const char* key) {
  return static_cast<T*>(g_object_get_data(G_OBJECT(object), key));
}

}  // namespace shell::gtk
