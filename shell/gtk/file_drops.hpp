// Files dragged onto a webview from outside belong to the shell, not to the page: each phase of
// such a drag (enter, over, drop, leave) is reported to the core as a drag-and-drop event of the
// window, and nothing of it reaches WebKit, so the page sees no drag and a drop never navigates.
// Drags that start inside the page stay the page's.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/backend/platform.hpp"

namespace shell::gtk {

// Lasts as long as `view`; reports end when the view is destroyed.
void take_file_drops(WebKitWebView* view, PlatformEvents& events, std::string window_label);

}  // namespace shell::gtk
