/*
 * Passes WebKit's page notifications to the desktop's notification server over D-Bus and carries
 * clicks and closings back. One Notifier, attached to the web context, serves the views that share
 * it. A notification waits in `pending_`, keyed by its page object, until the server's answer
 * brings an id, and then moves to `shown_`, keyed by that id. Server signals look it up by id, the
 * page's closing by object. Callbacks that may arrive after the Notifier is gone check its lease
 * before touching it.
 */
#include "notifications.hpp"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbus_handles.hpp"
#include "gobject_ptr.hpp"
#include "shell/backend/lease.hpp"

namespace shell::gtk {
namespace {

constexpr char notifier_key[] = "shell-desktop-notifications";
constexpr char server_name[] = "org.freedesktop.Notifications";
constexpr char server_path[] = "/org/freedesktop/Notifications";
constexpr char server_interface[] = "org.freedesktop.Notifications";
// The action the server invokes when the notification itself is clicked.
constexpr char default_action[] = "default";

// A weak reference to a view: the window to bring forward may be gone by the time of a click.
class WeakView {
 public:
  explicit WeakView(WebKitWebView* view) { g_weak_ref_init(&ref_, view); }
  ~WeakView() { g_weak_ref_clear(&ref_); }
  // GLib records the address of a GWeakRef, so the object must stay where it was initialised.
  WeakView(const WeakView&) = delete;
  WeakView& operator=(const WeakView&) = delete;
  // g_weak_ref_get returns a strong reference, or null once the view is gone. Adopting it keeps
  // the view alive while the caller uses it.
  GObjectPtr<WebKitWebView> get() {
    return GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&ref_)));
  }

 private:
  GWeakRef ref_;
};

// The program's notifications on the desktop, one connection for the web context.
class Notifier {
 public:
  Notifier(std::string product, std::string icon)
      : product_(std::move(product)), icon_(std::move(icon)) {}
  // The lease ends first, so answers still under way no longer use this object. The page objects
  // can outlive the Notifier, so their handlers, which hold a plain pointer to it, are
  // disconnected from both maps.
  ~Notifier() {
    lease_.end();
    for (auto& [id, shown] : shown_) g_signal_handlers_disconnect_by_data(shown->page.get(), this);
    for (auto& [page, shown] : pending_) g_signal_handlers_disconnect_by_data(page, this);
    for (guint subscription : subscriptions_) {
      g_dbus_connection_signal_unsubscribe(bus_.get(), subscription);
    }
  }
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // The "closed" handler and the `pending_` entry are in place before the call goes out, so a page
  // that closes the notification before the answer is noticed. Without a bus nothing is recorded,
  // and the next notification tries to connect again.
  void show(WebKitWebView* view, WebKitNotification* notification) {
    if (!connect()) return;
    auto shown = std::make_shared<Shown>(view, notification);
    g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), this);
    pending_.emplace(notification, shown);

    // Actions are listed in pairs, a key followed by its label.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", default_action);
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(icon_.c_str()));
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    // The 0 asks for a new notification instead of replacing one, and the -1 inside the tuple
    // leaves the expiry to the server. A missing title or body becomes empty text because a
    // GVariant string cannot be null. g_variant_new consumes both builders, so they need no
    // clearing.
    g_dbus_connection_call(
        bus_.get(), server_name, server_path, server_interface, "Notify",
        g_variant_new("(susssasa{sv}i)", product_.c_str(), 0u, icon_.c_str(), title ? title : "",
                      body ? body : "", &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified,
        new Call{lease_.rent(), this, shown});
  }

 private:
  // The view is held weakly and the page's notification strongly, so the notification can still be
  // told of a click after its view has gone.
  struct Shown {
    Shown(WebKitWebView* shown_in, WebKitNotification* notification)
        : view(shown_in), page(GObjectPtr<WebKitNotification>::share(notification)) {}
    WeakView view;
    GObjectPtr<WebKitNotification> page;
    guint32 id = 0;  // the server's, once it answered
  };
  // Travels through the D-Bus call as a plain pointer, which on_notified takes back and frees.
  // `self` may be used only while `rental` holds.
  struct Call {
    Rental rental;
    Notifier* self;
    // Holds the page's notification until the answer: no later one can take its address (the
    // key of `pending_`) in the meantime.
    std::shared_ptr<Shown> shown;
  };

  // Blocks on the first successful connection only; later calls return at once, so the signals are
  // subscribed once.
  bool connect() {
    if (bus_) return true;
    GError* raw_error = nullptr;
    bus_ =
        GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!bus_) return false;  // no session bus: the desktop shows nothing
    // Only the server's own signals: GDBus matches them to the unique name that owns the server's
    // name, so another program on the bus cannot click or close ours in its name.
    for (const char* signal : {"ActionInvoked", "NotificationClosed"}) {
      // Each subscription has its own HandlerData, which GDBus frees when the subscription ends.
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(
          bus_.get(), server_name, server_interface, signal, server_path, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, on_signal, HandlerData<Notifier>::make(this, lease_),
          HandlerData<Notifier>::free));
    }
    return true;
  }

  static void on_notified(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* raw_error = nullptr;
    // The call is finished before the rental is checked, so the reply or error is released even
    // when the Notifier has gone.
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error));
    GErrorPtr error(raw_error);
    if (!call->rental) return;
    Notifier* self = call->self;
    auto pending = self->pending_.find(call->shown->page.get());
    if (pending == self->pending_.end()) {
      // Closed by the page before the server answered: withdrawn now.
      if (reply) {
        guint32 id = 0;
        g_variant_get(reply.get(), "(u)", &id);
        self->withdraw(id);
      }
      return;
    }
    std::shared_ptr<Shown> shown = std::move(call->shown);
    self->pending_.erase(pending);
    // The server refused or failed, so there is nothing on the desktop to withdraw; only the page
    // handler is left to remove.
    if (!reply) {
      g_signal_handlers_disconnect_by_data(shown->page.get(), self);
      return;
    }
    // If the server answers 7, the entry that has just left `pending_` is stored as `shown_[7]`,
    // where signals carrying 7 find it.
    g_variant_get(reply.get(), "(u)", &shown->id);
    self->shown_[shown->id] = shown;
  }

  // No answer is awaited. The callers make sure the id is not in `shown_`, so the
  // NotificationClosed signal that follows is ignored by on_signal.
  void withdraw(guint32 id) {
    g_dbus_connection_call(bus_.get(), server_name, server_path, server_interface,
                           "CloseNotification", g_variant_new("(u)", id), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  // The page's close(), or WebKit's when the page goes.
  static void on_page_closed(WebKitNotification* notification, gpointer data) {
    auto* self = static_cast<Notifier*>(data);
    g_signal_handlers_disconnect_by_data(notification, self);
    // The missing entry is what tells on_notified to withdraw the notification when its id
    // arrives.
    if (self->pending_.erase(notification) > 0) return;  // withdrawn once the server answers
    // `shown_` is keyed by id, so finding a page object takes a walk through it.
    for (auto shown = self->shown_.begin(); shown != self->shown_.end(); ++shown) {
      if (shown->second->page.get() != notification) continue;
      // Copied first, because erasing the entry invalidates the iterator.
      const guint32 id = shown->first;
      self->shown_.erase(shown);
      self->withdraw(id);
      return;
    }
  }

  // The parameter types are checked before unpacking, since g_variant_get requires a matching
  // format. Ids that are not in `shown_` are ignored.
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* signal, GVariant* parameters, gpointer data) {
    Notifier* self = HandlerData<Notifier>::from(data);
    if (self == nullptr) return;
    guint32 id = 0;
    if (g_strcmp0(signal, "ActionInvoked") == 0 &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      const gchar* action = nullptr;
      // The "&s" format borrows the text from `parameters`, so `action` must not be kept beyond
      // this call.
      g_variant_get(parameters, "(u&s)", &id, &action);
      if (auto shown = self->shown_.find(id); shown != self->shown_.end()) {
        self->clicked(*shown->second, action);
      }
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      auto shown = self->shown_.find(id);
      if (shown == self->shown_.end()) return;
      // Keeps the entry and its page object alive after the erase, for the two calls below.
      std::shared_ptr<Shown> gone = shown->second;
      self->shown_.erase(shown);
      // Disconnected before the close below, which emits "closed" and would otherwise run
      // on_page_closed from inside this handler.
      g_signal_handlers_disconnect_by_data(gone->page.get(), self);
      // Dismissed, expired or closed after a click: the page hears its `close`.
      webkit_notification_close(gone->page.get());
    }
  }

  void clicked(Shown& shown, const char* action) {
    if (g_strcmp0(action, default_action) != 0 && g_strcmp0(action, "") != 0) return;
    // With the view gone no window is raised, but the page's notification still gets its click.
    if (GObjectPtr<WebKitWebView> view = shown.view.get()) {
      GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view.get()));
      // For a view outside a window, the top-level lookup returns a widget that is not a window.
      if (GTK_IS_WINDOW(top)) gtk_window_present(GTK_WINDOW(top));
    }
    webkit_notification_clicked(shown.page.get());
  }

  std::string product_;
  std::string icon_;
  // Null until a call to show() finds the session bus.
  GObjectPtr<GDBusConnection> bus_;
  std::vector<guint> subscriptions_;
  std::map<WebKitNotification*, std::shared_ptr<Shown>> pending_;  // waiting for the server's id
  std::map<guint32, std::shared_ptr<Shown>> shown_;                // by the server's id
  Lease lease_;
};

// TRUE tells WebKit that the notification is handled, and it is returned even when no bus was
// found.
gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification,
                              gpointer data) {
  static_cast<Notifier*>(data)->show(view, notification);
  return TRUE;
}

}  // namespace

void show_desktop_notifications(WebKitWebView* view, const std::string& product,
                                const std::string& icon) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  // The Notifier is made for the first view of a context and keeps that call's `product` and
  // `icon`; later calls for the same context do not change them.
  auto* notifier = attached<Notifier>(context, notifier_key);
  if (notifier == nullptr) {
    notifier = attach(context, notifier_key, std::make_unique<Notifier>(product, icon));
  }
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), notifier);
}

}  // namespace shell::gtk
