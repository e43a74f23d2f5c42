#include "tray_menu_popup.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "gobject_ptr.hpp"

namespace shell::gtk {
namespace {

// Destroys the menu once the loop is idle: the pick is reported after the menu has closed.
void destroy_when_idle(GtkMenuShell* shell, gpointer) {
  auto* held = new GObjectPtr<GtkWidget>(GObjectPtr<GtkWidget>::share(GTK_WIDGET(shell)));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        gtk_widget_destroy(static_cast<GObjectPtr<GtkWidget>*>(data)->get());
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<GObjectPtr<GtkWidget>*>(data); });
}

}  // namespace

void popup_tray_menu(const Menu& menu, std::optional<PhysicalPosition> at, const MenuPick& pick) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;  // nowhere to show it
  GtkWidget* popup = gtk_menu_new();
  append_menu_items(GTK_MENU_SHELL(popup), menu.items, nullptr, pick);
  g_signal_connect(popup, "deactivate", G_CALLBACK(destroy_when_idle), nullptr);
  gtk_widget_show_all(popup);
  if (at && GDK_IS_X11_DISPLAY(display)) {
    // X11 places a menu anywhere on the screen: beside the panel's icon, where it asked.
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    const int scale = gdk_window_get_scale_factor(root);
    GdkRectangle rect{at->x / scale, at->y / scale, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup), root, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    // Elsewhere (Wayland) a program places only its own surfaces: at the pointer.
    gtk_menu_popup_at_pointer(GTK_MENU(popup), nullptr);
  }
}

}  // namespace shell::gtk
