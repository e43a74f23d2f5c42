// The menu of a tray icon as desktop panels read it: exported on the icon's D-Bus connection with
// the com.canonical.dbusmenu interface (version 3). The panel draws the menu itself and reports a
// click with an Event call, which comes back here as the item's id.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbus_handles.hpp"
#include "shell/menu.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

class DBusMenu {
 public:
  // Told the id of a clicked item, on the loop thread, after the panel has had its answer; it may
  // destroy the menu.
  using Clicked = std::function<void(const std::string& item_id)>;

  // Exports an empty menu at `object_path` on `connection`.
  static Result<std::unique_ptr<DBusMenu>> create(GDBusConnection* connection,
                                                  const char* object_path, Clicked clicked);
  ~DBusMenu();
  DBusMenu(const DBusMenu&) = delete;
  DBusMenu& operator=(const DBusMenu&) = delete;

  // Shows `menu` (nothing: an empty menu); panels are told (LayoutUpdated) when it changed.
  // Refuses a menu with an image it cannot encode, and keeps the menu it had.
  Status set_menu(const std::optional<Menu>& menu);
  bool empty() const { return entries_.front().children.empty(); }

  // One item; its index in entries_ is its dbusmenu id, 0 being the root.
  struct Entry {
    MenuItemKind kind = MenuItemKind::submenu;
    std::string id;  // the core's
    std::string label;
    bool enabled = true;
    bool checked = false;
    std::vector<std::string> shortcut;  // modifiers and key, as dbusmenu names them
    std::vector<std::uint8_t> icon_png;
    std::vector<std::int32_t> children;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

 private:
  DBusMenu(GDBusConnection* connection, std::string object_path, Clicked clicked);

  static void on_method_call(GDBusConnection* connection, const gchar* sender,
                             const gchar* object_path, const gchar* interface_name,
                             const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_get_property(GDBusConnection* connection, const gchar* sender,
                                   const gchar* object_path, const gchar* interface_name,
                                   const gchar* property_name, GError** error, gpointer data);

  void method_call(const gchar* method_name, GVariant* parameters,
                   GDBusMethodInvocation* invocation);
  bool known(std::int32_t id) const;
  GVariant* layout(std::int32_t id, std::int32_t depth,
                   const std::vector<std::string>& names) const;
  GVariant* properties(std::int32_t id, const std::vector<std::string>& names) const;
  // The core's id of the item a "clicked" event on `id` reports; none for the root, separators,
  // submenus, disabled items and other events.
  std::optional<std::string> clicked_item(std::int32_t id, const char* event_id) const;

  GObjectPtr<GDBusConnection> connection_;
  std::string object_path_;
  Clicked clicked_;
  std::vector<Entry> entries_ = std::vector<Entry>(1);
  std::uint32_t revision_ = 0;
  Lease lease_;
  ExportedObject exported_;
};

}  // namespace shell::gtk
