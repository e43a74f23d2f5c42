// Downloads. Every download of the web context is saved into the user's download folder
// (G_USER_DIRECTORY_DOWNLOAD, else ~/Downloads) under the server's file name made safe
// (download_name.hpp), never over an existing file: the name is taken with an exclusive create
// before WebKit writes to it. A download of a window's page shows a line of its own in the window's
// bars above the page: the name, the progress and Cancel while it runs; "Open" and "Show in
// folder" once saved; the reason when it failed. The page itself stays as it is.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::gtk {

// Saves the downloads of `context` as above; once per context.
void take_downloads(WebKitWebContext* context);

// Shows the downloads of `view` in `bars` (a vertical box above the page) while the view lives.
void show_downloads(WebKitWebView* view, GtkBox* bars);

}  // namespace shell::gtk
