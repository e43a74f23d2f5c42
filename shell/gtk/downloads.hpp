// Downloads. Every download of the web context is saved into the user's download folder
// (G_USER_DIRECTORY_DOWNLOAD, else ~/Downloads) under the server's file name made safe
// (download_name.hpp), never over an existing file and never anywhere else: when that folder
// cannot be made, the download fails and says why. Before WebKit writes, the name and the
// engine's temporary name beside it ("<name>.wkdownload") are both taken to be free with an
// exclusive create that follows no link; a file or link already there under either name moves the
// download on to "name (1)". A body is kept only when it is known to be whole or, sent without a
// size (in chunks, which the engine's HTTP library cannot tell from a cut one), said to be
// unconfirmed: one shorter than its Content-Length, or unlike its Repr-Digest/Content-Digest,
// fails and is removed.
//
// A window's downloads share one compact list above the page: a line each, the newest first, at
// most a few lines high (the rest scroll); a running line has its progress and Cancel, a saved one
// "Open" and "Show in folder", a failed one its reason, styled as an error. "Clear" takes the
// ended lines away. The page itself stays as it is.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::gtk {

// Saves the downloads of `context` as above; once per context.
void take_downloads(WebKitWebContext* context);

// Shows the downloads of `view` in `bars` (a vertical box above the page) while the view lives.
void show_downloads(WebKitWebView* view, GtkBox* bars);

}  // namespace shell::gtk
