#include "tray_menu_popup.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "gobject_ptr.hpp"
#include "menu_widgets.hpp"

namespace shell::gtk {
namespace {

// The program's window a menu can open over: the active one, or else the last one shown.
GtkWidget* anchor_window() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* listed = toplevels; listed != nullptr; listed = listed->next) {
    auto* window = GTK_WINDOW(listed->data);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
        !gtk_widget_get_mapped(GTK_WIDGET(window))) {
      continue;
    }
    if (found == nullptr || gtk_window_is_active(window)) found = GTK_WIDGET(window);
  }
  g_list_free(toplevels);
  return found;
}

}  // namespace

void popup_tray_menu(const Menu& menu, std::optional<PhysicalPosition> at, const MenuPick& pick) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;  // nowhere to show it
  const bool x11 = GDK_IS_X11_DISPLAY(display);
  // Elsewhere (Wayland) a program places only surfaces of its own, a menu beside one of its
  // windows: it knows no place on the screen.
  GtkWidget* anchor = x11 ? nullptr : anchor_window();
  if (!x11 && anchor == nullptr) return;
  GtkWidget* popup = gtk_menu_new();
  if (anchor != nullptr) gtk_menu_attach_to_widget(GTK_MENU(popup), anchor, nullptr);
  append_menu_items(GTK_MENU_SHELL(popup), menu.items, nullptr, pick);
  destroy_once_closed(popup);
  gtk_widget_show_all(popup);
  if (!at) {
    gtk_menu_popup_at_pointer(GTK_MENU(popup), nullptr);  // of the click being handled
    return;
  }
  // X11 places a menu anywhere on the screen: beside the panel's icon, where it asked. On
  // Wayland the point is taken within the window, whose place the compositor keeps to itself;
  // the compositor slides the menu onto the screen.
  GdkWindow* surface = x11 ? gdk_screen_get_root_window(gdk_display_get_default_screen(display))
                           : gtk_widget_get_window(anchor);
  const int scale = gdk_window_get_scale_factor(surface);
  GdkRectangle rect{at->x / scale, at->y / scale, 1, 1};
  // The panel's click came over D-Bus, not as an event of this program: the menu is opened as
  // if by the pointer, now.
  const Unique<GdkEvent, gdk_event_free> trigger(gdk_event_new(GDK_BUTTON_PRESS));
  trigger->button.window = GDK_WINDOW(g_object_ref(surface));
  trigger->button.time = GDK_CURRENT_TIME;
  gdk_event_set_device(trigger.get(), gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
  gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger.get());
}

}  // namespace shell::gtk
