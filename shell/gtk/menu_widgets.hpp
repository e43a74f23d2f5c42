// Menus as GTK widgets: the items of a Menu (text, check, icon and About items, separators and
// submenus) appended to a menu bar or a menu, with their shortcuts shown beside them and working
// through the window's accelerator group.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/accelerator.hpp"
#include "shell/menu.hpp"

namespace shell::gtk {

// Called with the id of the item the user picked.
using MenuPick = std::function<void(const std::string& id)>;

// Appends widgets for `items` to `shell`. `accelerators` (may be null) gets the items' shortcuts.
void append_menu_items(GtkMenuShell* shell, const std::vector<MenuItem>& items,
                       GtkAccelGroup* accelerators, const MenuPick& pick);

// Destroys `widget` once the loop is idle: a menu must not go while one of its items is still
// being activated.
void destroy_when_idle(GtkWidget* widget);
// A popup menu is gone once closed, after the pick (which comes after the menu closes).
void destroy_once_closed(GtkWidget* popup);

// The GDK key and modifiers of a shortcut; false when GTK cannot use it as an accelerator.
bool gdk_accelerator(const Accelerator& accelerator, guint& key, GdkModifierType& modifiers);

}  // namespace shell::gtk
