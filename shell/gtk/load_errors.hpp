// A top-level document that cannot be loaded (offline, unknown host, untrusted certificate) is
// replaced by the shell's own error page, never by the engine's: it says what failed and offers
// "Try again", which loads the web application again. The load still ends with its FINISHED
// event, and the error page's own load follows.
//
// When the page's web process ends unexpectedly (a crash, the out-of-memory killer), the view
// loads the web application again by itself, with the same profile; a second end shortly after
// the first shows the shell's crash page with "Reload" instead (crash_recovery.hpp).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/url.hpp"

namespace shell::gtk {

// `retry_address` is what "Try again" and "Reload" load, and what a crashed page goes back to;
// `product` names the program on the pages.
void show_load_errors(WebKitWebView* view, Url retry_address, std::string product);

}  // namespace shell::gtk
