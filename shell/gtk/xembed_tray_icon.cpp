#include "xembed_tray_icon.hpp"

#include <string>
#include <utility>

#include "tray_menu_popup.hpp"
// Last: Xlib defines macros (Status, None, True) that would rename what comes after.
#include <gdk/gdkx.h>

// GtkStatusIcon is deprecated in GTK 3 (GTK 4 has none), and the only way GTK offers into an
// XEmbed tray.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace shell::gtk {
namespace {

GObjectPtr<GdkPixbuf> pixbuf_of(const Image& image) {
  const GBytesPtr bytes(g_bytes_new(image.rgba().data(), image.rgba().size()));
  return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
      static_cast<int>(image.height()), static_cast<int>(image.width() * 4)));
}

std::optional<MouseButton> button_of(guint button) {
  switch (button) {
    case GDK_BUTTON_PRIMARY:
      return MouseButton::left;
    case GDK_BUTTON_MIDDLE:
      return MouseButton::middle;
    case GDK_BUTTON_SECONDARY:
      return MouseButton::right;
    default:
      return std::nullopt;  // wheel buttons and extra buttons
  }
}

}  // namespace

bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(xdisplay));
  return XGetSelectionOwner(
             xdisplay, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

XEmbedTrayIcon::XEmbedTrayIcon(const TrayListener& listener, Rental owner)
    : listener_(listener), owner_(std::move(owner)) {}

std::unique_ptr<XEmbedTrayIcon> XEmbedTrayIcon::create(const TrayState& tray,
                                                       const TrayListener& listener, Rental owner) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  std::unique_ptr<XEmbedTrayIcon> icon(new XEmbedTrayIcon(listener, std::move(owner)));
  icon->icon_ = GObjectPtr<GtkStatusIcon>::adopt(gtk_status_icon_new());
  GtkStatusIcon* status_icon = icon->icon_.get();
  g_signal_connect(status_icon, "button-press-event", G_CALLBACK(on_button_press), icon.get());
  g_signal_connect(status_icon, "button-release-event", G_CALLBACK(on_button_release), icon.get());
  // A new status icon shows no picture and no tooltip; its title and visibility are taken to
  // differ, so that the first update sets them.
  icon->tray_.visible = !tray.visible;
  icon->tray_.title = tray.title ? std::nullopt : std::optional<std::string>("");
  icon->update(tray);
  return icon;
}

XEmbedTrayIcon::~XEmbedTrayIcon() {
  lease_.end();
  g_signal_handlers_disconnect_by_data(icon_.get(), this);
  // The tray drops the icon once it is hidden, whoever else still holds the object.
  gtk_status_icon_set_visible(icon_.get(), FALSE);
}

void XEmbedTrayIcon::update(const TrayState& tray) {
  GtkStatusIcon* icon = icon_.get();
  if (tray.icon != tray_.icon) {
    const auto pixbuf = tray.icon ? pixbuf_of(*tray.icon) : GObjectPtr<GdkPixbuf>();
    gtk_status_icon_set_from_pixbuf(icon, pixbuf.get());
  }
  if (tray.tooltip != tray_.tooltip) {
    gtk_status_icon_set_tooltip_text(icon, tray.tooltip ? tray.tooltip->c_str() : nullptr);
  }
  if (tray.title != tray_.title) gtk_status_icon_set_title(icon, tray.title.value_or("").c_str());
  if (tray.visible != tray_.visible) gtk_status_icon_set_visible(icon, tray.visible);
  tray_ = tray;
}

gboolean XEmbedTrayIcon::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  // GDK reports a double click as a press of its own, after the second click's press.
  if (event->type == GDK_BUTTON_PRESS) {
    static_cast<XEmbedTrayIcon*>(data)->report(event, TrayEventKind::click, MouseButtonState::down);
  } else if (event->type == GDK_2BUTTON_PRESS) {
    static_cast<XEmbedTrayIcon*>(data)->report(event, TrayEventKind::double_click,
                                               MouseButtonState::up);
  }
  return TRUE;
}

gboolean XEmbedTrayIcon::on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  static_cast<XEmbedTrayIcon*>(data)->report(event, TrayEventKind::click, MouseButtonState::up);
  return TRUE;
}

void XEmbedTrayIcon::report(GdkEventButton* event, TrayEventKind kind, MouseButtonState state) {
  const std::optional<MouseButton> button = button_of(event->button);
  if (!button || !owner_) return;
  const int scale = gdk_window_get_scale_factor(
      gdk_screen_get_root_window(gtk_status_icon_get_screen(icon_.get())));
  TrayEvent reported;
  reported.key = tray_.key;
  reported.kind = kind;
  reported.button = *button;
  reported.button_state = state;
  reported.position = {static_cast<std::int32_t>(event->x_root * scale),
                       static_cast<std::int32_t>(event->y_root * scale)};
  const Rental alive = lease_.rent();
  const Rental owner = owner_;
  // The handler may change or remove the icon, or more.
  if (listener_.tray_event) listener_.tray_event(reported);
  // The menu opens as a click ends.
  if (!alive || kind != TrayEventKind::click || state != MouseButtonState::up || !tray_.menu ||
      tray_.menu->items.empty()) {
    return;
  }
  const bool menu_on_click = *button == MouseButton::right ||
                             (*button == MouseButton::left && tray_.show_menu_on_left_click);
  if (!menu_on_click) return;
  const TrayListener& listener = listener_;
  popup_tray_menu(*tray_.menu, std::nullopt, [owner, &listener](const std::string& id) {
    if (owner && listener.menu_event) listener.menu_event(id);
  });
}

}  // namespace shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
