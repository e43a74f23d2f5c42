// Permission requests of pages (notifications, camera, microphone, screen, location, pointer lock,
// protected media, clipboard, a site's data inside another): nothing is granted without the
// user. The first request of a site for a kind shows a bar above the page naming the site and what
// it asks, with Allow and Block; the answer is kept in the profile folder (permissions.json, per
// origin and kind, replaced whole through a temporary file) and answers later requests, also after
// a restart. Closing the bar denies this one request and keeps nothing. A kept Block is how the
// user changes their mind: the site's next request (denied) shows a bar saying that the site is
// not allowed to do it, with Allow, which keeps Allow instead; once per document.
//
// WebKitGTK tells a request's kind but not the frame that made it: requests are the site's shown
// in the window, the top document's origin (a frame only asks after its page delegated the feature
// to it, `allow="..."`, and the page answers for what it delegates).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace shell::gtk {

// Keeps the answers of `context` in `profile_folder`; WebKit's notification permissions start from
// the kept answers. Once per context, before any view.
void keep_permissions(WebKitWebContext* context, const std::string& profile_folder);

// Asks the user about the permission requests of `view` in `bars` while the view lives.
void ask_permissions(WebKitWebView* view, GtkBox* bars);

}  // namespace shell::gtk
