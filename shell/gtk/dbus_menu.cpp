/*
 * Turns a menu description into a flat list of entries and serves that list to desktop panels over
 * D-Bus. An entry's index is the id panels use, with the root at 0, so the whole list is built
 * anew for each new menu and swapped in only when it differs. Panels then hear of a new revision
 * and read the tree back through the layout and property calls. Click events travel the other way:
 * an id is checked, mapped to the item's own id and handed to the callback after the call is
 * answered. The indexing helpers do no range check, so ids from the bus must pass known() first.
 */
#include "dbus_menu.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "accelerator_keys.hpp"
#include "shell/accelerator.hpp"
#include "tray_images.hpp"

namespace shell::gtk {
namespace {

// Must stay equal to the interface name in the introspection XML below, since signals are sent
// under this name.
constexpr const char* interface_name = "com.canonical.dbusmenu";

// The argument types here and the format strings in method_call have to agree: g_variant_get
// treats a mismatch as a programming error.
constexpr const char* introspection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// dbusmenu labels mark an access key with "_"; the shell shows labels as written.
std::string escaped_label(const std::string& label) {
  // Doubling keeps the character visible: "save_as" goes out as "save__as".
  std::string escaped;
  for (char c : label) {
    if (c == '_') escaped += '_';
    escaped += c;
  }
  return escaped;
}

// A shortcut as dbusmenu writes it: the modifiers, then the key by its X key name
// ("Control", "Shift", "S"; "F4"; "plus", "Delete").
std::vector<std::string> shortcut_keys(const std::string& text) {
  auto read = parse_accelerator(text);
  if (!read) return {};  // the core checks accelerators when a page sets them
  const Accelerator& accelerator = *read;
  std::vector<std::string> keys;
  if (accelerator.ctrl) keys.emplace_back("Control");
  if (accelerator.alt) keys.emplace_back("Alt");
  if (accelerator.shift) keys.emplace_back("Shift");
  if (accelerator.super) keys.emplace_back("Super");
  switch (accelerator.kind) {
    case Accelerator::KeyKind::character: {
      const char c = accelerator.character;
      // For ASCII letters and digits the key name is the character itself; others need a lookup,
      // as "+" is called "plus".
      if (g_ascii_isalnum(c)) {
        keys.emplace_back(1, c);
      } else {
        const char* name = gdk_keyval_name(gdk_unicode_to_keyval(static_cast<guint32>(c)));
        keys.emplace_back(name ? name : std::string(1, c));
      }
      break;
    }
    case Accelerator::KeyKind::function:
      keys.push_back("F" + std::to_string(accelerator.function));
      break;
    case Accelerator::KeyKind::named: {
      const char* name = gdk_keyval_name(named_keyval(accelerator.named));
      // Without a key the list would hold modifiers alone, so the whole shortcut is dropped.
      if (name == nullptr) return {};
      keys.emplace_back(name);
      break;
    }
  }
  return keys;
}

// Appends `item` and its children to `entries` and gives its id.
Result<std::int32_t> add_entry(const MenuItem& item, std::vector<DBusMenu::Entry>& entries) {
  // The id is the index the entry is about to get. With a submenu first in the menu, the submenu
  // is 1, its two children are 2 and 3, and the next top-level item is 4.
  const auto id = static_cast<std::int32_t>(entries.size());
  DBusMenu::Entry entry;
  entry.kind = item.kind;
  entry.id = item.id;
  entry.label = item.label;
  entry.enabled = item.enabled;
  // A checked flag on an item of another kind is dropped here, so it cannot make set_menu see a
  // change that panels would never be shown.
  entry.checked = item.kind == MenuItemKind::check && item.checked;
  if (item.accelerator && item.kind != MenuItemKind::submenu &&
      item.kind != MenuItemKind::separator) {
    entry.shortcut = shortcut_keys(*item.accelerator);
  }
  if (item.kind == MenuItemKind::icon && item.icon) {
    auto png = png_bytes(*item.icon);
    // Entries already appended stay in the vector on failure; the caller has to discard it.
    if (!png) return errors::because("the icon of menu item \"" + item.label + "\"", png.error());
    entry.icon_png = std::move(*png);
  }
  // Appended before the children are visited, so that the index promised in id is really this
  // entry's.
  entries.push_back(std::move(entry));
  if (item.kind == MenuItemKind::submenu) {
    for (const MenuItem& child : item.items) {
      auto child_id = add_entry(child, entries);
      if (!child_id) return child_id.error();
      // The parent is looked up by index each time: adding children can reallocate the vector, and
      // a reference taken earlier would dangle.
      entries[static_cast<std::size_t>(id)].children.push_back(*child_id);
    }
  }
  return id;
}

// "&s" only borrows the text from the array; emplace_back copies it, so the strings outlive the
// variant.
std::vector<std::string> strings_of(GVariant* array) {
  std::vector<std::string> strings;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const gchar* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text)) strings.emplace_back(text);
  return strings;
}

std::vector<std::int32_t> ints_of(GVariant* array) {
  std::vector<std::int32_t> ints;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  gint32 value = 0;
  while (g_variant_iter_next(&iter, "i", &value)) ints.push_back(value);
  return ints;
}

// Gives a floating value holding a copy of the numbers, which the enclosing g_variant_new takes
// over. An empty vector still gives a typed, empty "ai".
GVariant* int_array(const std::vector<std::int32_t>& ints) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ints.data(), ints.size(),
                                   sizeof(std::int32_t));
}

// Answering uses up the invocation, so callers return at once after this.
void return_unknown_id(GDBusMethodInvocation* invocation, std::int32_t id) {
  g_dbus_method_invocation_return_dbus_error(
      invocation, "org.freedesktop.DBus.Error.InvalidArgs",
      ("the menu has no item " + std::to_string(id)).c_str());
}

}  // namespace

DBusMenu::DBusMenu(GDBusConnection* connection, std::string object_path, Clicked clicked)
    : connection_(GObjectPtr<GDBusConnection>::share(connection)),
      object_path_(std::move(object_path)),
      clicked_(std::move(clicked)) {
  // set_menu starts from a root of the same kind, so setting an empty menu on a new object
  // compares equal and sends no signal.
  entries_.front().kind = MenuItemKind::submenu;
}

Result<std::unique_ptr<DBusMenu>> DBusMenu::create(GDBusConnection* connection,
                                                   const char* object_path, Clicked clicked) {
  std::unique_ptr<DBusMenu> menu(new DBusMenu(connection, object_path, std::move(clicked)));
  // No setter, since the interface declares its properties read-only.
  static constexpr GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  auto exported = export_object(connection, object_path, introspection, vtable, menu.get(),
                                menu->lease_, "the tray icon's menu");
  if (!exported) return exported.error();
  menu->exported_ = std::move(*exported);
  return menu;
}

DBusMenu::~DBusMenu() {
  // Ended before the object leaves the bus, so that a late call meets the null check in the
  // handlers instead of a half-destroyed menu.
  lease_.end();
  exported_.reset();
}

Status DBusMenu::set_menu(const std::optional<Menu>& menu) {
  // Built aside, with the root as element 0; entries_ is not touched until every item has been
  // converted.
  std::vector<Entry> entries(1);
  if (menu) {
    for (const MenuItem& item : menu->items) {
      auto id = add_entry(item, entries);
      if (!id) return id.error();
      entries.front().children.push_back(*id);
    }
  }
  // An equal menu keeps its ids and revision, so panels have nothing to reload.
  if (entries == entries_) return Status::ok();
  entries_ = std::move(entries);
  // Raised before the signal, so the number announced is the one GetLayout gives afterwards; the
  // first change announces 1.
  ++revision_;
  // Parent 0 marks the whole tree as changed: an item added near the top shifts the ids of those
  // after it, so no smaller part could be named. The null destination sends it to every listener.
  g_dbus_connection_emit_signal(connection_.get(), nullptr, object_path_.c_str(), interface_name,
                                "LayoutUpdated", g_variant_new("(ui)", revision_, 0), nullptr);
  return Status::ok();
}

bool DBusMenu::known(std::int32_t id) const {
  // The sign is tested first because a negative id would become a huge index in the cast. With
  // five entries, ids 0 to 4 are known.
  return id >= 0 && static_cast<std::size_t>(id) < entries_.size();
}

GVariant* DBusMenu::properties(std::int32_t id, const std::vector<std::string>& names) const {
  // The id must be known already. An empty names list asks for all properties, and the result is a
  // floating value for the caller to pass on or sink.
  const Entry& entry = entries_[static_cast<std::size_t>(id)];
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  auto add = [&](const char* name, GVariant* value) {
    if (names.empty() || std::find(names.begin(), names.end(), name) != names.end()) {
      g_variant_builder_add(&builder, "{sv}", name, value);
    } else {
      own_variant(value);  // a floating value nobody asked for: sunk and given back
    }
  };
  if (id == 0 || entry.kind == MenuItemKind::submenu) {
    add("children-display", g_variant_new_string("submenu"));
  }
  // The root is only a container: it has no label or state to report.
  if (id == 0) return g_variant_builder_end(&builder);
  if (entry.kind == MenuItemKind::separator) {
    add("type", g_variant_new_string("separator"));
  } else {
    add("label", g_variant_new_string(escaped_label(entry.label).c_str()));
  }
  add("enabled", g_variant_new_boolean(entry.enabled));
  add("visible", g_variant_new_boolean(TRUE));
  if (entry.kind == MenuItemKind::check) {
    add("toggle-type", g_variant_new_string("checkmark"));
    add("toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
  }
  if (!entry.icon_png.empty()) {
    // The bytes are copied into the variant, so a later set_menu may replace the entry freely.
    add("icon-data", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, entry.icon_png.data(),
                                               entry.icon_png.size(), 1));
  }
  if (!entry.shortcut.empty()) {
    GVariantBuilder keys;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
    for (const std::string& key : entry.shortcut) g_variant_builder_add(&keys, "s", key.c_str());
    // A list of key combinations, of which the item has one.
    GVariantBuilder combinations;
    g_variant_builder_init(&combinations, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&combinations, g_variant_builder_end(&keys));
    // Ctrl+S thus goes out as [["Control", "S"]].
    add("shortcut", g_variant_builder_end(&combinations));
  }
  return g_variant_builder_end(&builder);
}

GVariant* DBusMenu::layout(std::int32_t id, std::int32_t depth,
                           const std::vector<std::string>& names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Depth 0 gives the item alone, 1 adds its direct children, and a negative depth gives the whole
  // tree. From the root with depth 2, children are laid out with 1 and grandchildren with 0, which
  // ends the descent. Child ids come from add_entry, so they need no check.
  if (depth != 0) {
    for (std::int32_t child : entries_[static_cast<std::size_t>(id)].children) {
      g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1, names));
    }
  }
  // "av" finishes and consumes the children builder, while "@a{sv}" takes the finished property
  // dictionary as it is.
  return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

std::optional<std::string> DBusMenu::clicked_item(std::int32_t id, const char* event_id) const {
  if (id == 0 || g_strcmp0(event_id, "clicked") != 0) return std::nullopt;
  const Entry& entry = entries_[static_cast<std::size_t>(id)];
  if (!entry.enabled || entry.kind == MenuItemKind::separator ||
      entry.kind == MenuItemKind::submenu) {
    return std::nullopt;
  }
  // Returned as a copy, which stays valid when the menu is replaced or destroyed.
  return entry.id;
}

void DBusMenu::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* method_name, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer data) {
  DBusMenu* self = HandlerData<DBusMenu>::from(data);
  if (self == nullptr) {
    // Even without a menu the call is answered, or the panel would wait until its timeout.
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownObject", "the menu is gone");
    return;
  }
  self->method_call(method_name, parameters, invocation);
}

void DBusMenu::method_call(const gchar* method_name, GVariant* parameters,
                           GDBusMethodInvocation* invocation) {
  const std::string method = method_name;
  if (method == "GetLayout") {
    gint32 parent = 0;
    gint32 depth = 0;
    GVariant* names_array = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names_array);
    // "@as" hands out a new reference, which this owner releases on each way out.
    const GVariantPtr names_owner(names_array);
    if (!known(parent)) return return_unknown_id(invocation, parent);
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(u@(ia{sv}av))", revision_, layout(parent, depth, strings_of(names_array))));
  } else if (method == "GetGroupProperties") {
    GVariant* ids_array = nullptr;
    GVariant* names_array = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids_array, &names_array);
    const GVariantPtr ids_owner(ids_array);
    const GVariantPtr names_owner(names_array);
    std::vector<std::int32_t> ids = ints_of(ids_array);
    // No ids means every item, the root included.
    if (ids.empty()) {
      for (std::size_t i = 0; i < entries_.size(); ++i) ids.push_back(static_cast<std::int32_t>(i));
    }
    const std::vector<std::string> names = strings_of(names_array);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    for (std::int32_t id : ids) {
      // Unknown ids are left out of the answer here, where GetLayout and GetProperty refuse them
      // with an error.
      if (known(id)) g_variant_builder_add(&builder, "(i@a{sv})", id, properties(id, names));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
  } else if (method == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    if (!known(id)) return return_unknown_id(invocation, id);
    // Asks for just this one property, then sinks the floating dictionary so that it lives through
    // the lookup.
    const GVariantPtr found(own_variant(properties(id, {name})));
    GVariant* value = g_variant_lookup_value(found.get(), name, nullptr);
    // Also reached for a valid property that this item lacks, such as "toggle-state" on an item
    // that is not a check item.
    if (value == nullptr) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.InvalidArgs",
          (std::string("the item has no property ") + name).c_str());
      return;
    }
    // The lookup gave a reference of its own; the reply takes another, and this one is released
    // here.
    const GVariantPtr owned(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  } else if (method == "Event") {
    gint32 id = 0;
    const gchar* event_id = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
    if (!known(id)) return return_unknown_id(invocation, id);
    // Worked out before the reply: event_id points into the parameters, which belong to the
    // invocation and may go with it.
    std::optional<std::string> clicked = clicked_item(id, event_id);
    // A copy, because a handler that destroys the menu would otherwise destroy the function it is
    // running in.
    Clicked report = clicked_;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Last: the handler may take the menu away.
    if (clicked && report) report(*clicked);
  } else if (method == "EventGroup") {
    GVariantIter* events = nullptr;
    // This format allocates an iterator, which has to be freed by hand after the loop.
    g_variant_get(parameters, "(a(isvu))", &events);
    std::vector<std::int32_t> unknown;
    std::vector<std::string> clicked;
    gint32 id = 0;
    const gchar* event_id = nullptr;
    std::size_t count = 0;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
      ++count;
      if (!known(id)) {
        unknown.push_back(id);
      } else if (auto item = clicked_item(id, event_id)) {
        // Clicks are collected, not reported, inside the loop: a handler may destroy the menu
        // while later events still need entries_.
        clicked.push_back(std::move(*item));
      }
    }
    g_variant_iter_free(events);
    // Only a group without a single known id is an error. With five entries, events for 1, 99 and
    // 100 return [99, 100] and the click on 1 still counts; an empty group succeeds with an empty
    // list.
    if (count > 0 && unknown.size() == count) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.InvalidArgs", "the menu has none of the items");
      return;
    }
    Clicked report = clicked_;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", int_array(unknown)));
    // From here on only locals are used, as the first handler called may already have destroyed
    // this object.
    for (const std::string& item : clicked) {
      if (report) report(item);
    }
  } else if (method == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (!known(id)) return return_unknown_id(invocation, id);
    // The menu is always up to date: the core hands over every change at once.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    GVariant* ids_array = nullptr;
    g_variant_get(parameters, "(@ai)", &ids_array);
    const GVariantPtr ids_owner(ids_array);
    std::vector<std::int32_t> unknown;
    for (std::int32_t id : ints_of(ids_array)) {
      if (!known(id)) unknown.push_back(id);
    }
    // The first array, of menus needing an update, is always empty. Unlike EventGroup, a group of
    // nothing but unknown ids still gets a normal reply listing them.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", int_array({}), int_array(unknown)));
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
  }
}

GVariant* DBusMenu::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property_name, GError** error, gpointer data) {
  if (HandlerData<DBusMenu>::from(data) == nullptr) {
    // GIO expects the error to be set whenever a getter returns null.
    g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the menu is gone");
    return nullptr;
  }
  const std::string name = property_name;
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") {
    // Read from GTK at each request, so the answer follows the current default direction.
    return g_variant_new_string(gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL ? "rtl"
                                                                                       : "ltr");
  }
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property_name);
  return nullptr;
}

}  // namespace shell::gtk
