// The frame the window manager puts around a window that is not shown yet, as it announces it on
// X11 (_NET_REQUEST_FRAME_EXTENTS answered by _NET_FRAME_EXTENTS), so that a window that opens
// fits the work area with its title bar and borders. Elsewhere (Wayland, a bare X server, a
// manager that does not answer in time) there is nothing to go by.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "shell/backend/window_fit.hpp"

namespace shell::gtk {

// What the frame adds to `window`'s size (left + right, top + bottom), in logical pixels. Realizes
// the window (it needs an X window to ask about) and waits a moment for the answer.
std::optional<Extent> announced_frame(GtkWindow* window);

}  // namespace shell::gtk
