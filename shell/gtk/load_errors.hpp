// A top-level document that cannot be loaded (offline, unknown host, untrusted certificate) is
// replaced by the shell's own error page, never by the engine's; the core makes it
// (window_policy), and the window shows it in place of the failed document, under its address.
// The load still ends with its FINISHED event, and the error page's own load follows. This is how
// WebKit's errors read in the core's words.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>

#include "shell/backend/load_error_page.hpp"

namespace shell::gtk {

// What the user is told about a failure; none for loads that were stopped on purpose (another
// navigation, a response that is not shown), which WebKit ends without an error page too.
std::optional<LoadFailureKind> failure_kind(const GError* error);

}  // namespace shell::gtk
