// A top-level document that cannot be loaded (offline, unknown host, untrusted certificate) is
// replaced by the shell's own error page, never by the engine's: it says what failed and offers
// "Try again", which loads the web application again. The load still ends with its FINISHED
// event, and the error page's own load follows.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/url.hpp"

namespace shell::gtk {

// `retry_address` is what "Try again" loads; `product` names the program on the page.
void show_load_errors(WebKitWebView* view, Url retry_address, std::string product);

}  // namespace shell::gtk
