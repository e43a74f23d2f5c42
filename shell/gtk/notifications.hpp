// Desktop notifications. A page's `new Notification(...)` (once the user allowed the site,
// permissions.hpp) goes to the desktop's notification server over the session bus
// (org.freedesktop.Notifications) with the product's name and icon. Clicking it brings the window
// to the front and fires the page's `click` handler; the page's `close()` withdraws it; one the
// user dismisses fires the page's `close` handler. Only the server's own signals count: another
// program on the bus cannot click or close them in the server's name.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace shell::gtk {

// Shows the notifications of `view` on the desktop; `product` and `icon` (an icon name, the
// application's identifier) name the program.
void show_desktop_notifications(WebKitWebView* view, const std::string& product,
                                const std::string& icon);

}  // namespace shell::gtk
