/*
 * Puts tray icons on the session bus as objects that panels query and click. An icon is built in
 * one pass: connect, fill the menu and the state, export the object, then ask for a bus name and
 * watch for the watcher. Registration waits until both the name is owned and a watcher is present,
 * whichever comes last. Property reads are answered from the stored TrayState, so update replaces
 * that state before it emits change signals. Callbacks reach their icon through a lease, which the
 * destructor ends first, so late ones find no icon.
 */
#include "status_notifier.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "dbus_handles.hpp"
#include "dbus_menu.hpp"
#include "gobject_ptr.hpp"
#include "native_errors.hpp"
#include "tray_images.hpp"
#include "tray_menu_popup.hpp"
#include "xembed_tray_icon.hpp"

namespace shell::gtk {
namespace {

constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls against this XML before the handlers run, so they see only the
// members listed here, with the listed argument types. A method or property added here needs its
// branch in on_method_call or property as well.
constexpr const char* introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// A hidden icon stays exported and registered; only this word changes, and update sends it along
// with NewStatus.
const char* status_text(bool visible) { return visible ? "Active" : "Passive"; }

// The element type is passed explicitly because an array without children gives GVariant nothing
// to infer it from. The result is floating: the container or reply that takes it becomes its
// owner.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Whether a StatusNotifierWatcher is on the bus now; no answer counts as none.
bool watcher_on(GDBusConnection* connection) {
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  gboolean owned = FALSE;
  // A failed call leaves reply null, so owned keeps its FALSE.
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

}  // namespace

// One icon on a connection of its own.
class StatusNotifierItem {
 public:
  // Refuses where no panel would show the icon: no watcher, and no XEmbed tray either.
  static Result<std::unique_ptr<StatusNotifierItem>> create(const TrayState& tray,
                                                            const TrayListener& listener,
                                                            Rental owner);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  Status update(const TrayState& tray);

 private:
  using Handler = HandlerData<StatusNotifierItem>;

  StatusNotifierItem(GObjectPtr<GDBusConnection> connection, const TrayListener& listener,
                     Rental owner)
      : listener_(listener),
        owner_(std::move(owner)),
        connection_(std::move(connection)),
        cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property_name, GError** error, gpointer data);
  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data);
  static void on_name_lost(GDBusConnection*, const gchar*, gpointer data);
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer data);

  GVariant* property(const std::string& name) const;
  GVariant* pixmaps() const;
  void emit(const char* signal, GVariant* parameters = nullptr) const;
  void register_with_watcher();
  // Reports a click on the icon, then shows the menu if `show_menu`.
  void clicked(MouseButton button, PhysicalPosition position, bool show_menu);

  // Refers to the member of StatusNotifierItems, so an icon must not outlive that object.
  const TrayListener& listener_;
  // Tells whether StatusNotifierItems still lives. Menu callbacks keep a copy, because they can
  // run after this icon is gone.
  Rental owner_;
  GObjectPtr<GDBusConnection> connection_;
  // Ends a registration call that is still under way when the icon is destroyed.
  GObjectPtr<GCancellable> cancellable_;
  std::string bus_name_;
  TrayState tray_;
  std::vector<std::uint8_t> pixels_;  // of tray_.icon, as ARGB32
  // Registration needs this flag and the next one; bus callbacks set them, in either order.
  bool name_owned_ = false;
  bool watcher_present_ = false;
  // The handler data of the bus callbacks is made from this lease. Once it has ended,
  // Handler::from gives them null instead of a destroyed icon.
  Lease lease_;
  // The icon in an XEmbed tray while no watcher shows it (X11 only).
  std::unique_ptr<XEmbedTrayIcon> fallback_;
  std::unique_ptr<DBusMenu> menu_;
  ExportedObject exported_;
  OwnedBusName name_;
  WatchedBusName watcher_;
};

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(const TrayState& tray,
                                                                       const TrayListener& listener,
                                                                       Rental owner) {
  GError* raw_error = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!address) {
    return from_gerror(error.get(), "there is no session bus to show the tray icon on");
  }
  // GLib expects a null error pointer at the start of each call, so the variable is cleared before
  // it is used again.
  raw_error = nullptr;
  // A connection opened by address is private, unlike the shared one of g_bus_get_sync, so closing
  // it ends this icon and no other. The flags make GLib authenticate and say Hello to the bus,
  // which assigns the unique name used below.
  GDBusConnection* connected = g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error);
  error.reset(raw_error);
  if (connected == nullptr) {
    return from_gerror(error.get(), "cannot reach the session bus to show the tray icon");
  }
  auto connection = GObjectPtr<GDBusConnection>::adopt(connected);
  const bool watcher = watcher_on(connected);
  if (!watcher && !xembed_tray_present()) {
    g_dbus_connection_close(connected, nullptr, nullptr, nullptr);
    return errors::unsupported("show tray icons");
  }
  // From here on the item owns the connection: each early return below runs the destructor, which
  // closes it.
  std::unique_ptr<StatusNotifierItem> item(
      new StatusNotifierItem(std::move(connection), listener, std::move(owner)));

  // A menu click reports to the listener, which outlives every icon.
  auto menu = DBusMenu::create(connected, menu_path, [&listener](const std::string& item_id) {
    auto report = listener.menu_event;
    if (report) report(item_id);
  });
  if (!menu) return menu.error();
  item->menu_ = std::move(*menu);
  if (Status set = item->menu_->set_menu(tray.menu); !set) return set.error();
  // The state and the pixels are stored before the object is exported, so the first property read
  // already finds them.
  item->tray_ = tray;
  if (tray.icon) item->pixels_ = argb32_pixels(*tray.icon);
  // Without a watcher, the check above has already established that an XEmbed tray is present.
  if (!watcher) item->fallback_ = XEmbedTrayIcon::create(tray, listener, item->owner_);

  // There is no setter because every property in the XML is read-only.
  static constexpr GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  auto exported = export_object(connected, item_path, introspection, vtable, item.get(),
                                item->lease_, "the tray icon");
  if (!exported) return exported.error();
  item->exported_ = std::move(*exported);

  // The connection's unique name (":1.42") makes the icon's name unique on the bus.
  std::string suffix = g_dbus_connection_get_unique_name(connected);
  // Neither the colon nor an element starting with a digit is allowed in a well-known name.
  // ":1.42" becomes "1_42", and process 4711 asks for "org.kde.StatusNotifierItem-4711-1_42".
  suffix.erase(0, 1);
  for (char& c : suffix) {
    if (c == '.') c = '_';
  }
  item->bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + suffix;
  // With DO_NOT_QUEUE a name that is already taken is reported as lost at once instead of being
  // waited for. The callbacks come from the main loop, after create has returned.
  item->name_ = OwnedBusName(g_bus_own_name_on_connection(
      connected, item->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired,
      on_name_lost, Handler::make(item.get(), item->lease_), Handler::free));
  // GLib reports the present state first, so one of the two callbacks runs even if no watcher ever
  // comes or goes. Without a watcher that is on_watcher_vanished, which keeps the fallback made
  // above.
  item->watcher_ = WatchedBusName(g_bus_watch_name_on_connection(
      connected, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
      on_watcher_vanished, Handler::make(item.get(), item->lease_), Handler::free));
  return item;
}

StatusNotifierItem::~StatusNotifierItem() {
  // Comes first, so that no callback set off or still queued during the steps below reaches a
  // half-destroyed icon.
  lease_.end();
  fallback_.reset();
  // The cancelled call still runs on_registered, which frees its handler data and finds no icon.
  g_cancellable_cancel(cancellable_.get());
  // The watch, the name, the object and the menu all use the connection, so they are released
  // while it is still open.
  watcher_.reset();
  name_.reset();
  exported_.reset();
  menu_.reset();
  // Leaving the bus takes whatever is left with it; the watcher sees the name vanish.
  g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
}

Status StatusNotifierItem::update(const TrayState& tray) {
  // The menu goes first because it is the step that can fail: on an error the stored state and the
  // pixels are still the old ones and no signal has gone out.
  if (Status set = menu_->set_menu(tray.menu); !set) return set;
  // The differences are taken before tray_ is overwritten; afterwards both sides would be equal
  // and no signal would be sent.
  const bool new_title = tray.title != tray_.title;
  const bool new_icon = tray.icon != tray_.icon;
  const bool new_tooltip = tray.tooltip != tray_.tooltip;
  const bool new_status = tray.visible != tray_.visible;
  tray_ = tray;
  if (fallback_) fallback_->update(tray);
  // The pixels must match the new size in tray_ before NewIcon makes panels read IconPixmap again.
  if (new_icon) pixels_ = tray.icon ? argb32_pixels(*tray.icon) : std::vector<std::uint8_t>{};
  if (new_title) emit("NewTitle");
  if (new_icon) emit("NewIcon");
  if (new_tooltip) emit("NewToolTip");
  if (new_status) emit("NewStatus", g_variant_new("(s)", status_text(tray.visible)));
  return Status::ok();
}

void StatusNotifierItem::emit(const char* signal, GVariant* parameters) const {
  // The null destination makes this a broadcast. Apart from NewStatus the signals carry no value;
  // panels read the property again.
  g_dbus_connection_emit_signal(connection_.get(), nullptr, item_path, item_interface, signal,
                                parameters, nullptr);
}

GVariant* StatusNotifierItem::pixmaps() const {
  if (!tray_.icon) return empty_pixmaps();
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // The single entry holds width, height and the bytes in ARGB order: a 2 by 2 icon gives 2, 2 and
  // 16 bytes. The @ in the format takes the finished byte array, which has its own copy of
  // pixels_.
  g_variant_builder_add(
      &builder, "(ii@ay)", static_cast<gint32>(tray_.icon->width()),
      static_cast<gint32>(tray_.icon->height()),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels_.data(), pixels_.size(), 1));
  return g_variant_builder_end(&builder);
}

GVariant* StatusNotifierItem::property(const std::string& name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(tray_.key.c_str());
  if (name == "Title") return g_variant_new_string(tray_.title.value_or("").c_str());
  if (name == "Status") return g_variant_new_string(status_text(tray_.visible));
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return pixmaps();
  // No icon comes from a theme (IconThemePath: a KDE addition that swaybar and others read).
  if (name == "IconName" || name == "IconThemePath" || name == "OverlayIconName" ||
      name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
  if (name == "ToolTip") {
    // The fields are icon name, icon pixmaps, title and description; the tooltip text goes out as
    // the title.
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tray_.tooltip.value_or("").c_str(),
                         "");
  }
  // Without a menu a left click is the page's to handle, whatever the icon says.
  if (name == "ItemIsMenu") {
    return g_variant_new_boolean(tray_.show_menu_on_left_click && !menu_->empty());
  }
  if (name == "Menu") return g_variant_new_object_path(menu_path);
  // Null means an unknown name, which on_get_property turns into a D-Bus error.
  return nullptr;
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* property_name,
                                              GError** error, gpointer data) {
  const StatusNotifierItem* self = Handler::from(data);
  GVariant* value = self ? self->property(property_name) : nullptr;
  // GDBus requires an error to be set whenever a getter returns null, so an icon that is gone is
  // answered in the same way as an unknown property.
  if (value == nullptr) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s",
                property_name);
  }
  return value;
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method_name, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer data) {
  StatusNotifierItem* self = Handler::from(data);
  if (self == nullptr) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownObject", "the tray icon is gone");
    return;
  }
  const std::string method = method_name;
  // Activate is the primary click (left), SecondaryActivate the secondary one (middle), and
  // ContextMenu asks the icon to show its menu (a right click, or any click on hosts that leave
  // menus to the icon). A host that calls Activate although the icon says it is a menu gets the
  // menu as well.
  std::optional<MouseButton> button;
  bool show_menu = false;
  if (method == "Activate") {
    button = MouseButton::left;
    show_menu = self->tray_.show_menu_on_left_click;
  } else if (method == "SecondaryActivate") {
    button = MouseButton::middle;
  } else if (method == "ContextMenu") {
    button = MouseButton::right;
    show_menu = true;
  } else if (method != "Scroll") {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    return;
  }
  // Each invocation must be answered exactly once. The answer goes out before the click is
  // handled, so the panel does not wait for the application's handler or the menu.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (!button) return;  // the shell reports no wheel events of tray icons
  gint32 x = 0;
  gint32 y = 0;
  g_variant_get(parameters, "(ii)", &x, &y);
  self->clicked(*button, {x, y}, show_menu);
}

void StatusNotifierItem::clicked(MouseButton button, PhysicalPosition position, bool show_menu) {
  TrayEvent event;
  event.key = tray_.key;
  event.kind = TrayEventKind::click;
  event.button = button;
  // The panel reports a finished click and no separate press, so a single event with the button up
  // stands for it.
  event.button_state = MouseButtonState::up;
  event.position = position;
  // Taken before the handler runs, because the handler may destroy this object.
  const Rental alive = lease_.rent();
  // The handler may change or take the icon away.
  auto report = listener_.tray_event;
  if (report) report(event);
  // alive is a local and is tested first: if it is false, tray_ must not be read any more. The
  // menu is looked up only now, so a menu the handler has just changed is the one shown.
  if (!alive || !show_menu || !tray_.menu || tray_.menu->items.empty()) return;
  // The callback captures this reference and a copy of owner_ rather than this, so a menu still
  // open after its icon was removed can report its click. owner is tested before the listener is
  // touched.
  const TrayListener& listener = listener_;
  popup_tray_menu(*tray_.menu, position, [owner = owner_, &listener](const std::string& id) {
    if (owner && listener.menu_event) listener.menu_event(id);
  });
}

void StatusNotifierItem::register_with_watcher() {
  // Called from both on_name_acquired and on_watcher_appeared; the earlier of the two returns here
  // and the later one makes the call.
  if (!name_owned_ || !watcher_present_) return;
  // The icon stays on the bus whatever the watcher answers, and registers again with the next
  // watcher to appear.
  g_dbus_connection_call(connection_.get(), watcher_name, "/StatusNotifierWatcher", watcher_name,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), on_registered,
                         Handler::make(this, lease_));
}

void StatusNotifierItem::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  // The call was given no free function for its data, so this callback owns it, also after an
  // error or a cancellation.
  const std::unique_ptr<Handler> handler(static_cast<Handler*>(data));
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
  GErrorPtr error(raw_error);
  // Taken by the panel: one icon is enough. One the watcher refused stays in the XEmbed tray.
  StatusNotifierItem* self = Handler::from(handler.get());
  // The watcher may have vanished while its reply was on the way. Dropping the fallback then would
  // leave the icon shown nowhere, hence the test of watcher_present_.
  if (reply && self != nullptr && self->watcher_present_) self->fallback_.reset();
}

void StatusNotifierItem::on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
  if (auto* self = Handler::from(data)) {
    self->name_owned_ = true;
    self->register_with_watcher();
  }
}

void StatusNotifierItem::on_name_lost(GDBusConnection*, const gchar*, gpointer data) {
  // Also runs when the name could not be had in the first place. No registration is sent until the
  // name is acquired.
  if (auto* self = Handler::from(data)) self->name_owned_ = false;
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*,
                                             gpointer data) {
  if (auto* self = Handler::from(data)) {
    self->watcher_present_ = true;
    self->register_with_watcher();
  }
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  if (auto* self = Handler::from(data)) {
    self->watcher_present_ = false;
    // A fallback can still be there, from create or because no registration has succeeded yet; it
    // is kept, so the icon does not appear twice.
    if (!self->fallback_) {
      self->fallback_ = XEmbedTrayIcon::create(self->tray_, self->listener_, self->owner_);
    }
  }
}

StatusNotifierItems::StatusNotifierItems(TrayListener listener) : listener_(std::move(listener)) {}

// The lease ends before any member is destroyed. Then items_ goes first, being declared last,
// while the listener its icons refer to still exists.
StatusNotifierItems::~StatusNotifierItems() { lease_.end(); }

Status StatusNotifierItems::show(const TrayState& tray) {
  if (auto found = items_.find(tray.key); found != items_.end()) {
    // If the update fails, the icon stays in the map and remains shown.
    return found->second->update(tray);
  }
  // An icon enters the map only once it is complete, so after a failure a later call with the same
  // key starts afresh.
  auto item = StatusNotifierItem::create(tray, listener_, lease_.rent());
  if (!item) return item.error();
  items_.emplace(tray.key, std::move(*item));
  return Status::ok();
}

void StatusNotifierItems::remove(std::string_view key) {
  // Erasing runs the icon's destructor, which may happen inside that icon's own click handler;
  // clicked checks for this.
  if (auto found = items_.find(key); found != items_.end()) items_.erase(found);
}

}  // namespace shell::gtk
