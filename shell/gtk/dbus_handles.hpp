// Ownership of what the backend holds on a D-Bus connection: values, interface descriptions,
// exported objects, owned and watched names. Each is given back by its destructor. Handlers given
// to GDBus hold a rental of their object's lease, so that nothing runs for an object that is gone.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "gobject_ptr.hpp"
#include "lease.hpp"

namespace shell::gtk {

struct GVariantDeleter {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

// Owns `value`, taking over a full reference or sinking a floating one.
inline GVariantPtr own_variant(GVariant* value) {
  return GVariantPtr(value ? g_variant_ref_sink(value) : nullptr);
}

struct DBusNodeInfoDeleter {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};
using DBusNodeInfoPtr = std::unique_ptr<GDBusNodeInfo, DBusNodeInfoDeleter>;

// What GDBus hands back to a handler: the object and its rental. GDBus frees it when the
// registration ends.
template <class T>
struct HandlerData {
  T* self;
  Rental rental;

  // The object, or null once it is gone.
  static T* from(gpointer data) {
    auto* handler = static_cast<HandlerData*>(data);
    return handler->rental ? handler->self : nullptr;
  }
  static gpointer make(T* self, const Lease& lease) { return new HandlerData{self, lease.rent()}; }
  static void free(gpointer data) { delete static_cast<HandlerData*>(data); }
};

// An object exported on a connection; unexported by the destructor.
class ExportedObject {
 public:
  ExportedObject() = default;
  ExportedObject(GDBusConnection* connection, guint id)
      : connection_(GObjectPtr<GDBusConnection>::share(connection)), id_(id) {}
  ExportedObject(ExportedObject&& other) noexcept
      : connection_(std::move(other.connection_)), id_(std::exchange(other.id_, 0)) {}
  ExportedObject& operator=(ExportedObject&& other) noexcept {
    if (this != &other) {
      reset();
      connection_ = std::move(other.connection_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~ExportedObject() { reset(); }

  void reset() {
    if (id_ != 0) g_dbus_connection_unregister_object(connection_.get(), std::exchange(id_, 0));
    connection_.reset();
  }

 private:
  GObjectPtr<GDBusConnection> connection_;
  guint id_ = 0;
};

// An id from g_bus_own_name_on_connection or g_bus_watch_name_on_connection, given back with
// `Release` (g_bus_unown_name or g_bus_unwatch_name).
template <void (*Release)(guint)>
class BusNameId {
 public:
  BusNameId() = default;
  explicit BusNameId(guint id) : id_(id) {}
  BusNameId(BusNameId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  BusNameId& operator=(BusNameId&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~BusNameId() { reset(); }

  void reset() {
    if (id_ != 0) Release(std::exchange(id_, 0));
  }

 private:
  guint id_ = 0;
};

using OwnedBusName = BusNameId<g_bus_unown_name>;
using WatchedBusName = BusNameId<g_bus_unwatch_name>;

}  // namespace shell::gtk
