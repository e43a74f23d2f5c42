// Files dragged onto a webview from outside belong to the shell, not to the page: each phase of
// such a drag (enter, over, drop, leave) is reported to the core as a drag-and-drop event of the
// window, and nothing of it reaches WebKit, so the page sees no drag and a drop never navigates.
// Drags that start inside the page stay the page's.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/drag_drop.hpp"

namespace shell::gtk {

// Where the drags of a window's view are reported.
using DropSink = std::function<void(const DragDropEvent& event)>;

// Lasts as long as `view`; reports end when the view is destroyed. `window_label` names the
// window to the test hooks.
void take_file_drops(WebKitWebView* view, DropSink sink, std::string window_label);

}  // namespace shell::gtk
