// The strip above the page that names the site a window shows while it is not the
// application's (site_strip.hpp: the core decides, this draws). It is one of the window's bars
// (bars.hpp): reached with F6, announced when it shows, named for assistive technologies as
// "Another site: <origin>". The host is emphasised; a site that came over plain http is marked
// "Not secure". It lives outside the webview: no page can reach, hide or change it.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/backend/site_strip.hpp"

namespace shell::gtk {

// A hidden strip with `texts`, to be packed into the window's bars; `used` hears its buttons for
// as long as the strip lives.
GtkWidget* make_site_strip(SiteStripTexts texts, std::function<void(SiteStripButton)> used);

// Shows `strip` in `widget` (made by make_site_strip), or hides it (null).
void show_site_strip(GtkWidget* widget, const SiteStrip* strip);

}  // namespace shell::gtk
