// The GDK key of a shortcut's named key, for the menu bar's accelerators and the tray menu's
// shortcut hints alike.
#pragma once

#include <gdk/gdk.h>

#include "shell/accelerator.hpp"

namespace shell::gtk {

guint named_keyval(NamedKey key);

}  // namespace shell::gtk
