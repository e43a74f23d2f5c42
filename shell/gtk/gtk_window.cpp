#include "gtk_window.hpp"

#include <algorithm>
#include <cstring>

#include "bars.hpp"
#include "browser_keys.hpp"
#include "context_menu.hpp"
#include "downloads.hpp"
#include "gtk_commands.hpp"
#include "load_errors.hpp"
#include "menu_widgets.hpp"
#include "native_errors.hpp"
#include "notifications.hpp"
#include "page_transport.hpp"
#include "permissions.hpp"
#include "shell/backend/window_fit.hpp"
#include "site_strip_bar.hpp"
#include "test_hooks.hpp"
#include "webview_environment.hpp"
#include "window_frame.hpp"

namespace shell::gtk {
namespace {

void on_destroy(GtkWidget*, gpointer data) { static_cast<GtkNativeWindow*>(data)->destroyed(); }

void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
  static_cast<GtkNativeWindow*>(data)->load_changed(load_event);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  return static_cast<GtkNativeWindow*>(data)->load_failed(uri, error) ? TRUE : FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  static_cast<GtkNativeWindow*>(data)->web_process_ended(reason);
}

// An automation session that ends closes the browsing context it drove: the window goes with it.
void on_view_close(WebKitWebView*, gpointer data) {
  static_cast<GtkNativeWindow*>(data)->close_now();
}

// Requests for a new top-level window are dropped: nothing opens and the page is told nothing.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

GObjectPtr<GdkPixbuf> icon_pixbuf(const WindowIcon& icon) {
  const GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  return GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, WindowIcon::size,
                                WindowIcon::size, WindowIcon::size * 4));
}

// The work area (the screen less panels and docks) of the monitor a new window opens on, in
// logical pixels; nothing when the display names no monitor.
WorkArea primary_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

// Sizes a window that is not shown yet, and places it: never larger than the work area of the
// monitor it opens on with the frame the window manager will put around it, nor its minimum
// either; centred with that frame, when it is to be centred and the frame is known.
void fit_and_place(GtkWindow* window, const WindowEntry& entry) {
  std::optional<Extent> frame;
  if (entry.decorations) frame = announced_frame(window);
  const WorkArea work = primary_work_area();
  const FittedWindow fitted =
      fit_to_work_area({static_cast<int>(entry.width), static_cast<int>(entry.height)},
                       {static_cast<int>(entry.min_width.value_or(0)),
                        static_cast<int>(entry.min_height.value_or(0))},
                       frame.value_or(Extent{}), work);
  gtk_window_set_default_size(window, fitted.client.width, fitted.client.height);
  GdkGeometry geometry{};
  int hints = 0;
  if (entry.min_width || entry.min_height) {
    geometry.min_width = fitted.minimum.width;
    geometry.min_height = fitted.minimum.height;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (entry.max_width || entry.max_height) {
    geometry.max_width = static_cast<gint>(entry.max_width.value_or(G_MAXINT16));
    geometry.max_height = static_cast<gint>(entry.max_height.value_or(G_MAXINT16));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  if (entry.center && frame && work.width > 0) {
    // The frame's top left corner (the window's reference point with its default gravity).
    const Position at = centred_in(
        work, {fitted.client.width + frame->width, fitted.client.height + frame->height});
    gtk_window_move(window, at.x, at.y);
  } else if (entry.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (entry.x && entry.y) {
    gtk_window_move(window, static_cast<gint>(*entry.x), static_cast<gint>(*entry.y));
  }
}

}  // namespace

Status GtkNativeWebview::evaluate_script(std::string_view script) {
  if (view_ == nullptr) return Error{ErrorKind::not_found, "the webview is gone"};
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return Status::ok();
}

std::string GtkNativeWebview::url() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

// At the commit the view's address is the new document's (before it, the one being loaded).
void GtkNativeWebview::committed() { committed_ = url(); }

GtkNativeWindow::GtkNativeWindow(GtkPlatform& platform, const WindowEntry& entry,
                                 WindowEvents& events, GtkWidget* window, GtkWidget* box,
                                 WebKitWebView* view)
    : platform_(platform),
      label_(entry.label),
      events_(events),
      window_(window),
      box_(box),
      webview_(view) {
  platform_.windows_.push_back(this);
}

GtkNativeWindow::~GtkNativeWindow() {
  lease_.end();
  std::erase(platform_.windows_, this);
  if (!destroyed_) {
    g_signal_handlers_disconnect_by_data(webview_.view(), this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

// A load is reported as started at its commit: only then does the page it replaces go. A
// navigation that becomes a download (or a 204) never commits, and the page that started it stays
// with everything it made; its end is still reported, for the same document.
void GtkNativeWindow::load_changed(WebKitLoadEvent load_event) {
  PageLoadKind kind;
  if (load_event == WEBKIT_LOAD_COMMITTED) {
    webview_.committed();
    // The shell's own page commits under the address it was shown under.
    const std::string& shown = webview_.document_address();
    const bool shell_page = shell_page_ && *shell_page_ == shown;
    shell_page_.reset();
    events_.document_shown(shown, shell_page);
    kind = PageLoadKind::started;
  } else if (load_event == WEBKIT_LOAD_FINISHED) {
    kind = PageLoadKind::finished;
  } else {
    return;
  }
  const char* uri = webkit_web_view_get_uri(webview_.view());
  events_.page_load(PageLoadEvent{uri ? uri : "", kind});
}

bool GtkNativeWindow::load_failed(const gchar* uri, const GError* error) {
  std::optional<LoadFailureKind> kind = failure_kind(error);
  if (!kind) return false;
  // The core shows its error page in place of the failed document, under its address, as
  // WebKit's own page would be.
  events_.load_failed(LoadFailure{*kind, uri ? uri : "", error->message});
  test_hooks::load_failed(webview_.view(), *kind, uri);
  return true;
}

void GtkNativeWindow::web_process_ended(WebKitWebProcessTerminationReason reason) {
  // Ended on the program's own request: nothing to recover from.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // The view lives on with the same profile and loads again, as the core tells it.
  recovering_ = true;
  events_.content_process_ended(ContentProcessEnd{});
  recovering_ = false;
}

Status GtkNativeWindow::load(const Url& address) {
  if (destroyed_) return Error{ErrorKind::not_found, "the webview is gone"};
  const std::string text = address.to_string();
  webkit_web_view_load_uri(webview_.view(), text.c_str());
  if (recovering_) test_hooks::web_process_ended(webview_.view(), CrashRecovery::Action::reload);
  return Status::ok();
}

Status GtkNativeWindow::show_html(std::string_view html, std::string_view base) {
  if (destroyed_) return Error{ErrorKind::not_found, "the webview is gone"};
  const std::string page(html);
  const std::string under(base);
  shell_page_ = under;
  webkit_web_view_load_alternate_html(webview_.view(), page.c_str(), under.c_str(), nullptr);
  if (recovering_) {
    test_hooks::web_process_ended(webview_.view(), CrashRecovery::Action::show_crash_page);
  }
  return Status::ok();
}

void GtkNativeWindow::destroyed() {
  destroyed_ = true;
  g_signal_handlers_disconnect_by_data(webview_.view(), this);
  // The core drops this object in answer; nothing of it may be touched after the call.
  events_.destroyed();
}

Result<std::unique_ptr<NativeWindow>> GtkNativeWindow::create(GtkPlatform& platform,
                                                              const WindowRequest& request,
                                                              WindowEvents& events,
                                                              WebKitWebContext* context) {
  const WindowEntry& entry = request.entry;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // A window of the registered application carries its app id.
  if (GtkApplication* application = platform.application()) {
    gtk_window_set_application(GTK_WINDOW(window), application);
  }
  gtk_window_set_title(GTK_WINDOW(window), entry.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), entry.resizable);
  gtk_window_set_deletable(GTK_WINDOW(window), entry.closable);
  gtk_window_set_decorated(GTK_WINDOW(window), entry.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), entry.always_on_top);
  gtk_window_set_keep_below(GTK_WINDOW(window), entry.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), entry.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window), entry.focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), entry.focus);
  auto icon = icon_pixbuf(request.config.default_window_icon);
  gtk_window_set_icon(GTK_WINDOW(window), icon.get());

  const auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-javascript", !entry.javascript_disabled,
      "enable-back-forward-navigation-gestures", FALSE, nullptr));
  const auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings.get(), "website-policies",
      policies.get(), "is-controlled-by-automation", platform.automation_ ? TRUE : FALSE, nullptr));

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  std::unique_ptr<GtkNativeWindow> native(
      new GtkNativeWindow(platform, entry, events, window, box, view));
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), native.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), native.get());
  g_signal_connect(view, "create", G_CALLBACK(on_create), native.get());
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), native.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   native.get());
  test_hooks::watch_error_pages(view);
  if (platform.automation_)
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), native.get());
  // The view keeps the transport and the drops as long as it lives, which may be longer.
  const auto report_call = [&events, rental = native->lease_.rent()](std::string_view message,
                                                                     const PageReply& reply) {
    if (rental) events.page_call(PageCall{message, std::nullopt}, reply);
  };
  if (Status installed = install_page_transport(view, platform.bridge_key_, report_call);
      !installed) {
    return installed.error();
  }
  configure_webview(view, request,
                    [&events, rental = native->lease_.rent()](const DragDropEvent& event) {
                      if (rental) events.drag_drop(event);
                    });

  // The load starts before the rest of the window is made and shown: the engine launches the web
  // process for it, which starts up while this process builds, maps and draws the window (the
  // bars' text waits for the fonts to be read). What follows only answers the view's signals, and
  // none is raised before the event loop runs: the page sees the same either way.
  std::string address = request.address.to_string();
  webkit_web_view_load_uri(view, address.c_str());

  // The bars of downloads and permission requests, between the menu bar and the page.
  GtkWidget* bars = GTK_WIDGET(make_bars(GTK_WINDOW(window), view));
  gtk_box_pack_end(GTK_BOX(box), bars, FALSE, FALSE, 0);
  // The strip that names another site, first of the bars; a widget of the window's.
  GtkWidget* strip = make_site_strip(
      site_strip_texts(platform.translator(), request.config.product_name.value_or("")),
      [&events](SiteStripButton button) { events.site_strip_used(button); });
  gtk_box_pack_start(GTK_BOX(bars), strip, FALSE, FALSE, 0);
  show_downloads(view, GTK_BOX(bars));
  ask_permissions(view, GTK_BOX(bars));
  show_desktop_notifications(view, request.config.product_name.value_or(""),
                             request.config.identifier);
  native->site_strip_ = strip;
  take_browser_keys(view, GTK_BOX(box));
  trim_context_menus(view);

  fit_and_place(GTK_WINDOW(window), entry);
  if (entry.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (entry.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  if (entry.visible) gtk_widget_show_all(window);
  if (entry.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
  std::unique_ptr<NativeWindow> result = std::move(native);
  return result;
}

Status GtkNativeWindow::show_menu(const Menu* menu) {
  if (destroyed_) return Status::ok();
  menu_ = menu ? std::optional<Menu>(*menu) : std::nullopt;
  render();
  return Status::ok();
}

// The keyed script in the page checks the document token of what it is given.
Status GtkNativeWindow::deliver(std::string_view message) {
  if (destroyed_) return Error{ErrorKind::not_found, "webview not found"};
  deliver_to_transport(webview_.view(), message);
  return Status::ok();
}

void GtkNativeWindow::render() {
  if (menu_bar_) {
    gtk_widget_hide(menu_bar_);
    destroy_when_idle(menu_bar_);
    menu_bar_ = nullptr;
  }
  if (accelerators_) {
    gtk_window_remove_accel_group(GTK_WINDOW(window_), accelerators_.get());
    accelerators_.reset();
  }
  if (!menu_) return;
  const Menu* menu = &*menu_;
  accelerators_ = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators_.get());
  menu_bar_ = gtk_menu_bar_new();
  append_menu_items(GTK_MENU_SHELL(menu_bar_), menu->items, accelerators_.get(),
                    [this](const std::string& id) { events_.menu_event(id); });
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar_);
}

WindowFacts GtkNativeWindow::facts() const { return window_facts(gtk_window()); }

WebviewFacts GtkNativeWindow::webview_facts() const {
  return gtk::webview_facts(label_, gtk_window(), view());
}

Status GtkNativeWindow::toggle_maximize() {
  GtkWindow* window = gtk_window();
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  return Status::ok();
}

Status GtkNativeWindow::toggle_devtools() {
  WebKitWebView* shown = view();
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(shown))) {
    return Error{ErrorKind::not_allowed, "developer tools are off in this webview"};
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(shown);
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return Status::ok();
}

void GtkNativeWindow::show_site_strip(const SiteStrip* strip) {
  if (destroyed_) return;
  gtk::show_site_strip(site_strip_, strip);
}

Status GtkNativeWindow::open_in_browser(std::string_view address) {
  if (destroyed_) return Error{ErrorKind::not_found, "the window is gone"};
  const std::string uri(address);
  GError* raw_error = nullptr;
  gtk_show_uri_on_window(GTK_WINDOW(window_), uri.c_str(), gtk_get_current_event_time(),
                         &raw_error);
  const GErrorPtr error(raw_error);
  if (error) return from_gerror(error.get(), "cannot open " + uri + " in the browser");
  return Status::ok();
}

void GtkNativeWindow::show_about(const AboutMetadata& metadata) {
  show_about_box(destroyed_ ? nullptr : gtk_window(), metadata);
}

Status GtkNativeWindow::popup(const Menu& menu, std::optional<PhysicalPosition> position) {
  if (destroyed_ || !gtk_widget_get_realized(window_)) {
    return errors::platform("the window is not shown");
  }
  GdkWindow* surface = gtk_widget_get_window(window_);
  GtkWidget* popup = gtk_menu_new();
  gtk_menu_attach_to_widget(GTK_MENU(popup), window_, nullptr);
  append_menu_items(GTK_MENU_SHELL(popup), menu.items, nullptr,
                    [this](const std::string& id) { events_.menu_event(id); });
  destroy_once_closed(popup);
  gtk_widget_show_all(popup);
  GdkRectangle at{0, 0, 1, 1};
  if (position) {
    const int scale = gtk_widget_get_scale_factor(window_);
    at.x = position->x / scale;
    at.y = position->y / scale;
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
    gdk_window_get_device_position(surface, gdk_seat_get_pointer(seat), &at.x, &at.y, nullptr);
  }
  gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  return Status::ok();
}

}  // namespace shell::gtk
