// Ownership of what the backend holds on a D-Bus connection: values, interface descriptions,
// exported objects, owned and watched names. Each is given back by its destructor. Handlers given
// to GDBus hold a rental of their object's lease, so that nothing runs for an object that is gone.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "gobject_ptr.hpp"
#include "native_errors.hpp"
#include "shell/backend/lease.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

using GVariantPtr = Unique<GVariant, g_variant_unref>;

// Owns `value`, taking over a full reference or sinking a floating one.
inline GVariantPtr own_variant(GVariant* value) {
  return GVariantPtr(value ? g_variant_ref_sink(value) : nullptr);
}

using DBusNodeInfoPtr = Unique<GDBusNodeInfo, g_dbus_node_info_unref>;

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

// An object exported on a connection, with the interface description it was exported with;
// unexported by the destructor.
class ExportedObject {
 public:
  ExportedObject() = default;
  ExportedObject(GDBusConnection* connection, guint id, DBusNodeInfoPtr info)
      : connection_(GObjectPtr<GDBusConnection>::share(connection)),
        info_(std::move(info)),
        id_(id) {}
  ExportedObject(ExportedObject&& other) noexcept
      : connection_(std::move(other.connection_)),
        info_(std::move(other.info_)),
        id_(std::exchange(other.id_, 0)) {}
  ExportedObject& operator=(ExportedObject&& other) noexcept {
    if (this != &other) {
      reset();
      connection_ = std::move(other.connection_);
      info_ = std::move(other.info_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~ExportedObject() { reset(); }

  void reset() {
    if (id_ != 0) g_dbus_connection_unregister_object(connection_.get(), std::exchange(id_, 0));
    info_.reset();
    connection_.reset();
  }

 private:
  GObjectPtr<GDBusConnection> connection_;
  DBusNodeInfoPtr info_;
  guint id_ = 0;
};

// Exports the one interface that `introspection` describes at `path`. Calls reach `self` through
// `vtable` for as long as `lease` lasts. `what` names the object in the errors.
template <class T>
Result<ExportedObject> export_object(GDBusConnection* connection, const char* path,
                                     const char* introspection, const GDBusInterfaceVTable& vtable,
                                     T* self, const Lease& lease, std::string_view what) {
  GError* raw_error = nullptr;
  DBusNodeInfoPtr info(g_dbus_node_info_new_for_xml(introspection, &raw_error));
  GErrorPtr error(raw_error);
  if (!info) {
    return from_gerror(error.get(), "the interface of " + std::string(what) + " cannot be read");
  }
  raw_error = nullptr;
  const guint id = g_dbus_connection_register_object(connection, path, info->interfaces[0], &vtable,
                                                     HandlerData<T>::make(self, lease),
                                                     HandlerData<T>::free, &raw_error);
  error.reset(raw_error);
  if (id == 0) return from_gerror(error.get(), std::string(what) + " cannot be exported");
  return ExportedObject(connection, id, std::move(info));
}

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
