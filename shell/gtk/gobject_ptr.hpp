// Ownership of what GLib and GObject hand out, as aliases of the backends' handle templates
// (shell/backend/unique_handle.hpp). State that lives as long as a GObject is tied to it with
// `attach`.
#pragma once

#include <glib-object.h>

#include <memory>

#include "shell/backend/unique_handle.hpp"

namespace shell::gtk {

template <class T>
using GObjectPtr = Shared<T, g_object_ref, g_object_unref>;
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
