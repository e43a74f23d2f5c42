// The bars between the menu bar and the page (downloads, permission requests): whatever the shell
// shows there is named, announced and reached the same way, whoever made it.
// - A bar is named by its message, the text of its labels outside its buttons (GTK names a bar
//   after its kind: "Information", "Question"), and the close button, which has only an icon, is
//   named "Close".
// - A bar that comes on screen is presented to assistive technologies as a notification (the
//   AT-SPI role screen readers read out when it shows).
// - F6 moves the focus from the page to each bar on screen in turn and back to the page, Shift+F6
//   the other way, before the page sees the key; with no bar on screen the key is the page's.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace shell::gtk {

// A box for the bars of `view` in `window`, to be packed into the window.
GtkBox* make_bars(GtkWindow* window, WebKitWebView* view);

// Names `bar` as above, once shown (gtk_widget_show_all) and before it is packed into the box,
// so that GTK announces it under that name as it comes on screen. A bar packed without it is named
// and announced once it is laid out, just after it came on screen (GTK having told of it under its
// kind, "info bar", which screen readers pass over).
void prepare_bar(GtkWidget* bar);

// Names `bar` `name` from now on, in place of its message (a bar whose labels alone would not
// say what it is).
void set_bar_name(GtkWidget* bar, const std::string& name);

}  // namespace shell::gtk
