// The GTK backend's tray icons as a panel sees them: over D-Bus, on a private session bus of the
// test's own (GTestDBus), with a minimal StatusNotifierWatcher standing in for the panel.
#include "status_notifier.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dbus_handles.hpp"
#include "gobject_ptr.hpp"

namespace shell::gtk {
namespace {

constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* menu_interface = "com.canonical.dbusmenu";

// Runs the loop until `done` holds. The guard only keeps a broken build from hanging the run.
bool wait_until(const std::function<bool()>& done) {
  // The timer callback writes to this local, so the timer must be gone before the function
  // returns.
  bool expired = false;
  const guint guard = g_timeout_add_seconds(
      30,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        // Returning G_SOURCE_REMOVE destroys the timer, which is why the removal below is skipped
        // once `expired` is set: its id is no longer valid then.
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(guard);
  // Asks once more instead of returning `!expired`, so a condition that came true in the same turn
  // of the loop as the guard still counts.
  return done();
}

// Prints with type annotations, so the expected texts in the tests carry them: an object path
// reads `objectpath '/MenuBar'`, a byte `byte 0x44`, an empty array `@a(iiay) []`. A string or an
// int32 needs no annotation. GLib allocates the text, and the pointer frees it after the copy.
std::string printed(GVariant* value) {
  GCharPtr text(g_variant_print(value, TRUE));
  return text.get();
}

// Opens a connection of its own rather than GLib's shared one, so the client and the watcher are
// separate peers on the bus, each with its own unique name. The message bus flag makes GDBus say
// Hello to the daemon, without which names and calls would not work. A failure is recorded with
// GLib's message and gives an empty pointer.
GObjectPtr<GDBusConnection> connect(const char* address) {
  GError* raw_error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  EXPECT_NE(connection, nullptr) << (error ? error->message : "");
  return GObjectPtr<GDBusConnection>::adopt(connection);
}

// The answer of one call, or its error text. The loop runs meanwhile: the icons answer on it.
struct Reply {
  GVariantPtr value;
  std::string error;
};

// Calls asynchronously and turns the main loop until the answer is in. The icons live in this same
// thread and answer from that loop, so a synchronous call would block the very code that has to
// reply. A floating `parameters` is consumed by the call; null means no arguments.
Reply call(GDBusConnection* connection, const std::string& destination, const char* path,
           const char* interface_name, const char* method, GVariant* parameters) {
  // Shared between this frame and the callback through a plain pointer, so the frame has to stay
  // until `done` is set.
  struct Pending {
    bool done = false;
    Reply reply;
  } pending;
  g_dbus_connection_call(
      connection, destination.c_str(), path, interface_name, method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* waiting = static_cast<Pending*>(data);
        GError* raw_error = nullptr;
        // Finishing the call gives either a value or an error, so exactly one member of the reply
        // is filled. Callers test `value` and print `error` when it is null.
        waiting->reply.value.reset(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
        GErrorPtr error(raw_error);
        if (error) waiting->reply.error = error->message;
        waiting->done = true;
      },
      &pending);
  EXPECT_TRUE(wait_until([&] { return pending.done; })) << method;
  return std::move(pending.reply);
}

// A stand-in for the panel's watcher: takes registrations and sees registered names vanish.
class Watcher {
 public:
  // Exports the object before asking for the name: whoever reacts to the name's appearance can
  // then call the object at once. The constructor returns only when the bus has granted the name,
  // so a tray shown right afterwards finds a watcher.
  explicit Watcher(const char* address) : connection_(connect(address)) {
    GError* raw_error = nullptr;
    DBusNodeInfoPtr info(g_dbus_node_info_new_for_xml(R"(<node>
      <interface name="org.kde.StatusNotifierWatcher">
        <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
        <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
        <property name="ProtocolVersion" type="i" access="read"/>
      </interface></node>)",
                                                      &raw_error));
    GErrorPtr error(raw_error);
    static constexpr GDBusInterfaceVTable vtable = {on_register, on_property, nullptr, {}};
    const guint id =
        g_dbus_connection_register_object(connection_.get(), "/StatusNotifierWatcher",
                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
    // The interface description is read for the registration above before it is moved; from here
    // on the exported object holds it together with the registration id.
    exported_ = ExportedObject(connection_.get(), id, std::move(info));
    name_ = OwnedBusName(g_bus_own_name_on_connection(
        connection_.get(), "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<Watcher*>(data)->owns_name_ = true;
        },
        nullptr, this, nullptr));
    EXPECT_TRUE(wait_until([this] { return owns_name_; }));
  }
  // Leaves the bus, as a panel that quits: its name vanishes.
  ~Watcher() {
    // The watches go first, since their callbacks append to `vanished` of this object. The name
    // and the object follow while the connection is still open, and the connection is closed last.
    watches_.clear();
    name_.reset();
    exported_.reset();
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }
  // GDBus callbacks keep the address of this object, so it must not be copied. The fixture builds
  // it in place inside its optional for the same reason.
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  std::vector<std::string> registered;
  std::vector<std::string> vanished;

 private:
  // Takes a registration. The service string is borrowed from `parameters`, so it is copied into
  // `registered`. The name is then watched: GDBus also calls the vanished handler when a name has
  // no owner at the time the watch begins, so an item that registers before it owns its name would
  // be listed in `vanished`.
  static void on_register(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    self->registered.emplace_back(service);
    self->watches_.emplace_back(g_bus_watch_name_on_connection(
        self->connection_.get(), service, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar* name, gpointer watcher) {
          static_cast<Watcher*>(watcher)->vanished.emplace_back(name);
        },
        self, nullptr));
    // The method has no result, but it must still be answered, or the caller would wait until its
    // call times out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  // The interface declares two properties, so whatever is not ProtocolVersion is
  // IsStatusNotifierHostRegistered, answered with true: a host is there to show icons.
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError**, gpointer) {
    return g_strcmp0(name, "ProtocolVersion") == 0 ? g_variant_new_int32(0)
                                                   : g_variant_new_boolean(TRUE);
  }

  // Declared first and so destroyed last: the members below are bound to this connection.
  GObjectPtr<GDBusConnection> connection_;
  ExportedObject exported_;
  OwnedBusName name_;
  std::vector<WatchedBusName> watches_;
  // Set by the name callback while the constructor turns the loop; it is not cleared again.
  bool owns_name_ = false;
};

// As RGBA the pixels are 11 22 33 44 and ff 00 80 01. The tray test expects them with alpha first,
// as 44 11 22 33 and 01 ff 00 80.
Image two_pixels() {
  // Two pixels whose four channels differ, so that any swap of bytes shows.
  return Image::from_rgba(2, 1, {0x11, 0x22, 0x33, 0x44, 0xff, 0x00, 0x80, 0x01}).value();
}

MenuItem item(MenuItemKind kind, std::string id, std::string label) {
  MenuItem made;
  made.kind = kind;
  made.id = std::move(id);
  made.label = std::move(label);
  return made;
}

// One menu with each kind of item the tests ask about: plain, checked, separator, submenu, icon
// and disabled. The order matters, because the layout numbers the items depth first and the tests
// address them by those numbers. Inserting an item shifts the later ones in the tables of the
// layout, click and AboutToShow tests.
Menu tray_menu() {
  Menu menu;
  menu.id = "m1";
  MenuItem open = item(MenuItemKind::text, "open", "Open");
  open.accelerator = "CmdOrCtrl+Shift+O";
  MenuItem mute = item(MenuItemKind::check, "mute", "Mute");
  mute.checked = true;
  MenuItem more = item(MenuItemKind::submenu, "more", "More");
  // The underscore is there for the layout test, which expects it doubled in the exported label.
  more.items.push_back(item(MenuItemKind::text, "save", "Save_as"));
  MenuItem picture = item(MenuItemKind::icon, "picture", "Picture");
  picture.icon = two_pixels();
  more.items.push_back(picture);
  MenuItem off = item(MenuItemKind::text, "off", "Off");
  off.enabled = false;
  off.accelerator = "Alt+F4";
  // The list copies its items, so `more` and `off` have to be complete before this line.
  menu.items = {open, mute, item(MenuItemKind::separator, "3", ""), more, off};
  return menu;
}

// Builds an equal state on each call with the same key. Tests change one field of a fresh copy and
// show it, so a difference seen on the bus comes from that field alone.
TrayState full_tray(std::string key = "tray-1") {
  TrayState tray;
  tray.key = std::move(key);
  tray.icon = two_pixels();
  tray.tooltip = "Corvel is running";
  tray.title = "Corvel";
  tray.menu = tray_menu();
  return tray;
}

// Gives each test a private bus, a client connection that plays the panel's calls, and the icons
// under test. The watcher is left out until a test starts it, since its absence is a case of its
// own. Icons, client and watcher share one thread and one main loop, which turns only inside
// wait_until and thus inside call; what they report collects in the vectors below.
class StatusNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = GObjectPtr<GTestDBus>::adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
    // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it. This comes before the icons are
    // made, because they are given no address.
    g_test_dbus_up(bus_.get());
    address_ = g_test_dbus_get_bus_address(bus_.get());
    client_ = connect(address_.c_str());
    trays_.emplace(TrayListener{[this](const TrayEvent& event) {
                                  // The event is copied before the icon is removed, so the record
                                  // does not depend on anything the removal destroys.
                                  events_.push_back(event);
                                  if (remove_on_event_) trays_->remove(event.key);
                                },
                                [this](const std::string& id) { clicked_.push_back(id); }});
  }

  void TearDown() override {
    // Everything that uses the bus is let go before the daemon stops. g_test_dbus_down also waits
    // for GLib's shared bus connection to be released, so a holder left alive would delay it.
    trays_.reset();
    watcher_.reset();
    client_.reset();
    g_test_dbus_down(bus_.get());
  }

  void start_watcher() { watcher_.emplace(address_.c_str()); }

  // The name of the one icon the watcher took.
  std::string registered_name() {
    EXPECT_TRUE(wait_until([this] { return !watcher_->registered.empty(); }));
    // The expectation above does not end the function, so the list may still be empty here, and
    // front() needs an element.
    return watcher_->registered.empty() ? std::string() : watcher_->registered.front();
  }

  // Reads one property through the standard Properties interface, whose answer is a variant inside
  // a tuple. The box is removed, so a title arrives as 'Corvel' and not as (<'Corvel'>,). `inner`
  // has its own reference and therefore outlives the tuple that the reset releases.
  Reply get(const std::string& name, const char* path, const char* interface_name,
            const char* property) {
    Reply reply = call(client_.get(), name, path, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", interface_name, property));
    if (reply.value) {
      GVariant* inner = nullptr;
      g_variant_get(reply.value.get(), "(v)", &inner);
      reply.value.reset(inner);
    }
    return reply;
  }

  std::string item_property(const std::string& name, const char* property) {
    Reply reply = get(name, "/StatusNotifierItem", item_interface, property);
    // An error becomes part of the text, so a failed read shows its reason in the comparison's
    // message.
    return reply.value ? printed(reply.value.get()) : "error: " + reply.error;
  }

  // Asks the bus daemon itself, not the icon. A failed call counts as not on the bus.
  bool on_bus(const std::string& name) {
    Reply reply = call(client_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()));
    // GVariant writes a gboolean, which is an int; a C++ bool would be too small to receive it.
    gboolean has = FALSE;
    if (reply.value) g_variant_get(reply.value.get(), "(b)", &has);
    return has != FALSE;
  }

  // Records the signals `name` sends from now on ("Interface.Member").
  void listen_to(const std::string& name) {
    // Path, interface and member are left open, so any signal from `name` is recorded. That lets a
    // test require that the expected signal came alone.
    subscription_ = g_dbus_connection_signal_subscribe(
        client_.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar* interface_name,
           const gchar* member, GVariant*, gpointer data) {
          std::string signal = interface_name;
          // Keeps the last part of the interface name: org.kde.StatusNotifierItem with NewTitle
          // becomes StatusNotifierItem.NewTitle, and com.canonical.dbusmenu with LayoutUpdated
          // becomes dbusmenu.LayoutUpdated.
          signal = signal.substr(signal.rfind('.') + 1) + "." + member;
          static_cast<StatusNotifierTest*>(data)->signals_.push_back(signal);
        },
        this, nullptr);
    // One round trip to the bus: the match rule holds before the next signal is sent.
    Reply id = call(client_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus", "GetId", nullptr);
    ASSERT_TRUE(id.value) << id.error;
  }

  void stop_listening() {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(client_.get(), subscription_);
    // Zero stands for no subscription, so a second call does nothing.
    subscription_ = 0;
  }

  GObjectPtr<GTestDBus> bus_;
  std::string address_;
  GObjectPtr<GDBusConnection> client_;
  std::optional<Watcher> watcher_;
  std::optional<StatusNotifierItems> trays_;
  std::vector<TrayEvent> events_;
  std::vector<std::string> clicked_;
  std::vector<std::string> signals_;
  guint subscription_ = 0;
  // When set, the tray listener removes the icon from inside its own event.
  bool remove_on_event_ = false;
};

TEST_F(StatusNotifierTest, RegistersWithTheWatcherAndShowsTheState) {
  start_watcher();
  ASSERT_TRUE(trays_->show(full_tray()));
  const std::string name = registered_name();
  // Only the beginning is compared: the process id is known, while what follows the last dash is
  // left to the icon.
  EXPECT_EQ(name.rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0), 0u)
      << name;
  EXPECT_TRUE(on_bus(name));

  const std::pair<const char*, const char*> properties[] = {
      {"Category", "'ApplicationStatus'"},
      {"Id", "'tray-1'"},
      {"Title", "'Corvel'"},
      {"Status", "'Active'"},
      {"ToolTip", "('', @a(iiay) [], 'Corvel is running', '')"},
      {"Menu", "objectpath '/MenuBar'"},
      {"ItemIsMenu", "true"},
      {"IconThemePath", "''"},
      // A, R, G, B for each pixel: straight alpha, network byte order.
      {"IconPixmap", "[(2, 1, [byte 0x44, 0x11, 0x22, 0x33, 0x01, 0xff, 0x00, 0x80])]"},
  };
  for (const auto& [property, expected] : properties) {
    EXPECT_EQ(item_property(name, property), expected) << property;
  }
  // Panels read everything at once: one property without a value would fail the whole read.
  Reply all = call(client_.get(), name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                   "GetAll", g_variant_new("(s)", item_interface));
  ASSERT_TRUE(all.value) << all.error;
  GVariantPtr values(g_variant_get_child_value(all.value.get(), 0));
  // Counts the entries of the a{sv} dictionary that GetAll returns. The table above names nine of
  // the sixteen; a property added to the item changes this number.
  EXPECT_EQ(g_variant_n_children(values.get()), 16u);
}

// Goes through the four combinations: ItemIsMenu is true only if the option is set and a menu
// exists. The key stays the same, so each round updates one icon and the registered name remains
// valid.
TEST_F(StatusNotifierTest, LeftClickOpensTheMenuOnlyWhenThereIsOne) {
  struct Case {
    bool show_menu_on_left_click;
    bool with_menu;
    const char* item_is_menu;
  };
  const Case cases[] = {{true, true, "true"},
                        {false, true, "false"},
                        {true, false, "false"},
                        {false, false, "false"}};
  start_watcher();
  for (const Case& c : cases) {
    TrayState tray = full_tray();
    tray.show_menu_on_left_click = c.show_menu_on_left_click;
    if (!c.with_menu) tray.menu.reset();
    ASSERT_TRUE(trays_->show(tray));
    EXPECT_EQ(item_property(registered_name(), "ItemIsMenu"), c.item_is_menu)
        << c.show_menu_on_left_click << " " << c.with_menu;
  }
}

// The layout as a panel walks it: each item's properties, depth first, root first.
std::vector<GVariantPtr> walk(GVariant* node) {
  // Takes a node apart as id, properties and children. The id is skipped, the properties come as a
  // new reference that the vector owns, and the iterator must be freed by hand. For full_tray the
  // result is root, Open, Mute, separator, More, Save_as, Picture, Off, so an index in it equals
  // the item's id.
  std::vector<GVariantPtr> found;
  GVariant* properties = nullptr;
  GVariantIter* children = nullptr;
  g_variant_get(node, "(i@a{sv}av)", nullptr, &properties, &children);
  found.emplace_back(properties);
  GVariant* child = nullptr;
  while (g_variant_iter_next(children, "v", &child)) {
    // The "v" format unboxes the child and hands over a reference, which is released after the
    // recursion; the property dictionaries collected below hold their own.
    const GVariantPtr owned(child);
    for (auto& below : walk(child)) found.push_back(std::move(below));
  }
  g_variant_iter_free(children);
  return found;
}

// Gives "-" for a property that is not in the dictionary, so a test can tell one left out from one
// sent with its default value.
std::string menu_property(GVariant* properties, const char* name) {
  GVariantPtr value(g_variant_lookup_value(properties, name, nullptr));
  return value ? printed(value.get()) : "-";
}

TEST_F(StatusNotifierTest, ExportsTheMenuLayout) {
  start_watcher();
  ASSERT_TRUE(trays_->show(full_tray()));
  const std::string name = registered_name();
  // Asks for the subtree of item 0, the root, with depth -1 for all levels and an empty name list
  // for all properties.
  Reply reply = call(client_.get(), name, "/MenuBar", menu_interface, "GetLayout",
                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(reply.value) << reply.error;
  GVariant* layout = nullptr;
  g_variant_get(reply.value.get(), "(u@(ia{sv}av))", nullptr, &layout);
  const GVariantPtr owned(layout);
  const std::vector<GVariantPtr> items = walk(layout);
  // An assertion, not an expectation, because the table below indexes up to 7.
  ASSERT_EQ(items.size(), 8u);  // the root, five items, two in the submenu

  struct Expected {
    std::size_t index;
    const char* property;
    const char* value;  // "-": not set
  };
  const Expected cases[] = {
      {0, "children-display", "'submenu'"},
      {1, "label", "'Open'"},
      {1, "enabled", "true"},
      {1, "shortcut", "[['Control', 'Shift', 'O']]"},
      {1, "toggle-type", "-"},
      {2, "label", "'Mute'"},
      {2, "toggle-type", "'checkmark'"},
      {2, "toggle-state", "1"},
      {3, "type", "'separator'"},
      {3, "label", "-"},
      {4, "label", "'More'"},
      {4, "children-display", "'submenu'"},
      {5, "label", "'Save__as'"},  // an underscore is text, not an access key
      {6, "label", "'Picture'"},
      {7, "label", "'Off'"},
      {7, "enabled", "false"},
      {7, "shortcut", "[['Alt', 'F4']]"},
  };
  for (const Expected& c : cases) {
    EXPECT_EQ(menu_property(items[c.index].get(), c.property), c.value)
        << "item " << c.index << " " << c.property;
  }
  // The icon item's picture is a PNG file of the image.
  GVariantPtr icon(g_variant_lookup_value(items[6].get(), "icon-data", G_VARIANT_TYPE("ay")));
  // The lookup asks for a byte array, so a value of another type would also give null here.
  ASSERT_TRUE(icon);
  gsize size = 0;
  const auto* bytes = static_cast<const guint8*>(g_variant_get_fixed_array(icon.get(), &size, 1));
  // The bytes belong to `icon`. The next line reads eight of them, the length of the PNG
  // signature, so there must be at least that many.
  ASSERT_GT(size, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(StatusNotifierTest, ReportsClicksOnTheIcon) {
  struct Case {
    const char* method;
    MouseButton button;
  };
  const Case cases[] = {{"Activate", MouseButton::left},
                        {"SecondaryActivate", MouseButton::middle},
                        {"ContextMenu", MouseButton::right}};
  start_watcher();
  ASSERT_TRUE(trays_->show(full_tray()));
  const std::string name = registered_name();
  for (const Case& c : cases) {
    events_.clear();
    // The negative coordinate shows that the position keeps its sign on the way to the event.
    Reply reply = call(client_.get(), name, "/StatusNotifierItem", item_interface, c.method,
                       g_variant_new("(ii)", 120, -7));
    ASSERT_TRUE(reply.value) << c.method << ": " << reply.error;
    // No extra waiting: the event has to be reported by the time the method's answer arrives.
    ASSERT_EQ(events_.size(), 1u) << c.method;
    EXPECT_EQ(events_[0].key, "tray-1");
    EXPECT_EQ(events_[0].kind, TrayEventKind::click);
    EXPECT_EQ(events_[0].button, c.button) << c.method;
    EXPECT_EQ(events_[0].button_state, MouseButtonState::up);
    EXPECT_EQ(events_[0].position, (PhysicalPosition{120, -7}));
  }
  events_.clear();
  // Scrolling is answered like any known method but reports no event.
  Reply scroll = call(client_.get(), name, "/StatusNotifierItem", item_interface, "Scroll",
                      g_variant_new("(is)", 3, "vertical"));
  EXPECT_TRUE(scroll.value) << scroll.error;
  EXPECT_TRUE(events_.empty());
}

TEST_F(StatusNotifierTest, ReportsClickedMenuItemsByTheirIds) {
  start_watcher();
  ASSERT_TRUE(trays_->show(full_tray()));
  const std::string name = registered_name();
  // Ids in the layout's order: 1 Open, 2 Mute, 3 separator, 4 More, 5 Save_as, 6 Picture, 7 Off.
  struct Case {
    gint32 id;
    const char* event;
    std::vector<std::string> clicked;
  };
  // Only "clicked" on an enabled item that is neither separator nor submenu reaches the listener,
  // and it arrives under the menu's own id, not the number. The other events are still answered
  // without an error.
  const Case cases[] = {
      {1, "clicked", {"open"}},    {2, "clicked", {"mute"}}, {5, "clicked", {"save"}},
      {6, "clicked", {"picture"}}, {1, "hovered", {}},       {3, "clicked", {}},
      {4, "clicked", {}},          {7, "clicked", {}},  // a disabled item does nothing
  };
  for (const Case& c : cases) {
    clicked_.clear();
    Reply reply = call(client_.get(), name, "/MenuBar", menu_interface, "Event",
                       g_variant_new("(isvu)", c.id, c.event, g_variant_new_int32(0), 0u));
    ASSERT_TRUE(reply.value) << reply.error;
    EXPECT_EQ(clicked_, c.clicked) << c.id << " " << c.event;
  }
  // Menu choices go to the listener's second function; none may show up as a click on the icon.
  EXPECT_TRUE(events_.empty());

  clicked_.clear();
  // A group with an unknown id in the middle: 2 and 1 are still carried out, in the order given
  // and not in the layout's, and 99 comes back in the answer's list of ids not found.
  GVariantBuilder group;
  g_variant_builder_init(&group, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&group, "(isvu)", 2, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&group, "(isvu)", 99, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&group, "(isvu)", 1, "clicked", g_variant_new_int32(0), 0u);
  Reply reply = call(client_.get(), name, "/MenuBar", menu_interface, "EventGroup",
                     g_variant_new("(a(isvu))", &group));
  ASSERT_TRUE(reply.value) << reply.error;
  EXPECT_EQ(printed(reply.value.get()), "([99],)");
  EXPECT_EQ(clicked_, (std::vector<std::string>{"mute", "open"}));

  // Sent alone, an unknown id makes the whole call fail, unlike in a group.
  Reply unknown = call(client_.get(), name, "/MenuBar", menu_interface, "Event",
                       g_variant_new("(isvu)", 42, "clicked", g_variant_new_int32(0), 0u));
  EXPECT_FALSE(unknown.value);
  EXPECT_NE(unknown.error.find("no item 42"), std::string::npos) << unknown.error;
}

// A panel asks before it shows a menu or a submenu whether to read it again; the menu is always up
// to date.
TEST_F(StatusNotifierTest, AnswersAboutToShow) {
  start_watcher();
  ASSERT_TRUE(trays_->show(full_tray()));
  const std::string name = registered_name();
  struct Case {
    gint32 id;
    const char* answer;  // or the error's end
  };
  // The last case is an error whose text may have a prefix, which is why the comparison below
  // searches instead of testing for equality.
  const Case cases[] = {{0, "(false,)"}, {4, "(false,)"}, {42, "no item 42"}};
  for (const Case& c : cases) {
    Reply reply = call(client_.get(), name, "/MenuBar", menu_interface, "AboutToShow",
                       g_variant_new("(i)", c.id));
    const std::string got = reply.value ? printed(reply.value.get()) : reply.error;
    EXPECT_NE(got.find(c.answer), std::string::npos) << c.id << ": " << got;
  }
  const gint32 ids[] = {0, 42, 4};
  Reply group = call(client_.get(), name, "/MenuBar", menu_interface, "AboutToShowGroup",
                     g_variant_new("(@ai)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids, 3,
                                                                      sizeof(gint32))));
  ASSERT_TRUE(group.value) << group.error;
  // The first array lists menus to read again and is empty; the second lists ids not found. In the
  // group, 42 does not spoil the answer for 0 and 4.
  EXPECT_EQ(printed(group.value.get()), "(@ai [], [42])");
}

// Each case shows a fresh icon, starts listening, shows the state with one change, and compares
// the signal and the property's new value. Listening starts after the first show, so what that one
// sends is not counted.
TEST_F(StatusNotifierTest, ChangesAreSignalledAndRead) {
  struct Case {
    const char* what;
    std::function<void(TrayState&)> change;
    const char* signal;
    const char* property;
    const char* value;
  };
  const Case cases[] = {
      {"title", [](TrayState& t) { t.title = "Corvel (2)"; }, "StatusNotifierItem.NewTitle",
       "Title", "'Corvel (2)'"},
      {"tooltip", [](TrayState& t) { t.tooltip.reset(); }, "StatusNotifierItem.NewToolTip",
       "ToolTip", "('', @a(iiay) [], '', '')"},
      {"icon",
       [](TrayState& t) {
         t.icon = Image::from_rgba(1, 1, {1, 2, 3, 4}).value();
       },
       "StatusNotifierItem.NewIcon", "IconPixmap", "[(1, 1, [byte 0x04, 0x01, 0x02, 0x03])]"},
      {"no icon", [](TrayState& t) { t.icon.reset(); }, "StatusNotifierItem.NewIcon", "IconPixmap",
       "@a(iiay) []"},
      {"hidden", [](TrayState& t) { t.visible = false; }, "StatusNotifierItem.NewStatus", "Status",
       "'Passive'"},
      {"menu", [](TrayState& t) { t.menu->items.pop_back(); }, "dbusmenu.LayoutUpdated", nullptr,
       nullptr},
  };
  start_watcher();
  for (const Case& c : cases) {
    ASSERT_TRUE(trays_->show(full_tray()));
    const std::string name = registered_name();
    listen_to(name);
    TrayState changed = full_tray();
    c.change(changed);
    ASSERT_TRUE(trays_->show(changed)) << c.what;
    if (c.property) {
      // The read doubles as a barrier: messages of one sender arrive in order, so its answer comes
      // after the signal. The menu case has no property to read and waits for the signal instead.
      EXPECT_EQ(item_property(name, c.property), c.value) << c.what;
    } else {
      ASSERT_TRUE(wait_until([this] { return !signals_.empty(); }));
    }
    // The signal was sent before the answer to the read: it has arrived, alone.
    EXPECT_EQ(signals_, std::vector<std::string>{c.signal}) << c.what;
    // The same state again changes nothing and says nothing.
    ASSERT_TRUE(trays_->show(changed));
    // Reading the Id is a barrier again. Had the second show sent a signal, it would have arrived
    // before this answer and the count would be 2.
    EXPECT_EQ(item_property(name, "Id"), "'tray-1'");
    EXPECT_EQ(signals_.size(), 1u) << c.what;
    // Listening stops before the icon is removed, so signals of the removal cannot enter the next
    // round. Clearing `registered` makes registered_name wait for the next icon instead of
    // returning the old name.
    stop_listening();
    signals_.clear();
    trays_->remove("tray-1");
    watcher_->registered.clear();
  }
}

TEST_F(StatusNotifierTest, TheMenuRevisionGrowsWithEachChange) {
  start_watcher();
  ASSERT_TRUE(trays_->show(full_tray()));
  const std::string name = registered_name();
  // Gives the layout's revision and the number of nodes at depth 1. A failed call gives 0 for
  // both.
  auto layout = [&] {
    Reply reply = call(client_.get(), name, "/MenuBar", menu_interface, "GetLayout",
                       g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)));
    EXPECT_TRUE(reply.value) << reply.error;
    guint32 revision = 0;
    GVariant* root = nullptr;
    if (reply.value) g_variant_get(reply.value.get(), "(u@(ia{sv}av))", &revision, &root);
    const GVariantPtr owned(root);
    return std::make_pair(revision, root ? walk(root).size() : 0u);
  };
  const auto [first, first_count] = layout();
  EXPECT_EQ(first_count, 6u);  // depth 1: the root and its five items, not the submenu's two
  TrayState tray = full_tray();
  // Only a label changes and the node count stays at 6, so the revision alone tells a panel that
  // the layout is new.
  tray.menu->items.front().label = "Open…";
  ASSERT_TRUE(trays_->show(tray));
  const auto [second, second_count] = layout();
  // The test asks only for growth, not for a step of one.
  EXPECT_GT(second, first);
  EXPECT_EQ(second_count, 6u);
}

// The names of the icons on the bus, registered or not.
std::vector<std::string> item_names(GDBusConnection* client) {
  Reply names = call(client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus", "ListNames", nullptr);
  std::vector<std::string> found;
  if (!names.value) return found;
  GVariantIter* iter = nullptr;
  g_variant_get(names.value.get(), "(as)", &iter);
  const gchar* listed = nullptr;
  while (g_variant_iter_next(iter, "&s", &listed)) {
    if (g_str_has_prefix(listed, "org.kde.StatusNotifierItem-")) found.emplace_back(listed);
  }
  g_variant_iter_free(iter);
  return found;
}

TEST_F(StatusNotifierTest, RefusesWhereNoPanelWouldShowTheIcon) {
  // No watcher on the bus, and no display, so no XEmbed tray either.
  Status shown = trays_->show(full_tray());
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().kind, ErrorKind::unsupported);
  EXPECT_EQ(shown.error_text(), "this shell cannot show tray icons");
  // A refused icon must not leave its name behind on the bus.
  EXPECT_TRUE(item_names(client_.get()).empty());
  trays_->remove("tray-1");  // nothing was shown

  // Once a panel runs, the same icon is shown.
  start_watcher();
  // The same object is asked again: a refusal is not remembered.
  ASSERT_TRUE(trays_->show(full_tray()));
  EXPECT_EQ(item_property(registered_name(), "Title"), "'Corvel'");
}

TEST_F(StatusNotifierTest, RegistersAgainWithAWatcherThatComesLater) {
  start_watcher();
  ASSERT_TRUE(trays_->show(full_tray()));
  const std::string name = registered_name();
  // The panel quits: the icon stays on the bus, waiting for the next one.
  watcher_.reset();
  // The condition makes a bus call, which turns the loop itself, so wait_until runs nested here.
  ASSERT_TRUE(wait_until([&] {
    Reply owner =
        call(client_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"));
    // Starts as TRUE so that a failed call reads as still owned and the wait goes on.
    gboolean has = TRUE;
    if (owner.value) g_variant_get(owner.value.get(), "(b)", &has);
    return has == FALSE;
  }));
  EXPECT_EQ(item_names(client_.get()), std::vector<std::string>{name});
  // A change meanwhile is kept.
  TrayState changed = full_tray();
  changed.title = "Corvel (3)";
  // Without a watcher a first show is refused, but an icon that is already shown accepts changes.
  ASSERT_TRUE(trays_->show(changed));

  start_watcher();
  // The new watcher starts with an empty list, so a name in it proves a new registration, and
  // under the same name as before.
  EXPECT_EQ(registered_name(), name);
  EXPECT_EQ(item_property(name, "Title"), "'Corvel (3)'");
}

TEST_F(StatusNotifierTest, RemovingTakesTheNameOffTheBus) {
  start_watcher();
  ASSERT_TRUE(trays_->show(full_tray("a")));
  ASSERT_TRUE(trays_->show(full_tray("b")));
  ASSERT_TRUE(wait_until([this] { return watcher_->registered.size() == 2; }));
  const std::string first = watcher_->registered[0];
  const std::string second = watcher_->registered[1];
  EXPECT_NE(first, second);
  // The order of the two registrations is not assumed; the Id property tells which name belongs to
  // which key.
  const std::string a = item_property(first, "Id") == "'a'" ? first : second;
  const std::string b = a == first ? second : first;

  trays_->remove("a");
  trays_->remove("nothing");  // no icon of that key: nothing happens
  EXPECT_FALSE(on_bus(a));
  // The watcher learns of the loss over its own connection, so the daemon's answer to on_bus does
  // not prove that it has been told yet.
  EXPECT_TRUE(wait_until([&] { return !watcher_->vanished.empty(); }));
  EXPECT_EQ(watcher_->vanished, std::vector<std::string>{a});
  EXPECT_EQ(item_property(b, "Id"), "'b'");
}

// The icon is removed while its Activate call is still being handled. The caller must get its
// answer all the same, the click must be reported once, and the name must then leave the bus.
TEST_F(StatusNotifierTest, AHandlerMayRemoveTheIconItReports) {
  start_watcher();
  ASSERT_TRUE(trays_->show(full_tray()));
  const std::string name = registered_name();
  remove_on_event_ = true;
  Reply reply = call(client_.get(), name, "/StatusNotifierItem", item_interface, "Activate",
                     g_variant_new("(ii)", 1, 1));
  EXPECT_TRUE(reply.value) << reply.error;
  EXPECT_EQ(events_.size(), 1u);
  EXPECT_TRUE(wait_until([&] { return !watcher_->vanished.empty(); }));
  EXPECT_FALSE(on_bus(name));
}

// Uses no fixture, since it needs a session bus address that leads nowhere.
TEST(StatusNotifierWithoutBus, ShowingFailsWithTheReason) {
  const char* saved = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied, because changing the variable may invalidate the pointer g_getenv returned. The
  // optional keeps an unset variable apart from an empty one, so the end can restore either.
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  GCharPtr folder(g_dir_make_tmp("corvel-no-bus-XXXXXX", nullptr));
  ASSERT_TRUE(folder);
  // The folder is newly made and empty, so no socket exists at this path and connecting must fail.
  const std::string address = std::string("unix:path=") + folder.get() + "/bus";
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);

  StatusNotifierItems trays(TrayListener{});
  Status shown = trays.show(full_tray());
  ASSERT_FALSE(shown);
  // Only the beginning is fixed; the reason after the colon is the system's wording.
  EXPECT_EQ(shown.error_text().rfind("cannot reach the session bus to show the tray icon: ", 0), 0u)
      << shown.error_text();
  trays.remove("tray-1");  // nothing was shown

  // The environment belongs to the whole process, so tests that run later would otherwise inherit
  // the dead address.
  if (previous) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", previous->c_str(), TRUE);
  } else {
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // rmdir removes only an empty folder, which holds here as nothing was created in it.
  rmdir(folder.get());
}

}  // namespace
}  // namespace shell::gtk
