// The window entry fields the GTK backend honours (see shell/window_support.hpp).
#pragma once

#include "shell/window_support.hpp"

namespace shell::window_support {

using namespace common;

// Window options GTK does not offer on its own: the window manager decides about the maximize
// and minimize buttons.
constexpr bool maximizable(const WindowEntry& e) { return e.maximizable; }
constexpr bool minimizable(const WindowEntry& e) { return e.minimizable; }
constexpr bool fullscreen(const WindowEntry&) { return true; }
constexpr bool always_on_bottom(const WindowEntry&) { return true; }
constexpr bool focusable(const WindowEntry&) { return true; }
// WebKitGTK options this backend does not set: the profile is always the application's own
// folder, there are no browser arguments, proxies are the system's, there is no keyboard zoom
// and no browser extension, and scroll bars are GTK's.
constexpr bool additional_browser_args(const WindowEntry& e) { return !e.additional_browser_args; }
constexpr bool proxy_url(const WindowEntry& e) { return !e.proxy_url; }
constexpr bool zoom_hotkeys_enabled(const WindowEntry& e) { return !e.zoom_hotkeys_enabled; }
constexpr bool browser_extensions_enabled(const WindowEntry& e) {
  return !e.browser_extensions_enabled;
}
constexpr bool data_directory(const WindowEntry& e) { return !e.data_directory; }
// WebKitGTK has no form autofill to turn on or off; either value leaves forms as the engine has
// them. The record's own value (on) is accepted.
constexpr bool general_autofill_enabled(const WindowEntry&) { return true; }
constexpr bool scroll_bar_style(const WindowEntry& e) {
  return e.scroll_bar_style == ScrollBarStyle::default_style;
}

}  // namespace shell::window_support
