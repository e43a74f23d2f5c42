// The browser's own keys in a window, for the keys its page leaves alone: Ctrl+F finds in the page
// (find_bar.hpp), F3 / Shift+F3 and Ctrl+G / Ctrl+Shift+G go to the next / previous match, Ctrl+P
// prints through the print dialog, F5 and Ctrl+R reload (with Ctrl or Shift, or Ctrl+Shift+R,
// bypassing the cache), Alt+Left / Alt+Right and the Back / Forward keys go back and forward,
// and so do the mouse's back and forward buttons. Zoom keys and F12 stay without effect.
//
// A key reaches the page first: WebKitGTK sends it to the page and, when the page's keydown did
// not cancel it and nothing in the page used it, hands it back to the view's key-press-event
// after the engine's own handler, which is where these keys are read (Alt+Left / Alt+Right, which
// the engine never hands back, are watched in the page by a script of the shell's own world).
// The window's menu accelerators come before all of them. A key is matched by its symbol and, when
// that is a letter of a non-Latin layout (Russian, Greek, Hebrew, ...), by the letter the same key
// gives in the first Latin layout, as browsers do (GTK matches the menu's accelerators that way).
#pragma once

#include <webkit2/webkit2.h>

namespace shell::gtk {

// Gives `view` the browser keys and its find bar, packed into `box` above the view.
void take_browser_keys(WebKitWebView* view, GtkBox* box);

}  // namespace shell::gtk
