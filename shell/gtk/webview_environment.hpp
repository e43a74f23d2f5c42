// What the shell settles about WebKitGTK for the webviews it hosts: the engine's inspection
// servers, the certificate policy and the user's languages (for pages and spell checking) for the
// shared web context; settings, link clicks that ask for a new window, pinch zoom, file drops and
// failed loads for each view.
#pragma once

#include <webkit2/webkit2.h>

#include "file_drops.hpp"
#include "shell/backend/platform.hpp"

namespace shell::gtk {

// Whether web test automation (a WebDriver session through WebKitWebDriver) may drive the
// program: only when the environment variable CORVEL_WEBVIEW_AUTOMATION is exactly "true".
bool webview_automation_requested();

// Before the web context exists: WebKit would open a remote inspection server for every page
// when its environment names an address; the shell's webviews have no developer tools. With
// `automation` on, the server that WebKitWebDriver names (WEBKIT_INSPECTOR_SERVER) stays, as it is
// how the driver reaches the program; the HTTP one never opens.
void close_remote_inspection(bool automation);

// Once, on the web context that every webview shares.
void configure_web_context(WebKitWebContext* context);

// On a new webview of the window `request` describes, before its first load.
// Its drags of files from outside go to `drops`.
void configure_webview(WebKitWebView* view, const WindowRequest& request, DropSink drops);

}  // namespace shell::gtk
