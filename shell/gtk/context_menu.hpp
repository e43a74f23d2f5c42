// The page's context menu as the engine builds it, less what this window cannot do: the window
// never opens another one (a page's request for a new window is dropped, and a target="_blank"
// link opens in this window), so "Open Link in New Window" and its kin for images, frames, video
// and audio would do nothing and are taken out. "Open Link" stays: it opens the link here.
#pragma once

#include <webkit2/webkit2.h>

namespace shell::gtk {

// From now on, every context menu of `view` goes without the items that open a new window.
void trim_context_menus(WebKitWebView* view);

}  // namespace shell::gtk
