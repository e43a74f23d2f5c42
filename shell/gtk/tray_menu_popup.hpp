// The menu of a tray icon shown by the shell itself: where the panel asks the icon to show its
// menu (a StatusNotifierItem's ContextMenu) and where the icon sits in an XEmbed system tray, which
// draws no menus.
#pragma once

#include <optional>

#include "menu_widgets.hpp"
#include "shell/backend/command_backend.hpp"
#include "shell/menu.hpp"

namespace shell::gtk {

// Pops `menu` up at `at` (physical pixels on the screen, where the display lets a program place
// it), or else at the pointer. `pick` is told the id of the item the user picked; the menu goes
// away by itself once closed.
void popup_tray_menu(const Menu& menu, std::optional<PhysicalPosition> at, const MenuPick& pick);

}  // namespace shell::gtk
